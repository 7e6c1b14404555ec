/*
 * Restores a chosen backup archive into a chosen folder. A timer started in the constructor brings
 * up the file choice by itself; labelfile and LabelDir hold the two paths, and Button1Click()
 * reads them from there. It lists the archive, asks about refused entries and plans the restore
 * before restoreArchive() is called. That call is given callbacks into this dialog for the
 * progress, for a password and for closing the open card file, which is reopened afterwards.
 */
#include "cardfile/backup/Ureback.h"

#include "cardfile/model/backup.h"
#include "cardfile/model/cardfile.h"
#include "cardfile/model/editguard.h"
#include "components/dirtree/dirtree.h"
#include "platform/help.h"
#include "platform/paths.h"
#include "platform/ui.h"

#include "ui_Tfmreback.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

Tfmreback::Tfmreback(cardfile::CardFile &session, QWidget *parent) : TBackupDialog(parent), ui(new Ui::Tfmreback), m_session(session)
{
    ui->setupUi(this);
    setProperty("HelpContext", 1400);
    installHelpKey(this);
    ui::keepReadOnly(ui->labelfile);
    ui->DirTree1->InitialDirectory = paths::programDir();
    adoptWorkControls(ui->Gauge1, ui->Button1, ui->Button2);

    connect(ui->SpeedButton1, &QPushButton::clicked, this, &Tfmreback::SpeedButton1Click);
    connect(Button1, &QPushButton::clicked, this, &Tfmreback::Button1Click);
    connect(ui->DirTree1, &TDirTree::Change, this, &Tfmreback::DirTree1Change);

    Timer1 = new QTimer(this);
    Timer1->setSingleShot(true);
    Timer1->setInterval(500);
    connect(Timer1, &QTimer::timeout, this, [this] {
        Timer1->stop();
        SpeedButton1Click();
    });
    // The timeout needs a running event loop, so the file choice cannot come up inside the
    // constructor.
    Timer1->start();
    ui::fixSize(this);
}

Tfmreback::~Tfmreback()
{
    delete ui;
}

void Tfmreback::SpeedButton1Click()
{
    const QString backups = cardfile::defaultBackupFolder();
    QFileDialog dlg(this, QStringLiteral("백업 파일(*.ZIP) 되살리기"), backups);
    dlg.setObjectName(QStringLiteral("OpenDialog2"));
    dlg.setFileMode(QFileDialog::ExistingFile);
    dlg.setNameFilter(QStringLiteral("압축 백업파일(*.zip *.ZIP)"));
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return;
    ui->labelfile->setText(QDir::toNativeSeparators(dlg.selectedFiles().first()));
    ui->labelfile->setFocus();
    // Puts the cursor at the end, where a long path shows its file name.
    ui->labelfile->end(false);
}

void Tfmreback::DirTree1Change()
{
    showSelectedFolder(ui->DirTree1, ui->LabelDir);
}

void Tfmreback::Button1Click()
{
    if (m_busy || ui->labelfile->text().isEmpty() || ui->LabelDir->text().isEmpty())
        return;
    if (QString why; !cardfile::mayRunWholeFileCommand(m_session, &why)) {
        ui::information(this, why);
        return;
    }
    QString folder = QDir::fromNativeSeparators(ui->LabelDir->text());
    // The plan is made with a closing slash on the folder: "/a/b" becomes "/a/b/", and the label
    // shows that form from now on.
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    ui->LabelDir->setText(QDir::toNativeSeparators(folder));
    const QString archive = QDir::fromNativeSeparators(ui->labelfile->text());

    const cardfile::ArchiveListing listing = cardfile::listArchive(archive);
    if (!listing.ok) {
        ui::warning(this, listing.error);
        return;
    }
    if (listing.entries.isEmpty()) {
        ui::information(this, QStringLiteral("백업 파일에 되살릴 파일이 없습니다."));
        return;
    }
    // What is left out is said before anything is written, and the user
    // may stop there.
    if (!listing.refused.isEmpty()) {
        if (!ui::question(this, QStringLiteral("이름이 올바르지 않거나 링크이거나 카드 파일에 속하지 않는 다음 항목은 되살리지 않습니다.\r\r")
                                    + cardfile::printableEntryNames(listing.refused)
                                    + QStringLiteral("\r\r나머지 파일들을 되살리시겠습니까?")))
            return;
    }
    // Taken now, because the path is still needed for reopening once the session has been closed.
    const QString openPath = m_session.isOpen() ? m_session.path() : QString();
    const cardfile::RestorePlan plan = cardfile::planRestore(listing, folder, openPath);
    // The question about the open card file takes the place of the general one, so at most one of
    // them is asked. A No does not end the command; it goes on to restoreArchive() as m_overwrite.
    if (plan.touchesOpenCardFile)
        m_overwrite = ui::question(this, QStringLiteral("되살려 옮기려는 파일이 \r현재 사용중인 파일 위에 덮어쓰려고 합니다.\r동의 하십니까?"));
    else if (plan.anyExists)
        m_overwrite = ui::question(this, QStringLiteral("백업파일을 되살려 옮기려는 폴더에\r이미 같은 이름의 파일이 있습니다.\r덮어쓰기를 하시겠습니까?"));

    // An encrypted table is read with the open card file's password, or
    // with the one the user gives for the backup.
    cardfile::RestorePasswords passwords;
    if (m_session.isOpen() && m_session.isEncrypted())
        passwords.known = m_session.password();
    passwords.prompt = [this](const std::function<bool(const QByteArray &)> &tryPassword) {
        if (!m_session.passwordPrompt)
            return false;
        // The wait cursor of beginWork() is on during the restore. Override cursors form a stack,
        // so it is taken off for the questions and put back after them; endWork() then finds the
        // one it has to remove.
        QApplication::restoreOverrideCursor();
        ui::information(this, QStringLiteral("되살릴 카드 파일은 암호화되어 있습니다.\r"
                                             "바꾸기 전에 그 자료를 모두 읽어 보려면 백업할 때의 암호가 필요합니다."));
        const bool given = m_session.passwordPrompt(tryPassword);
        QApplication::setOverrideCursor(Qt::WaitCursor);
        return given;
    };

    // Tells after the call whether the callback closed the card file; a restore that fails earlier
    // leaves it open and this false.
    bool closed = false;
    beginWork({Button1, Button2, ui->DirTree1, ui->SpeedButton1});
    const cardfile::RestoreResult r = cardfile::restoreArchive(
        archive, plan, m_overwrite, gaugeProgress(),
        [this, &closed] {
            // Every file came out whole and reads whole: the open card file
            // closes (without its closing questions) just before its files
            // are replaced; this program stays its writer until it is open
            // again.
            m_session.keepWriterRole();
            m_session.renumberOnClose(cardfile::Renumbering::replaced(
                QStringLiteral("백업 파일을 되살려 검색된 목록을 비웠습니다.")));
            m_session.closeQuietly();
            closed = true;
        },
        passwords);
    endWork(r.ok);
    // Comes before the check of r.ok: a restore that fails after the close must still bring the
    // card file back. ReopenCardFile may be unset, and calling an empty std::function throws.
    if (closed) {
        m_reopen = openPath;
        if (ReopenCardFile)
            ReopenCardFile(openPath);
    }
    if (!r.ok) {
        ui::warning(this, r.error);
        return;
    }
    accept();
}
