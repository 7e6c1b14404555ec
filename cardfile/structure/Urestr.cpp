/*
 * Runs a three-page dialog that edits an open card file's description and fields and hands them to
 * restructureCardFile. FormCreate fills the description box and the grid from the session and the
 * descriptor, then takes a snapshot of both so that reject can tell whether anything was changed.
 * The forward buttons check what their page holds before the next page is shown, and the start
 * button settles its questions before the restructure begins. While it runs, m_running blocks
 * closing and a second start, which matters because the progress callbacks let window events
 * through.
 */
#include "cardfile/structure/Urestr.h"

#include "platform/inputmode.h"
#include "platform/help.h"
#include "cardfile/model/cardfile.h"
#include "cardfile/model/cardfileset.h"
#include "cardfile/model/descriptor.h"
#include "cardfile/model/restructure.h"
#include "cardfile/structure/fieldgrid.h"
#include "components/grid/moxgrid.h"
#include "components/input/entedit.h"
#include "platform/codec.h"
#include "platform/paths.h"
#include "platform/ui.h"

#include "ui_Tfmrestr.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <limits>

using namespace cardfile;
using namespace cardfile::structure;

namespace {

// Lets the gauge and the check marks repaint during the long call in SpeedButton10Click. Other
// waiting events are delivered too, so a click or a close request can reenter the dialog from
// here; setBusy(true) has to come first.
void letEventsRun()
{
    QCoreApplication::processEvents();
}

} // namespace

// Keeps a reference to the session, not a copy, so the session must outlive the dialog.
Tfmrestr::Tfmrestr(cardfile::CardFile &session, QWidget *parent)
    : QDialog(parent), ui(new Ui::Tfmrestr), m_session(session)
{
    ui->setupUi(this);
    FormCreate();
}

// The field grid goes first, while the grid widget it was built on still exists: the widgets are
// children of the dialog and are destroyed by the base class after this body. Deleting ui frees
// just the struct that points to them.
Tfmrestr::~Tfmrestr()
{
    delete m_fields;
    delete ui;
}

QByteArray Tfmrestr::oldDescription() const
{
    if (!m_session.noComment())
        return m_session.description();
    // No description shown: the descriptor's, if any.
    return Descriptor(m_session.files().descriptorPath()).comment();
}

void Tfmrestr::FormCreate()
{
    setProperty("HelpContext", 1200);
    installHelpKey(this);

    ui->Edit4->setMaxLength(kMaxDescriptionBytes);
    ui::setKoreanInputMode(ui->Edit4);
    ui->Edit4->setText(codec::fromCp949(oldDescription()));
    // The characters that may not stand in a description are not taken.
    refuseForbiddenCharacters(ui->Edit4);
    ui->Notebook1->setCurrentIndex(0);

    // Columns 0 and 1 stand in front of the editable ones and tie a row to its field in the open
    // table: 0 shows the old label, 1 has width 0 and carries the field's name in the table, which
    // stays there when the user edits the name column.
    m_fields = new FieldGrid(ui->Grid1, this, 2);
    m_fields->setup();
    const char16_t *titles[] = {u"기존필드명", u"", u"필드형식", u"한글필드명", u"영문필드명", u"길이"};
    const int widths[] = {66, 0, 55, 92, 70, 32};
    for (int c = 0; c < 6; ++c) {
        ui->Grid1->Columns(c).setTitleCaption(QString::fromUtf16(titles[c]));
        ui->Grid1->setColWidths(c, widths[c]);
    }
    // A row with an old label in column 0 came from the open table and keeps its kind; a row where
    // that cell is empty may change it.
    m_fields->kindChangeAllowed = [this](int row) { return ui->Grid1->CellStr(0, row).isEmpty(); };

    // The structure of the open table.
    const Descriptor desc(m_session.files().descriptorPath());
    // The labels the card file shows for its fields.
    QHash<QByteArray, QByteArray> shown;
    // Keys are in upper case, and so is the lookup below, so a difference in case between the
    // session's names and the table's does not lose a label.
    for (const TextField &f : m_session.textFields())
        shown.insert(f.name.toUpper(), f.label);
    for (const MemoField &f : m_session.memoFields())
        shown.insert(f.name.toUpper(), f.label);
    TMoxGrid *g = ui->Grid1;
    g->ClearRows(1, 0, 2);
    int row = 0;
    if (m_session.isOpen()) {
        const QList<TableField> tableFields = m_session.tableFields();
        // Room for every table field plus the title row 0; the count is trimmed after the loop.
        // With five fields, one of them neither text nor memo, it is 6 here and 5 afterwards.
        g->setRowCount(int(tableFields.size()) + 1);
        for (const TableField &f : tableFields) {
            const char ty = f.type;
            if (!isTextType(ty) && !isMemoType(ty)) {
                DroppedFields << QStringLiteral("%1 (%2)").arg(QString::fromLatin1(f.name), QString(QLatin1Char(ty)));
                continue;
            }
            const QByteArray bname = f.name;
            QByteArray label = shown.value(bname.toUpper(), bname);
            // The label falls back to the descriptor when the session gave none or just repeats
            // the field name. A field ADDR unknown to the session gets "ADDR" from value(), which
            // equals bname, so the descriptor's Korean name is taken if it has one.
            if ((label.isEmpty() || label == bname) && desc.hasKorname(bname))
                label = desc.korname(bname);
            const QString kind = isMemoType(ty) ? kindMemo() : desc.isMultiLine(bname) ? kindMulti() : kindSingle();
            ++row;
            g->setCellStr(0, row, codec::fromCp949(label));
            g->setCellStr(1, row, QString::fromLatin1(bname));
            m_fields->setRow(row, kind, codec::fromCp949(label), QString::fromLatin1(bname),
                             isMemoType(ty) ? kMemoWidth : f.width);
        }
    }
    // Rows left over for fields that got no row.
    g->setRowCount(qMax(2, row + 1));
    // Row 1 exists even when no field got a row, because the count is kept at 2 or more. Column 2,
    // the kind, is the first one past the old label and the hidden name.
    g->setRow(1);
    g->setCol(2);

    for (QLabel *l : {ui->Image1, ui->Image2, ui->Image3})
        l->setPixmap(checkMarkPixmap());
    hideMarks();
    ui->Gauge1->setValue(0);

    connect(ui->SpeedButton19, &QPushButton::clicked, this, [this] { guarded(this, [this] { SpeedButton19Click(); }); });
    connect(ui->SpeedButton1, &QPushButton::clicked, this, [this] { guarded(this, [this] { SpeedButton1Click(); }); });
    connect(ui->SpeedButton7, &QPushButton::clicked, this, [this] { guarded(this, [this] { SpeedButton7Click(); }); });
    connect(ui->SpeedButton10, &QPushButton::clicked, this, [this] { guarded(this, [this] { SpeedButton10Click(); }); });
    // The cancel buttons go to closeUnchanged and not to reject, which would ask about changes
    // first.
    for (QPushButton *b : {ui->SpeedButton2, ui->SpeedButton8, ui->SpeedButton11})
        connect(b, &QPushButton::clicked, this, &Tfmrestr::closeUnchanged);
    connect(ui->SpeedButton6, &QPushButton::clicked, this, [this] { guarded(this, [this] { ui->Notebook1->setCurrentIndex(0); }); });
    connect(ui->SpeedButton9, &QPushButton::clicked, this, [this] { guarded(this, [this] { ui->Notebook1->setCurrentIndex(1); }); });
    // Row buttons hand the keyboard back to the grid (Enter sets the kind).
    connect(ui->SpeedButton12, &QPushButton::clicked, this, [this] { guarded(this, [this] { m_fields->Add(); ui->Grid1->setFocus(); }); });
    connect(ui->SpeedButton13, &QPushButton::clicked, this, [this] { guarded(this, [this] { m_fields->Insert(); ui->Grid1->setFocus(); }); });
    connect(ui->SpeedButton14, &QPushButton::clicked, this, [this] { guarded(this, [this] { m_fields->Delete(); ui->Grid1->setFocus(); }); });
    connect(ui->SpeedButton15, &QPushButton::clicked, this, [this] { guarded(this, [this] { m_fields->Up(); ui->Grid1->setFocus(); }); });
    connect(ui->SpeedButton16, &QPushButton::clicked, this, [this] { guarded(this, [this] { m_fields->Down(); ui->Grid1->setFocus(); }); });

    setFixedSize(sizeHint().expandedTo(QSize(345, 381)));
    // Must come after the description and the grid are filled; a snapshot taken earlier would make
    // reject ask although the user changed nothing.
    m_loaded = shownStructure();
}

// Puts the description first and then the cells row by row, leaving out the title row. Since the
// list is compared as a whole, adding, deleting or moving a row counts as a change just as an
// edited cell does. Three field rows of six columns give 1 + 3 × 6 = 19 strings.
QStringList Tfmrestr::shownStructure() const
{
    QStringList shown{ui->Edit4->text()};
    const TMoxGrid *g = ui->Grid1;
    for (int row = 1; row < g->RowCount(); ++row)
        for (int col = 0; col < g->ColCount(); ++col)
            shown << g->Cells(col, row);
    return shown;
}

// Calls the base class by name, since the override in this class would put its question.
void Tfmrestr::closeUnchanged()
{
    if (!m_running)
        QDialog::reject();
}

void Tfmrestr::hideMarks()
{
    for (QLabel *l : {ui->Image1, ui->Image2, ui->Image3})
        l->setVisible(false);
}

// The search for buttons goes through all pages, not just the one shown. Going idle enables every
// button again, so one that was disabled for another reason would not stay so.
void Tfmrestr::setBusy(bool busy)
{
    m_running = busy;
    for (QPushButton *b : findChildren<QPushButton *>())
        b->setEnabled(!busy);
    ui->Grid1->setEnabled(!busy);
    ui->Edit4->setEnabled(!busy);
}

void Tfmrestr::reject()
{
    if (m_running)
        return; // a restructure runs to its end
    // Esc and the window's close box are easily given by mistake (Esc to
    // leave a cell): what was changed is thrown away only when the user
    // says so.
    if (shownStructure() != m_loaded
        && !ui::question(this, QStringLiteral("수정한 파일 구성 정보들을 포기하고\r파일 재구성 창을 닫으시겠습니까?")))
        return;
    QDialog::reject();
}

// The close box reaches reject through QDialog::closeEvent, which ignores the event if the dialog
// is still visible afterwards. So an answer of No in reject keeps the window open without further
// code here.
void Tfmrestr::closeEvent(QCloseEvent *e)
{
    if (m_running) {
        e->ignore();
        return;
    }
    QDialog::closeEvent(e);
}

// Stores the description without touching the table. The permission for the pointer file is
// obtained before anything is written, and the grid's contents play no part.
bool Tfmrestr::SpeedButton19Click()
{
    const QByteArray d = cleanedDescription(ui->Edit4->text());
    ui->Edit4->setText(codec::fromCp949(d));
    if (d.isEmpty())
        return false;
    const CardFileSet set = m_session.files();
    const QString memoName = set.memoFileName();
    if (!mayWritePointerFile(this, set.folder(), d, memoName))
        return false;
    // Read before setDescription, because afterwards the session can no longer be relied on for
    // the earlier text.
    const QByteArray old = oldDescription();
    if (!m_session.setDescription(d)) {
        ui::information(this, m_session.lastError());
        return false;
    }
    // The old pointer file is removed only once the new description is stored, so a failed store
    // leaves it in place.
    removeOwnOldPointerFile(set.folder(), cleanDescription(old), d, memoName);
    accept();
    return true;
}

bool Tfmrestr::SpeedButton1Click()
{
    const QByteArray d = cleanedDescription(ui->Edit4->text());
    ui->Edit4->setText(codec::fromCp949(d));
    if (d.isEmpty()) {
        ui::information(this, QStringLiteral("파일의 설명을 입력해주십시오."));
        ui->Edit4->setFocus();
        return false;
    }
    ui->Notebook1->setCurrentIndex(1);
    ui->Grid1->setFocus();
    return true;
}

bool Tfmrestr::SpeedButton7Click()
{
    if (!m_fields->Check())
        return false;
    // Marks left by an earlier failed attempt would otherwise show on the start page.
    hideMarks();
    ui->Notebook1->setCurrentIndex(2);
    return true;
}

// Returns true at once when no stored value is longer than its new width. Otherwise a field cut
// from 40 to 30 in 1234 records is listed as "길이 40 → 30, 1,234개 자료"; the English locale supplies
// the comma. On No, the cursor is put on the length cell of the first field listed.
bool Tfmrestr::mayShorten(const QList<RestructureField> &fields)
{
    const QList<ShortenedField> cut = countShortenedValues(m_session, fields);
    if (cut.isEmpty())
        return true;
    const QLocale en(QLocale::English);
    QStringList lines;
    for (const ShortenedField &f : cut)
        lines << QStringLiteral("  %1 (%2): 길이 %3 → %4, %5개 자료")
                     .arg(codec::fromCp949(f.korname), QString::fromLatin1(f.name))
                     .arg(f.oldWidth)
                     .arg(f.newWidth)
                     .arg(en.toString(f.records));
    if (ui::question(this,
                     QStringLiteral("길이를 줄인 필드에 새 길이보다 긴 내용이 있습니다.\r"
                                    "재구성하면 그 내용은 새 길이에 맞게 잘립니다.\r\r%1\r\r"
                                    "그래도 재구성하시겠습니까?")
                         .arg(lines.join(QStringLiteral("\r"))),
                     QString(), false))
        return true;
    // Back to the length of the first of them.
    ui->Notebook1->setCurrentIndex(1);
    for (int r = 1; r < ui->Grid1->RowCount(); ++r)
        if (ui->Grid1->CellStr(m_fields->nameCol(), r).toLatin1() == cut.constFirst().name) {
            ui->Grid1->setRow(r);
            ui->Grid1->setCol(m_fields->lenCol());
        }
    ui->Grid1->setFocus();
    return false;
}

// Writes to *earlier only when a backup pair exists, so the caller must set a value beforehand. No
// does not cancel the restructure: it chooses KeepNumbered, and the result is true on either
// answer.
bool Tfmrestr::askEarlierBackup(EarlierBackup *earlier)
{
    const BackupPair b = earlierBackup(m_session.path());
    if (!b.exists)
        return true;
    const CardFileSet set = m_session.files();
    const bool replace = ui::question(
        this,
        QStringLiteral("이전 재구성 때 만든 백업 파일이 있습니다.\r\r  %1, %2 (%3)\r\r"
                       "이 백업을 지우고 이번 재구성의 백업으로 바꾸겠습니까?\r\r"
                       "[아니오]를 누르면 이전 백업은 %4, %5 로 이름을 바꾸어 남겨 둡니다.")
            .arg(QFileInfo(set.backupTablePath()).fileName(), QFileInfo(set.backupMemoPath()).fileName(),
                 QLocale(QLocale::Korean).toString(b.written, QStringLiteral("yyyy-MM-dd HH:mm")),
                 QFileInfo(b.keptTable).fileName(), QFileInfo(b.keptMemo).fileName()),
        QString(), false);
    *earlier = replace ? EarlierBackup::Replace : EarlierBackup::KeepNumbered;
    return true;
}

// Everything that can still be refused (description, pointer file, shortened values) is asked
// before setBusy, so turning back up to that point leaves the card file as it was.
bool Tfmrestr::SpeedButton10Click()
{
    if (m_running)
        return false;
    hideMarks();
    if (!m_session.isOpen())
        return false;
    const CardFileSet set = m_session.files();
    const QByteArray d = cleanedDescription(ui->Edit4->text());
    if (d.isEmpty()) {
        ui::information(this, QStringLiteral("파일의 설명을 입력해주십시오."));
        ui->Notebook1->setCurrentIndex(0);
        return false;
    }
    if (!mayWritePointerFile(this, set.folder(), d, set.memoFileName()))
        return false;

    // Takes the rows as they stand; they were checked in SpeedButton7Click before this page was
    // shown. The old name links a row to the field whose data it continues.
    QList<RestructureField> fields;
    for (const GridField &f : m_fields->fields())
        fields.append({f.oldName, f.name, f.korname, f.engineType(), f.engineWidth(), f.multiLine()});
    if (!mayShorten(fields))
        return false;
    // Stays in force when there is no earlier backup to ask about.
    EarlierBackup earlier = EarlierBackup::Replace;
    if (!askEarlierBackup(&earlier))
        return false;

    setBusy(true);
    // Ends the busy state on every way out of this method, an exception included; without it the
    // dialog could stay disabled and refuse to close.
    struct Idle {
        Tfmrestr *fm;
        ~Idle() { fm->setBusy(false); }
    } idle{this};
    ui->Gauge1->setMaximum(1000);
    ui->Gauge1->setValue(0);
    letEventsRun();

    auto progress = [this](quint64 done, quint64 total) {
        if (!ui->Image1->isVisible())
            ui->Image1->setVisible(true);
        // Dividing as double keeps the fraction that integer division would drop: 250 of 2000
        // records gives 0.125 × 1000 = 125. A total of 0 shows a full gauge and avoids the
        // division.
        ui->Gauge1->setValue(total ? int(double(done) / double(total) * ui->Gauge1->maximum()) : ui->Gauge1->maximum());
        letEventsRun();
    };
    auto stage = [this](RestructureStage s) {
        switch (s) {
        case RestructureStage::Copying:
            break;
        case RestructureStage::Copied:
            // The first mark is set here as well, in case progress was not called during the
            // copying.
            ui->Image1->setVisible(true);
            ui->Image2->setVisible(true);
            ui->Gauge1->setValue(ui->Gauge1->maximum());
            letEventsRun();
            break;
        case RestructureStage::Swapped:
            ui->Image3->setVisible(true);
            // repaint draws at once without running the event loop, so the third mark appears
            // while no handler can reach the closed card file.
            ui->GroupBox1->repaint(); // no events while the card file is closed
            break;
        }
    };
    const RestructureResult result = restructureCardFile(m_session, fields, d, oldDescription(), earlier, progress, stage);
    // Done before the messages below, so that the dialog is usable again when they appear; the
    // second call from idle changes nothing.
    setBusy(false);
    if (!result.ok()) {
        QString msg;
        switch (result.error) {
        case RestructureError::CreatePrepare: msg = QStringLiteral("새로운 파일 생성 준비 실패"); break;
        case RestructureError::Create: msg = QStringLiteral("새로운 파일 생성 실패"); break;
        case RestructureError::OpenNew: msg = QStringLiteral("새로 작성한 파일에 이상이 있습니다."); break;
        // This case and Swap show their own message and return; the others set msg and share the
        // code after the switch, which adds the detail.
        case RestructureError::OtherPending:
            ui::information(this, QStringLiteral("같은 폴더에 있는 다른 파일(%1)의 재구성이 끝나지 않은 채 남아 있어\r"
                                                 "재구성을 시작할 수 없습니다.\r그 파일을 먼저 열어 주십시오.")
                                      .arg(result.detail));
            return false;
        case RestructureError::Swap:
            ui::information(this, QStringLiteral("새 파일로 바꾸어 넣지 못하여 파일 재구성을 취소했습니다.\r"
                                                 "기존 파일을 그대로 다시 열었습니다.\r\r(%1)")
                                      .arg(result.detail));
            // The base class is called directly, so the user is not asked about grid changes that
            // can no longer be applied.
            QDialog::reject(); // nothing of the grid can be used on the reopened card file
            return false;
        default:
            msg = QStringLiteral("자료를 새 파일로 옮기는 중에 오류가 생겨 재구성을 멈추었습니다.\r기존 파일은 그대로입니다.");
            break;
        }
        // What happened, with the library's words already in brackets.
        if (!result.detail.isEmpty())
            msg += QStringLiteral("\r\r") + result.detail;
        ui::information(this, msg);
        return false;
    }
    // A pointer file that could not be written is reported, but the restructure itself has
    // succeeded, so the dialog still closes as accepted.
    if (!result.pointerFileFailed.isEmpty())
        ui::information(this, QStringLiteral("입출력 오류: %1 파일을 쓸 수 없습니다.").arg(result.pointerFileFailed));
    accept();
    return true;
}
