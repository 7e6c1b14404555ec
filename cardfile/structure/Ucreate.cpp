/*
 * Runs the two-page wizard that makes a new card file. The first page fills a field grid by hand,
 * from a sample structure or from an existing card file; the second takes the file name and
 * description. FieldGrid's check stands between the pages, and the last button repeats the name
 * checks before createCardFile writes anything. The chosen path lives in m_chosenPath, set only
 * once a name has passed every test, and a yes to replacing a file is remembered so that it is not
 * asked twice. The caller reads CreatedFileName after the dialog closes: it is empty unless the
 * user wants the new file opened.
 */
#include "cardfile/structure/Ucreate.h"

#include "platform/inputmode.h"
#include "platform/help.h"
#include "cardfile/model/cardfile.h"
#include "cardfile/model/create.h"
#include "cardfile/model/cardfileset.h"
#include "cardfile/model/descriptor.h"
#include "cardfile/model/samples.h"
#include "cardfile/structure/fieldgrid.h"
#include "components/grid/moxgrid.h"
#include "platform/codec.h"
#include "platform/paths.h"
#include "platform/ui.h"

#include "ui_Tfmfcreate.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>

using namespace cardfile;
using namespace cardfile::structure;

namespace {

// Asked by typeComboChange and CopyStructureFrom alike, since both throw away the rows typed so
// far.
const QString kReplaceQuestion = QStringLiteral("현재 입력된 필드 정보들을 삭제하고\r지정한 샘플구조를 불러오겠습니까?");
const QString kBadName = QStringLiteral("파일명은 영문과 공란,밑줄( _ ),마이너스( - )를 사용해주십시오.");
const QString kOpenFailed =
    QStringLiteral("파일을 열수 없습니다.\r다른 SW 가 사용중이거나\r망가진 파일이 아닌지 확인하십시오.");

} // namespace

Tfmfcreate::Tfmfcreate(const cardfile::CardFile *session, QWidget *parent)
    : QDialog(parent), ui(new Ui::Tfmfcreate), m_session(session)
{
    ui->setupUi(this);
    FormCreate();
}

Tfmfcreate::~Tfmfcreate()
{
    // Goes while Grid1, which it was given, still exists: the widgets themselves are freed later,
    // by the base class destructor.
    delete m_fields;
    delete ui;
}

void Tfmfcreate::FormCreate()
{
    setProperty("HelpContext", 1100);
    installHelpKey(this);

    m_fields = new FieldGrid(ui->Grid1, this, 0);
    m_fields->setup();
    const char16_t *titles[] = {u"필드형식", u"한글필드명", u"영문필드명", u"길이"};
    const int widths[] = {76, 100, 85, 47};
    for (int c = 0; c < 4; ++c) {
        ui->Grid1->Columns(c).setTitleCaption(QString::fromUtf16(titles[c]));
        ui->Grid1->setColWidths(c, widths[c]);
    }
    // Repeats the widths above by hand, plus 30 pixels (338 in all): a changed column width has to
    // be changed here too.
    ui->Grid1->setMinimumWidth(76 + 100 + 85 + 47 + 30);

    ui->Edit2->setMaxLength(kMaxDescriptionBytes);
    ui::setKoreanInputMode(ui->Edit2);
    refuseForbiddenCharacters(ui->Edit2);
    for (QLabel *l : {ui->Image1, ui->Image2, ui->Image3})
        l->setPixmap(checkMarkPixmap());
    hideMarks();

    // The activated signal comes only from a choice by the user, not from setCurrentIndex, so
    // filling the box below does not raise the replace question.
    connect(ui->typeCombo, &QComboBox::activated, this, [this] { guarded(this, [this] { typeComboChange(); }); });
    // Row buttons hand the keyboard back to the grid (Enter sets the kind).
    connect(ui->SpeedButton12, &QPushButton::clicked, this, [this] { guarded(this, [this] { m_fields->Add(); ui->Grid1->setFocus(); }); });
    connect(ui->SpeedButton13, &QPushButton::clicked, this, [this] { guarded(this, [this] { m_fields->Insert(); ui->Grid1->setFocus(); }); });
    connect(ui->SpeedButton14, &QPushButton::clicked, this, [this] { guarded(this, [this] { m_fields->Delete(); ui->Grid1->setFocus(); }); });
    connect(ui->SpeedButton1, &QPushButton::clicked, this, [this] { guarded(this, [this] { m_fields->ClearAll(); ui->Grid1->setFocus(); }); });
    connect(ui->SpeedButton15, &QPushButton::clicked, this, [this] { guarded(this, [this] { m_fields->Up(); ui->Grid1->setFocus(); }); });
    connect(ui->SpeedButton16, &QPushButton::clicked, this, [this] { guarded(this, [this] { m_fields->Down(); ui->Grid1->setFocus(); }); });
    connect(ui->SpeedButton19, &QPushButton::clicked, this, [this] { guarded(this, [this] { SpeedButton19Click(); }); });
    connect(ui->SpeedButton7, &QPushButton::clicked, this, [this] { guarded(this, [this] { SpeedButton7Click(); }); });
    // This button and SpeedButton11 share one handler, so both give up the wizard through the same
    // question.
    connect(ui->SpeedButton8, &QPushButton::clicked, this, [this] { guarded(this, [this] { SpeedButton8Click(); }); });
    connect(ui->SpeedButton11, &QPushButton::clicked, this, [this] { guarded(this, [this] { SpeedButton8Click(); }); });
    connect(ui->SpeedButton9, &QPushButton::clicked, this, [this] { guarded(this, [this] { SpeedButton9Click(); }); });
    connect(ui->SpeedButton18, &QPushButton::clicked, this, [this] { guarded(this, [this] { SpeedButton18Click(); }); });
    connect(ui->SpeedButton10, &QPushButton::clicked, this, [this] { guarded(this, [this] { SpeedButton10Click(); }); });

    ui->Notebook1->setCurrentIndex(0);
    CreatedFileName.clear();

    // The sample list, and the first sample in the grid without a question.
    const SampleStructures samples(paths::findFile(QDir(paths::programDir()).filePath(QStringLiteral("basicfrm.sys"))));
    ui->typeCombo->clear();
    const QList<QByteArray> names = samples.names();
    for (const QByteArray &n : names)
        ui->typeCombo->addItem(codec::fromCp949(n));
    // The popup shows 1 to 20 names: 8 samples give 8, 35 give 20, and an empty list still gives a
    // valid count of 1.
    ui->typeCombo->setMaxVisibleItems(qBound(1, int(names.size()), 20));
    if (!names.isEmpty())
        ui->typeCombo->setCurrentIndex(0);
    // The flag makes typeComboChange skip its question, as there are no typed rows to lose yet. It
    // must be cleared right after, or later choices would replace the user's rows unasked.
    SampleLoading = true;
    typeComboChange();
    SampleLoading = false;

    setFixedSize(sizeHint().expandedTo(QSize(602, 404)));
    // What the user types first belongs in the field list.
    ui->Grid1->setFocus();
}

void Tfmfcreate::hideMarks()
{
    for (QLabel *l : {ui->Image1, ui->Image2, ui->Image3})
        l->setVisible(false);
}

// Replaces the grid's rows with the sample chosen in the combo box. The sample file is read again
// each time and the sample is looked up by its name in CP949, the encoding its names and fields
// are stored in. With no sample selected the grid is only cleared.
void Tfmfcreate::typeComboChange()
{
    if (!SampleLoading && !ui::question(this, kReplaceQuestion))
        return;
    TMoxGrid *g = ui->Grid1;
    g->ClearRows(1, 0, 250);
    if (ui->typeCombo->currentIndex() >= 0) {
        const SampleStructures samples(
            paths::findFile(QDir(paths::programDir()).filePath(QStringLiteral("basicfrm.sys"))));
        const QByteArray name = codec::toCp949(ui->typeCombo->currentText());
        const SampleLoad load = samples.fields(name);
        // A sample without fields leaves the empty rows; a bad line stops
        // the filling with the rows read before it.
        if (!load.fields.isEmpty() || !load.ok)
            g->setRowCount(qMax(2, int(load.fields.size()) + 1));
        // Row 0 holds the titles, so field i goes to row i + 1: 5 fields make 6 rows, and a sample
        // whose very first line is bad still leaves 2, the titles and one blank row.
        for (int i = 0; i < load.fields.size(); ++i) {
            const SampleField &f = load.fields.at(i);
            m_fields->setRow(i + 1, codec::fromCp949(f.kind), codec::fromCp949(f.korname),
                             codec::fromCp949(f.name), f.length);
        }
        if (!load.ok)
            ui::information(this, QStringLiteral("샘플구조의 %1번째 필드의 길이가 올바른 숫자가 아닙니다.")
                                      .arg(load.badLine));
    }
    g->setRow(1);
    g->setCol(0);
    g->InvalidateGrid();
}

void Tfmfcreate::SpeedButton19Click()
{
    const QString start =
        m_session && !m_session->path().isEmpty() ? QFileInfo(m_session->path()).absolutePath() : QString();
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("기존 파일구조 복사"), start,
                                                      QStringLiteral("메모파일 (*.smt *.SMT *.qlv *.QLV)"));
    if (path.isEmpty())
        return;
    CopyStructureFrom(path);
}

// Fills the grid with the fields of an existing card file. The grid is not touched until the
// structure has been read, so a declined question or an unreadable file leaves the typed rows as
// they were and returns false.
bool Tfmfcreate::CopyStructureFrom(const QString &path)
{
    if (!ui::question(this, kReplaceQuestion))
        return false;
    QString memoPath = path;
    // A .qlv file holds no fields itself; it points to the memo file whose structure is read
    // instead. The suffix is compared in upper case, so either spelling is followed.
    if (QFileInfo(path).suffix().toUpper() == QLatin1String("QLV")) {
        const PointerTarget t = readPointerFile(path);
        if (!t.ok) {
            ui::information(this, kOpenFailed);
            return false;
        }
        memoPath = t.memoPath;
    }
    QList<TableField> defs;
    if (!readStructure(memoPath, m_session, &defs)) {
        ui::information(this, kOpenFailed);
        return false;
    }

    TMoxGrid *g = ui->Grid1;
    g->ClearRows(1, 0, 251);
    g->setRowCount(qMax(2, int(defs.size()) + 1));
    int row = 1;
    for (const TableField &f : defs) {
        // The single name read for a field fills both the Korean and the English name column. Memo
        // fields get the fixed kMemoWidth in place of the width read; every other type is entered
        // as the single-line kind with its own width.
        const QString name = QString::fromLatin1(f.name);
        const bool memo = isMemoType(f.type);
        m_fields->setRow(row++, memo ? kindMemo() : kindSingle(), name, name, memo ? kMemoWidth : f.width);
    }
    g->setRow(1);
    g->setCol(0);
    g->InvalidateGrid();
    return true;
}

// The only way to the second page. SpeedButton10Click takes the grid's fields without checking
// them again, so nothing may show that page before Check has passed.
bool Tfmfcreate::SpeedButton7Click()
{
    if (!m_fields->Check())
        return false;
    hideMarks();
    ui->Notebook1->setCurrentIndex(1);
    ui->Edit2->setFocus();
    return true;
}

void Tfmfcreate::SpeedButton9Click()
{
    // Only the page changes: the fields, the chosen path and the description stay for the next
    // visit.
    ui->Notebook1->setCurrentIndex(0);
    ui->Grid1->setFocus();
}

void Tfmfcreate::SpeedButton8Click()
{
    // The base class is named on purpose: this class's own reject() leads back here and would ask
    // again without end.
    if (ui::question(this, QStringLiteral("현재 입력된 필드 정보들을 포기하고\r새파일 만들기 창을 닫으시겠습니까?")))
        QDialog::reject();
}

void Tfmfcreate::reject()
{
    // Esc and the window's close box throw the field list away only after
    // the same question as 취소.
    guarded(this, [this] { SpeedButton8Click(); });
}

// Gives the title to show for a card file already in the folder, or an empty string when there is
// none. A .DBF or a .SMT alone is enough to count.
QString Tfmfcreate::existingCardFile(const QString &folder, const QString &base) const
{
    const QDir dir(folder);
    QString found;
    for (const char *ext : {".DBF", ".SMT"}) {
        const QString path = paths::findFile(dir.filePath(base + QString::fromLatin1(ext)));
        if (QFileInfo(path).isFile()) {
            found = path;
            break;
        }
    }
    if (found.isEmpty())
        return QString();
    // The title carries .SMT even when only the table was found: sales.DBF with the descriptor
    // comment "2nd shop" is shown as "sales.SMT - 2nd shop".
    QString title = QFileInfo(paths::changeExt(found, QStringLiteral(".SMT"))).fileName();
    const QString desc = paths::findFile(dir.filePath(base + QStringLiteral(".ODL")));
    if (QFileInfo(desc).isFile()) {
        const QByteArray comment = Descriptor(desc).comment();
        if (!comment.isEmpty())
            title += QStringLiteral(" - ") + codec::fromCp949(comment);
    }
    return title;
}

// True when no card file of that name exists or the user agrees to lose it. It is called when the
// name is chosen and again just before creation, which also catches a file that appeared in
// between.
bool Tfmfcreate::mayReplace(const QString &path)
{
    const QFileInfo fi(path);
    const QString existing = existingCardFile(fi.absolutePath(), fi.completeBaseName());
    // One confirmed path is remembered at a time: after a yes for A and then for B, choosing A
    // asks again.
    if (existing.isEmpty() || m_replaceConfirmed == fi.absoluteFilePath())
        return true;
    if (ui::question(this,
                     QStringLiteral("같은 이름의 카드 파일이 이미 있습니다.\r\r  %1\r\r"
                                    "이 파일을 지우고 새 파일로 바꾸겠습니까?\r"
                                    "(그 파일의 자료와 메모는 모두 없어집니다.)")
                         .arg(existing),
                     QString(), false)) {
        m_replaceConfirmed = fi.absoluteFilePath();
        return true;
    }
    // Back to choosing the name.
    ui->SpeedButton18->setFocus();
    return false;
}

void Tfmfcreate::SpeedButton18Click()
{
    ui->Edit3->setFocus();
    QFileDialog dlg(this, QStringLiteral("새 파일 이름"));
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    // A name typed without an extension gets this one, so "abc" comes back as "abc.smt".
    dlg.setDefaultSuffix(QStringLiteral("smt"));
    dlg.setNameFilter(QStringLiteral("메모 데이타 파일 (*.smt *.SMT)"));
    // Replacing a card file is asked by the wizard itself, for a name typed
    // with or without its extension and in any case.
    dlg.setOption(QFileDialog::DontConfirmOverwrite);
    // The folder of the last name chosen here goes before that of the open card file; with
    // neither, the dialog picks its own start.
    if (!m_chosenPath.isEmpty())
        dlg.setDirectory(QFileInfo(m_chosenPath).absolutePath());
    else if (m_session && !m_session->path().isEmpty())
        dlg.setDirectory(QFileInfo(m_session->path()).absolutePath());
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return;
    FileNameChosen(dlg.selectedFiles().constFirst());
}

bool Tfmfcreate::isOpenCardFile(const QString &folder, const QString &base) const
{
    return m_session && m_session->isCardFile(folder, base);
}

// Takes a name only after all its tests. The replace question comes last, so the user is not asked
// about a name that would be refused anyway, and a refusal leaves the earlier m_chosenPath and the
// shown path standing.
bool Tfmfcreate::FileNameChosen(const QString &path)
{
    hideMarks();
    const QFileInfo fi(path);
    if (!isValidBaseName(fi.fileName())) {
        ui::information(this, kBadName);
        return false;
    }
    // Names the program itself uses for files in that folder.
    const QString base = fi.completeBaseName();
    // The first name is refused in every folder, the second only in the program's own folder; both
    // are compared without regard to case.
    if (base.compare(QLatin1String("__rtemp"), Qt::CaseInsensitive) == 0
        || (base.compare(QLatin1String("prtformo"), Qt::CaseInsensitive) == 0
            && QFileInfo(fi.absolutePath()) == QFileInfo(paths::programDir()))) {
        ui::information(this, QStringLiteral("프로그램이 쓰는 파일명입니다.\r다른 파일명을 입력해주십시오."));
        return false;
    }
    if (isOpenCardFile(fi.absolutePath(), fi.completeBaseName())) {
        ui::information(this, QStringLiteral("지금 열려 있는 파일과 같은 이름입니다.\r열려 있는 파일 위에는 새 파일을 만들 수 없습니다.\r"
                                             "다른 파일명을 입력해주십시오."));
        return false;
    }
    if (!mayReplace(fi.absoluteFilePath()))
        return false;
    m_chosenPath = fi.absoluteFilePath();
    ui->edit1->setText(m_chosenPath);
    return true;
}

// Checks everything, then creates the card file. Tests already made in FileNameChosen run again
// because the folder and its files can change while the page is open. Each failure returns false
// with the wizard still open, so the user can correct the entry and press again.
bool Tfmfcreate::SpeedButton10Click()
{
    hideMarks();
    if (ui->edit1->text().trimmed().isEmpty()) {
        ui::information(this, QStringLiteral("파일명을 입력해주십시오."));
        return false;
    }
    // The trimmed text goes back into the box, so a description of blanks alone counts as empty in
    // the next test.
    ui->Edit2->setText(ui->Edit2->text().trimmed());
    if (ui->Edit2->text().isEmpty()) {
        ui::information(this, QStringLiteral("파일의 설명을 입력해주십시오."));
        ui->Edit2->setFocus();
        return false;
    }
    const QFileInfo chosen(m_chosenPath);
    if (m_chosenPath.isEmpty() || !isValidBaseName(chosen.fileName())) {
        ui::information(this, kBadName);
        return false;
    }
    const QString folder = chosen.absolutePath();
    const QString base = chosen.completeBaseName();
    if (base.trimmed().isEmpty() || !QFileInfo(folder).isDir()) {
        ui::information(this, QStringLiteral("파일명을 다시 입력해주십시오."));
        return false;
    }
    if (isOpenCardFile(folder, base)) {
        ui::information(this, QStringLiteral("지금 열려 있는 파일과 같은 이름입니다.\r열려 있는 파일 위에는 새 파일을 만들 수 없습니다.\r"
                                             "다른 파일명을 입력해주십시오."));
        return false;
    }
    // The description names the pointer file: one made only of characters
    // that may not stand in a file name is as good as none.
    const QByteArray description = cleanedDescription(ui->Edit2->text());
    if (description.isEmpty()) {
        ui::information(this, QStringLiteral("파일의 설명을 입력해주십시오."));
        ui->Edit2->setFocus();
        return false;
    }
    // Before anything is written: a card file of that name is replaced
    // only when the user said so for this name.
    if (!mayReplace(m_chosenPath))
        return false;
    // The extension is upper case however the name was typed: "abc.smt" gives "abc.SMT". The
    // pointer file check and CreatedFileName use this same spelling.
    const QString memoName = base + QStringLiteral(".SMT");
    if (!mayWritePointerFile(this, folder, description, memoName))
        return false;

    QList<NewField> fields;
    for (const GridField &f : m_fields->fields())
        fields.append({f.name, f.korname, f.engineType(), f.engineWidth(), f.multiLine()});
    const CreateResult made = createCardFile(folder, base, fields, description, [this](CreateStep step) {
        // The marks light up one by one as the steps are reported; a step other than the first two
        // lights the third.
        QLabel *mark = step == CreateStep::Prepared ? ui->Image1
                     : step == CreateStep::TableWritten ? ui->Image2 : ui->Image3;
        mark->setVisible(true);
        // Lets the new mark be painted at once, while clicks and keys stay queued so that no
        // second creation can start inside this one.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    });
    // On an error the marks lit so far stay and show how far the work came; the next press hides
    // them.
    switch (made.error) {
    case CreateError::None:
        break;
    case CreateError::Table:
        ui::information(this, QStringLiteral("데이타 파일 생성 실패\r\r") + made.detail);
        return false;
    case CreateError::Descriptor:
    case CreateError::Pointer:
        ui::information(this, QStringLiteral("입출력 오류: %1 파일을 쓸 수 없습니다.").arg(made.detail));
        return false;
    }

    // The dialog is accepted whatever the answer; a no just leaves CreatedFileName empty, so the
    // caller can tell the file is not to be opened.
    if (ui::question(this, QStringLiteral("새파일을 성공적으로 만들었습니다.\r\r새파일을 열겠습니까?")))
        CreatedFileName = QDir(folder).filePath(memoName);
    accept();
    return true;
}
