// The main window's maintenance commands: pack, clear, encrypt, decrypt,
// the sorts and merging another card file. Each asks the user, has the
// session's operation do the work (cardfile/model/maintenance.h, merge.h)
// and reports; none of them touches the table itself.

#include "cardfile/mainwindow/Umain.h"

#include "cardfile/maintenance/Ufpaste.h"
#include "cardfile/maintenance/Uplndx.h"
#include "cardfile/maintenance/Upasswd.h"
#include "cardfile/model/editguard.h"
#include "cardfile/model/maintenance.h"
#include "cardfile/model/merge.h"
#include "cardfile/model/restructure.h"
#include "components/dataset/recordlistmodel.h"
#include "platform/codec.h"
#include "platform/ui.h"

#include "ui_Tfmordalin.h"

#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QMenu>
#include <QTimer>

namespace {

void wipe(QByteArray &b)
{
    volatile char *p = b.data();
    for (qsizetype i = 0; i < b.size(); ++i)
        p[i] = 0;
    b.clear();
}

struct WaitCursor {
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

// After an encryption: the copies that restructures and repairs left
// beside the card file keep every record in the clear. They are named, and
// removed when the user agrees; nothing is removed without a yes, and a no
// is told to leave them unencrypted.
void offerToRemovePlainCopies(QWidget *parent, const QString &memoPath)
{
    const QStringList copies = cardfile::plainCopies(memoPath);
    if (copies.isEmpty())
        return;
    QStringList names;
    for (const QString &c : copies)
        names << QFileInfo(c).fileName();
    if (!ui::question(parent,
                      QStringLiteral("파일 재구성 때 남겨 둔 이전 파일과 손상된 파일을 복구할 때 남겨 둔 사본에는 "
                                     "자료가 암호화되지 않은 채 그대로 들어 있습니다.\r\r")
                          + names.join(QLatin1Char('\r'))
                          + QStringLiteral("\r\r이 파일들을 지울까요?"),
                      QString(), false)) {
        ui::information(parent, QStringLiteral("다음 파일들은 지우지 않았으므로 그 안의 자료는 암호화되지 않은 채 남아 있습니다.\r\r")
                                    + names.join(QLatin1Char('\r')));
        return;
    }
    const QStringList failed = cardfile::removeFilesDurably(copies);
    if (failed.isEmpty())
        return;
    QStringList left;
    for (const QString &f : failed)
        left << QFileInfo(f).fileName();
    ui::warning(parent, QStringLiteral("다음 파일을 지우지 못했습니다.\r\r") + left.join(QLatin1Char('\r')));
}

} // namespace

void Tfmordalin::setupMaintenance()
{
    using S = UiState;
    // Sorting builds its own index beside the card file and writes nothing of it.
    m_commands.declare({
        {ui->N7, [this] { N7Click(); }, S::Normal, Access::Writes},
        {ui->N75, [this] { N75Click(); }, S::Normal, Access::Writes},
        {ui->N70, [this] { N70Click(); }, S::Normal, Access::Writes},
        {ui->N71, [this] { N71Click(); }, S::Normal, Access::Writes},
        {ui->N27, [this] { N27Click(); }, S::Normal},
        {ui->N30, [this] { N30Click(); }, S::Normal},
        {ui->N74, [this] { N74Click(); }, S::Normal},
        // The submenu of merging and the batch imports: all of them add records.
        {ui->mnImport, {}, S::Normal, Access::Writes},
        {ui->N67, [this] { N67Click(); }, S::Normal, Access::Writes},
        // The record list's pop-up menu sorts too.
        {m_gridPop.sort, [this] { N27Click(); }, States::all()},
        {m_gridPop.multiSort, [this] { N30Click(); }, States::all()},
    });
}

void Tfmordalin::endProgram()
{
    NoCloseQuery = true;
    close();
}

// 파일 팩킹 (파일 다이어트): removes deleted records for good.
void Tfmordalin::N7Click()
{
    if (designing() || !tableOpen())
        return;
    if (QString why; !cardfile::mayRunWholeFileCommand(m_session, &why)) {
        ui::information(this, why);
        return;
    }
    if (m_session.isEncrypted()) {
        ui::information(this, QStringLiteral("이 파일은 팩킹할 수 없습니다."));
        return;
    }
    if (!ui::question(this, QStringLiteral("파일 팩킹이란\r\r삭제된 데이타들이 여전히 파일 내에\r찌꺼기로 남아있으면 "
                                           "완전히 제거하는 기능입니다.\r\r실행하시겠습니까?")))
        return;
    Timer1->stop();
    cardfile::MaintenanceResult r;
    {
        WaitCursor wait;
        r = cardfile::packCardFile(m_session);
    }
    if (r.reopenFailed) {
        ui::warning(this, QStringLiteral("파일 팩킹 후 파일이 정상적으로 열리지 않았습니다.\r프로그램을 일단 종료합니다.\r"
                                         "다시 실행하십시오.\r\r")
                              + r.detail);
        endProgram();
        return;
    }
    if (!r.ok) {
        // Another user is suggested only when the file was in use elsewhere.
        const bool heldElsewhere = r.failure == Failure::InUse || r.failure == Failure::Busy;
        ui::warning(this, QStringLiteral("파일 팩킹 실패!!\r")
                              + (heldElsewhere ? QStringLiteral("다른 사용자가 네트웍을 이용하여\r현재 파일을 동시 사용중인지 "
                                                                "확인해보십시오.\r")
                                               : QString())
                              + QStringLiteral("\r") + r.detail);
    }
    showAfterWholeFileCommand();
}

// 파일 초기화: deletes every record, then ends the program.
void Tfmordalin::N75Click()
{
    if (designing() || !tableOpen())
        return;
    if (QString why; !cardfile::mayRunWholeFileCommand(m_session, &why)) {
        ui::information(this, why);
        return;
    }
    if (!ui::question(this, QStringLiteral("파일을 초기화하시겠습니까?\r\r파일 초기화는 파일 속의 모든 데이타를\r삭제하는 것입니다."),
                      QString(), false)
        || !ui::question(this, QStringLiteral("파일을 초기화하시겠습니까?\r\r파일속의 모든 데이타를 삭제하면\r되살릴 수 없습니다."),
                         QString(), false))
        return;
    Timer1->stop();
    cardfile::MaintenanceResult r;
    {
        WaitCursor wait;
        r = cardfile::clearCardFile(m_session);
    }
    if (!r.ok) {
        ui::warning(this, QStringLiteral("파일 초기화 실패!!\r데이타는 그대로 남아 있습니다.\r\r") + r.detail);
        showAfterWholeFileCommand();
        return;
    }
    Timer1Timer();
    ui::information(this, QStringLiteral("모든 데이타가 삭제되었습니다.\r\r프로그램이 일단 종료됩니다.\r오르달리를 다시 실행하십시오."));
    endProgram();
}

// 파일 암호화: encrypts the card file under a new password and opens it again.
void Tfmordalin::N70Click()
{
    if (designing() || !tableOpen())
        return;
    if (m_session.isEncrypted()) {
        ui::information(this, QStringLiteral("이미 암호화되어 있습니다."));
        return;
    }
    if (QString why; !cardfile::mayRunWholeFileCommand(m_session, &why)) {
        ui::information(this, why);
        return;
    }
    if (!ui::question(this, QStringLiteral("파일 암호화...\r\r파일을 암호화하면 타인으로부터 자료를\r보호할 수 있다는 이점이 있지만 \r"
                                           "파일이 쉽게 망가진다는 단점이 있습니다.\r\r보다 신중한 자료관리가 필요하고 \r"
                                           "백업 저장도 보다 치밀하게 해야합니다.\r\r파일을 암호화 하시겠습니까?"),
                      QString(), false))
        return;
    QByteArray password;
    if (!Tfmpasswd::Ask(this, QStringLiteral("암호를 입력해주십시오. 암호화하지 않으려면 [취소]단추를 클릭하십시오."), true,
                        &password)
        || password.isEmpty()) {
        wipe(password);
        return;
    }
    const QString path = m_session.path();
    Timer1->stop();
    cardfile::MaintenanceResult r;
    {
        WaitCursor wait;
        r = cardfile::encryptCardFile(m_session, password); // wipes the password
    }
    if (!r.ok) {
        ui::warning(this, QStringLiteral("암호화 실패 !!\r\r") + r.detail);
        showAfterWholeFileCommand();
        return;
    }
    ui::information(this, QStringLiteral("암호화 완료 !!\r파일을 다시 열겠습니다.\r파일을 열 때에 암호를 입력하셔야 합니다.\r\r"
                                         "암호화하기 전에 만든 백업 파일(ZIP)이 있다면 그 안의 자료는 암호화되지 않은 채 그대로 남아 있습니다."));
    offerToRemovePlainCopies(this, path);
    OpenCardFile(path);
}

// 암호 해제: decrypts the card file after its password was typed again.
void Tfmordalin::N71Click()
{
    if (designing() || !tableOpen())
        return;
    if (!m_session.isEncrypted()) {
        ui::information(this, QStringLiteral("암호화되어 있지 않습니다."));
        return;
    }
    if (QString why; !cardfile::mayRunWholeFileCommand(m_session, &why)) {
        ui::information(this, why);
        return;
    }
    QByteArray password;
    if (!Tfmpasswd::Ask(this, QStringLiteral("암호를 입력해주십시오. 암호 해제하지 않으려면 [취소]단추를 클릭하십시오."), false,
                        &password)
        || password.isEmpty()) {
        wipe(password);
        return;
    }
    bool right = false;
    {
        WaitCursor wait;
        right = cardfile::checkPassword(m_session, password);
    }
    wipe(password);
    if (!right) {
        ui::information(this, QStringLiteral("입력하신 암호가 틀립니다."));
        return;
    }
    Timer1->stop();
    cardfile::MaintenanceResult r;
    {
        WaitCursor wait;
        r = cardfile::decryptCardFile(m_session);
    }
    if (!r.ok) {
        ui::warning(this, QStringLiteral("암호 해제 실패 !!\r\r") + r.detail);
    } else {
        ui::information(this, QStringLiteral("암호 해제 완료 !!\r파일을 다시 열겠습니다."));
    }
    if (r.reopenFailed)
        ui::warning(this, QStringLiteral("파일을 다시 열 수 없습니다.\r\r") + r.detail);
    showAfterWholeFileCommand();
}

// 현재 필드순으로 정렬 (Shift+F7): sorts by the field of the record list's column.
void Tfmordalin::N27Click()
{
    if (designing() || !tableOpen())
        return;
    if (QString why; !cardfile::mayRunWholeFileCommand(m_session, &why)) {
        ui::information(this, why);
        return;
    }
    const int column = qMax(ui->DBGrid1->currentIndex().column(), 0);
    const int field = m_session.recordList()->fieldAt(column);
    const QList<cardfile::TableField> fields = m_session.tableFields();
    if (field < 1 || field > fields.size())
        return;
    sortBy({fields[field - 1].name});
}

void Tfmordalin::sortBy(const QList<QByteArray> &fields)
{
    cardfile::MaintenanceResult r;
    {
        WaitCursor wait;
        r = cardfile::sortCardFile(m_session, fields);
    }
    if (!r.ok) {
        ui::warning(this, QStringLiteral("정렬하지 못했습니다.\r\r") + r.detail);
        return;
    }
    if (!fields.isEmpty())
        Timer1Timer();
}

// 복수 필드순으로 정렬: sorts by up to five fields chosen in the dialog.
void Tfmordalin::N30Click()
{
    if (designing() || !tableOpen())
        return;
    if (QString why; !cardfile::mayRunWholeFileCommand(m_session, &why)) {
        ui::information(this, why);
        return;
    }
    const QList<cardfile::TextField> &text = m_session.textFields();
    QStringList labels;
    for (const cardfile::TextField &f : text)
        labels << (f.label.isEmpty() ? QString::fromLatin1(f.name) : codec::fromCp949(f.label));
    Tfmplndx fm(this);
    fm.fill(labels);
    const QList<QByteArray> previous = cardfile::currentSortFields(m_session);
    for (int j = 0; j < previous.size(); ++j) {
        int entry = -1;
        for (int k = 0; k < text.size() && entry < 0; ++k)
            if (text[k].name.compare(previous[j], Qt::CaseInsensitive) == 0)
                entry = k + 1;
        fm.select(j, entry);
    }
    if (fm.exec() != QDialog::Accepted)
        return;
    QList<QByteArray> chosen;
    for (int entry : fm.chosen())
        if (entry >= 1 && entry <= text.size())
            chosen << text[entry - 1].name;
    sortBy(chosen);
}

// 입력순으로 정렬: back to the order of input.
void Tfmordalin::N74Click()
{
    if (designing() || !tableOpen())
        return;
    if (QString why; !cardfile::mayRunWholeFileCommand(m_session, &why)) {
        ui::information(this, why);
        return;
    }
    const cardfile::MaintenanceResult r = cardfile::inputOrder(m_session);
    if (!r.ok)
        ui::warning(this, r.detail);
    Timer1Timer();
}

// 오르달리용 파일 붙이기 (병합): appends another card file's records.
void Tfmordalin::N67Click()
{
    if (designing() || !tableOpen())
        return;
    if (m_session.isEncrypted()) {
        ui::information(this, cardfile::encryptedTargetRefusal());
        return;
    }
    if (QString why; !cardfile::mayRunWholeFileCommand(m_session, &why)) {
        ui::information(this, why);
        return;
    }
    {
        Tfmfpaste fm(m_session, this);
        fm.Timer1->start();
        fm.exec();
    }
    showAfterWholeFileCommand();
}
