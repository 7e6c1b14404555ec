// Opening a card file, showing its input screen, and closing it.

#include "cardfile/mainwindow/Umain.h"

#include "cardfile/config/settings.h"
#include "cardfile/entry/inputscreen.h"
#include "cardfile/mainwindow/Uinput.h"
#include "cardfile/memo/Umemo.h"
#include "cardfile/model/cardfileset.h"
#include "cardfile/model/editguard.h"
#include "cardfile/open/Ucrypt2.h"
#include "components/dataset/recordlistmodel.h"
#include "platform/codec.h"
#include "platform/paths.h"
#include "platform/ui.h"

#include "ui_Tfmordalin.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QPlainTextEdit>
#include <QSortFilterProxyModel>
#include <QTabBar>
#include <QTextEdit>
#include <QTimer>

namespace {

const QString programCaption = QStringLiteral("오르달리");
const QString captionPrefix = QStringLiteral("오르달리 - ");

// The memo file names the card file; a table without memo fields has none,
// so its table stands for it.
bool cardFileExists(const QString &memoPath)
{
    return QFileInfo(memoPath).isFile() || QFileInfo(paths::findSibling(memoPath, QStringLiteral(".DBF"))).isFile();
}

// The memo file of the layout table lies in the program folder beside the
// card files kept there; it is the program's own, never a card file.
bool isLayoutMemo(const QString &path)
{
    const QString layoutMemo = QDir(paths::programDir()).filePath(QStringLiteral("prtformo.smt"));
    return QFileInfo(path).absoluteFilePath().toUpper() == QFileInfo(layoutMemo).absoluteFilePath().toUpper();
}

// The open dialog's listing without the program's own files.
class WithoutProgramFiles : public QSortFilterProxyModel
{
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

protected:
    bool filterAcceptsRow(int row, const QModelIndex &parent) const override
    {
        const auto *files = qobject_cast<const QFileSystemModel *>(sourceModel());
        return !files || !isLayoutMemo(files->filePath(files->index(row, 0, parent)));
    }
};

} // namespace

// ---- The open command -------------------------------------------------------

void Tfmordalin::SpeedButton1Click()
{
    if (designing())
        return;
    if (QString why; !cardfile::mayRunWholeFileCommand(m_session, &why)) {
        ui::information(this, why);
        return;
    }
    QFileDialog dlg(this, QStringLiteral("파일열기"), paths::programDir());
    dlg.setObjectName(QStringLiteral("OpenDb1"));
    dlg.setFileMode(QFileDialog::ExistingFile);
    // Only Qt's own dialog takes a filter of its listing.
    dlg.setOption(QFileDialog::DontUseNativeDialog);
    dlg.setProxyModel(new WithoutProgramFiles(&dlg));
    dlg.setNameFilters({QStringLiteral("오르달리, 메모 파일 (*.QLV *.qlv *.SMT *.smt)"),
                        QStringLiteral("오르달리 파일 (*.QLV *.qlv)"),
                        QStringLiteral("메모 데이타 파일 (*.SMT *.smt)")});
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return;
    openChosenFile(dlg.selectedFiles().first());
}

void Tfmordalin::openChosenFile(const QString &chosen)
{
    const QFileInfo info(chosen);
    const QString ext = info.suffix().toUpper();
    QString path;
    if (ext == QLatin1String("SMT")) {
        if (!cardfile::isValidBaseName(info.fileName())) {
            ui::information(this, QStringLiteral("파일명이 영문자로 된 파일만 읽어올릴 수 있습니다."));
            return;
        }
        path = info.absoluteFilePath();
        if (isLayoutMemo(path)) {
            ui::information(this, QStringLiteral("본 프로그램이 사용중인 파일입니다."));
            return;
        }
    } else if (ext == QLatin1String("QLV")) {
        // A sound line whose memo file is missing still names the card file:
        // one without memo fields has its table only, and a card file that is
        // gone gets the message of a file that cannot open.
        const cardfile::PointerTarget target = cardfile::readPointerFile(info.absoluteFilePath());
        if (!target.lineValid) {
            ui::information(this, QStringLiteral("임의로 수정된 파일인 것 같습니다.\r읽을 수가 없습니다."));
            return;
        }
        path = target.memoPath;
    } else {
        ui::information(this, QStringLiteral("본 프로그램에서 사용할 수 없는 파일입니다."));
        return;
    }

    if (!cardFileExists(path)) {
        ui::information(this, QStringLiteral("파일을 열 수 없습니다.\r오르달리용 파일이 아니거나\r망가진 파일인지 확인해보십시오."));
        return;
    }
    OpenCardFile(path);
}

// ---- Opening ----------------------------------------------------------------

void Tfmordalin::connectSession()
{
    m_session.passwordPrompt = [this](const std::function<bool(const QByteArray &)> &tryPassword) {
        // The record list keeps its place while hidden for the prompt.
        ui->DBGrid1->hide();
        Tfmcrypt2 prompt(this);
        prompt.Check = tryPassword;
        const bool ok = prompt.exec() == QDialog::Accepted;
        ui->DBGrid1->show();
        return ok;
    };
    m_session.damagedPrompt = [this](const QString &message) {
        using Answer = cardfile::CardFile::DamagedAnswer;
        switch (ui::questionYesNoCancel(this, message)) {
        case ui::Answer::Yes: return Answer::Repair;
        case ui::Answer::No: return Answer::ReadOnly;
        case ui::Answer::Cancel: break;
        }
        return Answer::Cancel;
    };
    m_session.beforeClose = [this] { Table1BeforeClose(); };
    connect(&m_session, &cardfile::CardFile::opened, this, &Tfmordalin::sessionOpened);
    connect(&m_session, &cardfile::CardFile::closed, this, &Tfmordalin::sessionClosed);
    connect(&m_session, &cardfile::CardFile::moved, Timer1, qOverload<>(&QTimer::start));
    connect(&m_session, &cardfile::CardFile::descriptionChanged, this, &Tfmordalin::setCaption);
    connect(&m_session, &cardfile::CardFile::recordCountChanged, this,
            [this](int count) { ui->labnum->setText(QString::number(count)); });
    connect(&m_session, &cardfile::CardFile::warning, this, [this](const QString &message) { ui::warning(this, message); });
}

void Tfmordalin::clearInputScreen()
{
    if (Screen)
        Screen->clear();
    // No tab of the previous card file stays behind a failed open.
    if (memoTabs) {
        const QSignalBlocker b(memoTabs);
        while (memoTabs->count() > 0)
            memoTabs->removeTab(0);
    }
}

void Tfmordalin::setCaption()
{
    const cardfile::CardFile &s = m_session;
    QString caption = !s.isOpen() || s.noComment() ? programCaption
                                                   : captionPrefix + codec::fromCp949(s.description());
    if (s.isOpen() && s.isReadOnly())
        caption += QStringLiteral(" [읽기 전용]");
    setWindowTitle(caption);
}

bool Tfmordalin::OpenCardFile(const QString &path)
{
    Timer1->stop();
    const cardfile::CardFile::OpenResult result = m_session.open(path);
    if (result == cardfile::CardFile::OpenResult::Opened) {
        // The search windows belonged to the card file that closed.
        freeSearchWindows();
        if (m_session.isReadOnly() && !m_session.readOnlyNotice().isEmpty())
            ui::information(this, m_session.readOnlyNotice());
        offerOpenBackup();
        return true;
    }
    if (result == cardfile::CardFile::OpenResult::Missing)
        return false;
    // The card file that was open (if any) stays open and shown as it was;
    // with none open the title names none.
    if (!tableOpen()) {
        SetUIState(UiState::Closed);
        setCaption();
    } else if (!editPending())
        Timer1->start();
    ui::warning(this, result == cardfile::CardFile::OpenResult::Cancelled ? QStringLiteral("파일을 열 수 없습니다.")
                                                                          : m_session.lastError());
    return false;
}

void Tfmordalin::freeSearchWindows()
{
    for (QPointer<QWidget> *form : {&FindForm, &FindMemoForm}) {
        if (*form) {
            (*form)->hide();
            (*form)->deleteLater();
        }
        *form = nullptr;
    }
}

void Tfmordalin::sessionClosed()
{
    Timer1->stop();
    // The designer goes with the input screen it works on.
    endDesigner();
    clearInputScreen();
    ui->Labelrec->clear();
    ui->labnum->setText(QStringLiteral("0"));
    {
        const QSignalBlocker b(MemoEditor->RichEdit1->document());
        MemoEditor->RichEdit1->clear();
    }
    MemoEditor->PlusMemo1->clear();
    hideEditPanel();
    SetUIState(UiState::Closed);
    setCaption();
}

void Tfmordalin::buildInputScreen()
{
    entry::ScreenStyle style;
    style.screenWidth = ui->panpan->width();
    style.sampleHeight = QFontMetrics(m_settings->sampleFont(1)).height() + 8;
    style.legacyEditColor = m_settings->sampleBack(1);
    Screen->build(m_session, style);

    // Panel sizes from the controls, unless the descriptor keeps its own.
    const int bottom = Screen->bottom();
    const int right = Screen->right();
    ui->panpanContents->resize(qMax(right + 4, 10), qMax(bottom + 4, 10));
    // The panels hold the whole input screen at least (its frame and the button row included).
    const cardfile::Descriptor &desc = m_session.descriptor();
    const int frame = 2 * ui->panpan->frameWidth();
    const int mheight = qMax(desc.mheight(bottom + 40),
                             ui->Panel2Buttons->sizeHint().height() + ui->panel2Layout->spacing() + bottom + 4 + frame);
    if (mheight < height() - 110) {
        const int total = ui->Splitter2->sizes().value(0) + ui->Splitter2->sizes().value(1);
        ui->Splitter2->setSizes({mheight, qMax(total - mheight, 50)});
    }
    const int mwidth = qMax(desc.mwidth(right + 8), right + 4 + frame);
    if (mwidth < width() - 35) {
        const int total = ui->Splitter1->sizes().value(0) + ui->Splitter1->sizes().value(1);
        ui->Splitter1->setSizes({mwidth, qMax(total - mwidth, 50)});
    }
}

void Tfmordalin::sessionOpened()
{
    ui->DBGrid1->show();
    ui->Labelrec->setText(QDir::toNativeSeparators(m_session.path()));

    // The input screen and the memo tabs.
    {
        const QSignalBlocker blockTabs(memoTabs);
        while (memoTabs->count() > 0)
            memoTabs->removeTab(0);
        for (const cardfile::MemoField &m : m_session.memoFields())
            memoTabs->addTab(codec::fromCp949(m.label));
        memoTabs->setCurrentIndex(0);
    }
    CurMemo = 1;
    buildInputScreen();
    setCaption();
    showReadOnly();

    const bool moved = m_settings->startRecord() == settings::StartRecord::Last ? m_session.last() : m_session.first();
    if (!moved)
        ui::warning(this, m_session.lastError());
    Timer1->start();
    ui->labnum->setText(QString::number(m_session.recordCount()));
}

// ---- Closing ----------------------------------------------------------------

void Tfmordalin::closeCardFile()
{
    Timer1->stop();
    m_session.close();
}

void Tfmordalin::Table1BeforeClose()
{
    if (m_session.noComment()) {
        std::unique_ptr<Tfminput> own;
        Tfminput *box = m_input;
        if (!box) {
            own = std::make_unique<Tfminput>(this);
            box = own.get();
        }
        QString typed;
        if (box->Ask(QStringLiteral("지금 사용했던 파일에 한글 설명문이 없습니다.\r다음에 이 파일을 불러오기할 때, 알아보기 쉽게\r"
                                    "한글 이름을 입력해주십시오."),
                     cardfile::kMaxDescriptionBytes, &typed)) {
            const QByteArray description = cardfile::cleanDescription(codec::toCp949(typed.trimmed()));
            if (!description.isEmpty() && !m_session.setDescription(description))
                ui::warning(this, m_session.lastError());
        }
    }
    m_session.setScreenSize(ui->Panel1->height(), ui->Panel2->width());
    offerCloseBackup();
    m_closeBackupOffered = false;
}
