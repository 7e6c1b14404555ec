/*
 * Turns a grid into an editor for a table's field list and converts its rows into GridField
 * records. setup() fixes the columns and routes the grid's key, editor and mouse events to
 * handlers that call the row commands. The cells hold the list itself, with titles in row 0 and
 * data from row 1, so commands move cells and keep no second copy. Check() has checkRows() clean
 * and test the rows in place; fields() then reads them out. The free functions at the end handle
 * errors, descriptions and pointer files for the dialogs.
 */
#include "cardfile/structure/fieldgrid.h"

#include "cardfile/model/cardfileset.h"
#include "cardfile/model/engineerror.h"
#include "components/grid/moxgrid.h"
#include "components/input/entedit.h"
#include "platform/codec.h"
#include "platform/ui.h"

#include <QFileInfo>
#include <QApplication>
#include <QLocale>
#include <QToolTip>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace cardfile::structure {

namespace {

const char16_t *const kEngineNameRuleW = u"영문필드명에는 영문자와 숫자만 쓸 수 있습니다.";
const QString kEngineNameRule = QString::fromUtf16(kEngineNameRuleW);

} // namespace

QString kindSingle() { return kindName(FieldKind::Single); }
QString kindMulti() { return kindName(FieldKind::Multi); }
QString kindMemo() { return kindName(FieldKind::Memo); }

char GridField::engineType() const
{
    return kind == kindSingle() || kind == kindMulti() ? 'C' : 'M';
}

// The typed width counts for text kinds only: a memo row whose width still says 40 gives
// kMemoWidth here.
int GridField::engineWidth() const
{
    return engineType() == 'C' ? width : kMemoWidth;
}

bool GridField::multiLine() const
{
    return kind == kindMulti();
}

// Owns neither pointer, so grid and dialog must outlive their use here. kindCol is also the number
// of leading old-name columns: with 2, the Korean name is column 3, the engine name 4 and the
// length 5.
FieldGrid::FieldGrid(TMoxGrid *grid, QWidget *dialog, int kindCol) : m_grid(grid), m_dialog(dialog), m_kind(kindCol)
{
}

int FieldGrid::dataRows() const
{
    return m_grid->RowCount() - 1;
}

void FieldGrid::setup()
{
    TMoxGrid *g = m_grid;
    g->setColCount(lenCol() + 1);
    g->setFixedRows(1);
    g->setFixedCols(m_kind);
    g->setDefaultRowHeight(20);
    // Tab moves from cell to cell inside the grid: a Tab that left the grid
    // would send the next typed text (Hangul above all) to a button.
    g->setOptions(goFixedVertLine | goFixedHorzLine | goVertLine | goHorzLine | goRangeSelect | goEditing | goTabs);
    QFont title(QStringLiteral("굴림체"));
    title.setPointSize(9);
    for (int c = 0; c <= lenCol(); ++c) {
        TMoxColumnItem &col = g->Columns(c);
        col.setTitleAlignment(TAlignment::taCenter);
        col.setTitleFont(title);
        col.setTitleColor(QColor(0xB7, 0xE0, 0xF9)); // 16376247 as a BGR colour value
        col.setCellEditType(TEditType::etString);
    }
    for (int c = 0; c < m_kind; ++c)
        g->Columns(c).setCellAllow(false);
    // The kind cell takes no typed text either. The user changes it through CycleKind(), which
    // keeps it to the exact kind names compared elsewhere.
    g->Columns(m_kind).setCellAllow(false);
    g->Columns(korCol()).setCellEditLimit(20);
    g->Columns(korCol()).setCellInputMode(ui::InputMode::Korean);
    g->Columns(nameCol()).setCellEditLimit(10);
    g->Columns(nameCol()).setCellInputMode(ui::InputMode::Latin);
    TMoxColumnItem &len = g->Columns(lenCol());
    len.setCellInputMode(ui::InputMode::Latin);
    len.setCellEditType(TEditType::etExtended);
    len.setCellAlignment(TAlignment::taRightJustify);
    len.setCellEditLimit(3);
    len.setCellEditDecimal(0);
    // The lambdas capture this, so the FieldGrid must live as long as the grid can raise events.
    // key, col and row are references: what a handler writes to them goes back to the grid.
    g->OnKeyDown = [this](int &key, Qt::KeyboardModifiers shift) { guarded(m_dialog, [&] { KeyDown(key, shift); }); };
    g->OnKeyPress = [this](QString &key) { guarded(m_dialog, [&] { KeyPress(key); }); };
    g->OnEditExitCell = [this](char key, int &col, int &row) { guarded(m_dialog, [&] { EditExitCell(key, col, row); }); };
    // The grey columns of old names cannot take the current cell, but a
    // click there still means that row: the row commands then act on it.
    g->OnCellMDown = [this](Qt::KeyboardModifiers, int, int, int col, int row) {
        if (col >= 0 && col < m_kind && row >= 1 && row < m_grid->RowCount()) {
            m_grid->setRow(row);
            m_grid->setCol(m_kind);
        }
    };
}

QString FieldGrid::text(int col, int row) const
{
    return m_grid->CellStr(col, row);
}

void FieldGrid::setText(int col, int row, const QString &s)
{
    m_grid->setCellStr(col, row, s);
}

void FieldGrid::setRow(int row, const QString &kind, const QString &korname, const QString &name, int length)
{
    setText(m_kind, row, kind);
    setText(korCol(), row, korname);
    setText(nameCol(), row, name);
    if (length > 0)
        m_grid->setCellFloat(lenCol(), row, length);
    else
        m_grid->setCellBytes(lenCol(), row, std::string());
}

void FieldGrid::clearRow(int row)
{
    for (int c = 0; c <= lenCol(); ++c)
        m_grid->setCellBytes(c, row, std::string());
}

// Takes the old-name columns along, so a field that changes its row keeps its link to the field it
// came from; fields() reads that link from columns 0 and 1.
void FieldGrid::copyRow(int from, int to)
{
    for (int c = 0; c <= lenCol(); ++c)
        m_grid->setCellBytes(c, to, m_grid->CellBytes(c, from));
}

void FieldGrid::swapRows(int a, int b)
{
    for (int c = 0; c <= lenCol(); ++c) {
        const std::string t = m_grid->CellBytes(c, a);
        m_grid->setCellBytes(c, a, m_grid->CellBytes(c, b));
        m_grid->setCellBytes(c, b, t);
    }
}

bool FieldGrid::rowEmpty(int row) const
{
    for (int c = 0; c < lenCol(); ++c)
        if (c != m_kind - 1 && !m_grid->Cells(c, row).trimmed().isEmpty())
            return false;
    return true;
}

void FieldGrid::Add()
{
    const int last = m_grid->RowCount() - 1;
    // One unnamed row at the end is enough, so nothing is added until it has an engine name.
    // Otherwise, with a RowCount of 4, last is 3, the count becomes 5 and the new row is 4.
    if (last >= 1 && text(nameCol(), last).isEmpty())
        return;
    m_grid->setRowCount(last + 2);
    clearRow(last + 1);
    m_grid->setRow(last + 1);
    m_grid->setCol(m_kind);
    m_grid->InvalidateGrid();
}

void FieldGrid::Insert()
{
    const int cur = m_grid->Row();
    if (cur < 1 || text(nameCol(), cur).isEmpty())
        return;
    const int rows = m_grid->RowCount();
    m_grid->setRowCount(rows + 1);
    // Runs from the bottom up so that each row is copied before it is overwritten. With rows 4 and
    // cur 2, row 3 goes to 4, then 2 to 3, and row 2 is cleared for the new field.
    for (int r = rows; r > cur; --r)
        copyRow(r - 1, r);
    clearRow(cur);
    m_grid->InvalidateGrid();
}

void FieldGrid::Delete()
{
    const int cur = m_grid->Row();
    if (cur < 1)
        return;
    if (!rowEmpty(cur) && !ui::question(m_dialog, QStringLiteral("현재 필드를 삭제하시겠습니까?\r\r  %1").arg(rowTitle(cur))))
        return;
    // Rows close up from the top down, the reverse of Insert(), and the last one is cleared before
    // the count shrinks. A sole data row is not taken out of the count, so there is still a row to
    // type in.
    if (dataRows() > 1) {
        for (int r = cur; r < m_grid->RowCount() - 1; ++r)
            copyRow(r + 1, r);
        clearRow(m_grid->RowCount() - 1);
        m_grid->setRowCount(m_grid->RowCount() - 1);
    } else {
        m_grid->ClearRows(1, 0, 2);
    }
    m_grid->InvalidateGrid();
}

// A blank new name falls back to the old one in column 0 or 1, where the grid has them, so the
// delete question can still identify the row.
QString FieldGrid::rowTitle(int row) const
{
    QString kor = text(korCol(), row).trimmed();
    if (kor.isEmpty() && m_kind > 0)
        kor = text(0, row).trimmed();
    QString name = text(nameCol(), row).trimmed();
    if (name.isEmpty() && m_kind > 1)
        name = text(1, row).trimmed();
    const QString title = QStringLiteral("%1번째 필드").arg(row);
    if (kor.isEmpty() && name.isEmpty())
        return title;
    if (kor.isEmpty() || name.isEmpty())
        return QStringLiteral("%1: %2").arg(title, kor.isEmpty() ? name : kor);
    return QStringLiteral("%1: %2 (%3)").arg(title, kor, name);
}

void FieldGrid::ClearAll()
{
    if (!ui::question(m_dialog, QStringLiteral("현재 입력된 필드 정보들을 포기하고\r모두 삭제하시겠습니까?")))
        return;
    m_grid->ClearRows(1, 0, 2);
    m_grid->setRow(1);
    m_grid->InvalidateGrid();
}

void FieldGrid::Up()
{
    const int cur = m_grid->Row();
    if (cur <= 1)
        return;
    // The current row moves with the field, so repeated Ctrl+Up carries the same field further up.
    swapRows(cur, cur - 1);
    m_grid->setRow(cur - 1);
    m_grid->InvalidateGrid();
}

void FieldGrid::Down()
{
    const int cur = m_grid->Row();
    if (cur < 1 || cur >= m_grid->RowCount() - 1)
        return;
    swapRows(cur, cur + 1);
    m_grid->setRow(cur + 1);
    m_grid->InvalidateGrid();
}

// Ignores case, as the duplicate check in checkRows() does. A taken c3 is tried as c3r2, then c3r3
// and so on. The scan includes the current row, so a name already standing there counts as taken.
QString FieldGrid::MakeUniqueFieldName(const QString &name) const
{
    auto taken = [this](const QString &n) {
        for (int r = 1; r < m_grid->RowCount(); ++r)
            if (text(nameCol(), r).compare(n, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    };
    if (!taken(name))
        return name;
    QString candidate;
    for (int n = 2; n <= 101; ++n) {
        candidate = name + QLatin1Char('r') + QString::number(n);
        if (!taken(candidate))
            break;
    }
    return candidate;
}

void FieldGrid::CycleKind()
{
    const int row = m_grid->Row();
    if (row < 1 || (kindChangeAllowed && !kindChangeAllowed(row)))
        return;
    const QString kind = text(m_kind, row);
    // A blank or unknown kind falls through to the single kind, so the first Enter in a new row
    // gives that one.
    const QString next = kind == kindSingle() ? kindMulti() : kind == kindMulti() ? kindMemo() : kindSingle();
    setText(m_kind, row, next);
    // Going back from memo to a text kind keeps the length that stands there, the memo width; 40
    // is filled in only when the cell is blank.
    const bool memo = next == kindMemo();
    if (memo) {
        if (m_grid->CellFloat(lenCol(), row) != kMemoWidth)
            m_grid->setCellFloat(lenCol(), row, kMemoWidth);
    } else if (m_grid->Cells(lenCol(), row).trimmed().isEmpty()) {
        m_grid->setCellFloat(lenCol(), row, 40);
    }
    const QString name = text(nameCol(), row);
    // Recognises generated names by their letter and an ASCII digit after it; isDigit() alone
    // would take digits of other scripts. Such a name follows the kind: in row 3, c3 becomes m3 on
    // the change to memo, or m3r2 if m3 is taken, while city is kept.
    auto numbered = [&name](QChar letter) {
        return name.size() >= 2 && name.at(0).toLower() == letter && name.at(1).isDigit()
            && name.at(1).unicode() < 0x80;
    };
    QString generated;
    if (memo && (name.isEmpty() || numbered(QLatin1Char('c'))))
        generated = QLatin1Char('m') + QString::number(row);
    else if (!memo && (name.isEmpty() || numbered(QLatin1Char('m'))))
        generated = QLatin1Char('c') + QString::number(row);
    if (!generated.isEmpty())
        setText(nameCol(), row, MakeUniqueFieldName(generated));
    m_grid->InvalidateGrid();
}

void FieldGrid::KeyDown(int &key, Qt::KeyboardModifiers shift)
{
    // Ctrl+Down is tested before plain Down, so on the last row it reaches Down(), which does
    // nothing there, instead of adding a row.
    const bool ctrl = shift & Qt::ControlModifier;
    if (key == Qt::Key_Insert && !ctrl)
        Insert();
    else if (key == Qt::Key_Delete && ctrl)
        Delete();
    else if (key == Qt::Key_Up && ctrl)
        Up();
    else if (key == Qt::Key_Down && ctrl)
        Down();
    else if (key == Qt::Key_Down && m_grid->Row() == m_grid->RowCount() - 1)
        Add();
}

static bool isEngineNameChar(QChar c)
{
    return (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
        || (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
}

void FieldGrid::KeyPress(QString &key)
{
    if (m_grid->Col() == m_kind && key == QLatin1String("\r")) {
        CycleKind();
        key.clear();
        return;
    }
    // The engine name holds ASCII letters and digits only: anything else
    // is refused as it is typed (or committed by the input method), and
    // the reason is shown at the cell instead of the text vanishing later.
    if (m_grid->Col() == nameCol() && !key.isEmpty() && key.at(0).unicode() >= 32 && key.at(0).unicode() != 127
        && !isEngineNameChar(key.at(0))) {
        // Codes below 32 and code 127 do not get here, so control keys such as Backspace and Enter
        // keep working in this column.
        key.clear();
        QApplication::beep();
        const QRect cell = m_grid->CellRect(nameCol(), m_grid->Row());
        QToolTip::showText(m_grid->viewport()->mapToGlobal(cell.bottomLeft()), kEngineNameRule, m_grid->viewport());
    }
}

void FieldGrid::EditExitCell(char key, int &col, int &row)
{
    // Enter on a name or a length goes on to the next cell of the row, and
    // from the length to the kind of the next row (a new row after the last
    // one once it has a name), so that a field list is typed in one go.
    if (key != '\r' || col < korCol() || row < 1)
        return;
    // col and row go back to the grid as the next cell. With m_kind 2, Enter leads from column 3
    // to 4 to 5, then to column 2 of the next row.
    if (col < lenCol()) {
        ++col;
        return;
    }
    if (row < m_grid->RowCount() - 1) {
        ++row;
        col = m_kind;
        return;
    }
    if (text(nameCol(), row).isEmpty())
        return;
    Add();
    row = m_grid->RowCount() - 1;
    col = m_kind;
}

// The order matters: texts are cleaned first because later steps test for blanks and compare
// names, and empty rows go next so that they are not reported as blank cells. The cleaning stays
// in the grid even when a later check fails.
QString FieldGrid::checkRows(int *focusRow, int *focusCol)
{
    *focusRow = *focusCol = -1;
    TMoxGrid *g = m_grid;
    auto fail = [&](const char16_t *msg, int row, int col) {
        *focusRow = row;
        *focusCol = col;
        return QString::fromUtf16(msg);
    };
    // A valid list needs a memo field and a single field, and a row has one kind, so fewer than
    // two rows can never pass.
    if (dataRows() < 2)
        return fail(u"필드 형식을 입력하십시오.", -1, -1);

    // Clean the texts.
    for (int r = 1; r < g->RowCount(); ++r) {
        for (int c = 0; c < lenCol(); ++c) {
            const QString t = g->CellStr(c, r);
            if (t != t.trimmed())
                setText(c, r, t.trimmed());
        }
        const QString name = text(nameCol(), r);
        // A name with Hangul or other letters the table cannot hold is not
        // cut down to what is left of it: it is shown with the reason.
        for (QChar ch : name)
            if (ch.unicode() >= 0x80)
                return fail(kEngineNameRuleW, r, nameCol());
        // Characters beyond ASCII are already refused, so this drops punctuation and inner blanks:
        // ab_1 becomes ab1. A name left empty is caught below, as an empty row or a blank cell.
        QString clean;
        for (QChar ch : name)
            if (ch.unicode() < 0x80 && ch.isLetterOrNumber())
                clean += ch;
        if (clean != name)
            setText(nameCol(), r, clean);
    }
    // Drop empty rows, keeping at least one.
    for (bool again = true; again && dataRows() > 1;) {
        // Row numbers shift after a removal, so the scan starts over each time. Length and old
        // names do not count here: a row holding nothing else is dropped.
        again = false;
        for (int r = 1; r < g->RowCount(); ++r) {
            if (text(m_kind, r).isEmpty() && text(korCol(), r).isEmpty() && text(nameCol(), r).isEmpty()) {
                for (int k = r; k < g->RowCount() - 1; ++k)
                    copyRow(k + 1, k);
                clearRow(g->RowCount() - 1);
                g->setRowCount(g->RowCount() - 1);
                again = true;
                break;
            }
        }
    }
    g->InvalidateGrid();

    bool hasMemo = false, hasSingle = false;
    for (int r = 1; r < g->RowCount(); ++r) {
        hasMemo = hasMemo || text(m_kind, r) == kindMemo();
        hasSingle = hasSingle || text(m_kind, r) == kindSingle();
    }
    if (!hasMemo)
        return fail(u"메모형 필드가 1개이상 있어야 합니다.", -1, -1);
    if (!hasSingle)
        return fail(u"일반형 필드가 1개이상 있어야 합니다.", -1, -1);
    // Done before the length check, so a memo row with a blank length passes it with the fixed
    // width.
    for (int r = 1; r < g->RowCount(); ++r)
        if (text(m_kind, r) == kindMemo())
            g->setCellFloat(lenCol(), r, kMemoWidth);

    for (int r = 1; r < g->RowCount(); ++r) {
        if (text(m_kind, r).isEmpty())
            return fail(u"빈칸이 있습니다. 알맞은 필드형을 지정하십시오.", r, m_kind);
        if (text(korCol(), r).isEmpty())
            return fail(u"빈칸이 있습니다. 알맞은 한글필드명을 입력하십시오.", r, korCol());
        if (text(nameCol(), r).isEmpty())
            return fail(u"빈칸이 있습니다. 알맞은 영문필드명을 입력하십시오.", r, nameCol());
    }
    // A length is whole bytes from 1 to 254. An empty one or zero is a
    // blank; one outside the range is refused at its cell rather than
    // quietly changed, since a changed width decides what text is kept.
    for (int r = 1; r < g->RowCount(); ++r) {
        // The fraction is cut before the test, as fields() does when it reads the width: 0.5
        // counts as blank, 254.9 passes as 254 and 300 is refused.
        if (g->Cells(lenCol(), r).trimmed().isEmpty() || std::trunc(g->CellFloat(lenCol(), r)) == 0)
            return fail(u"빈칸이 있습니다. 알맞은 길이를 입력하십시오.", r, lenCol());
        const double len = std::trunc(g->CellFloat(lenCol(), r));
        if (len < 1 || len > kMaxTextWidth)
            return fail(u"길이는 1부터 254까지의 수로 입력하십시오.", r, lenCol());
    }

    for (int r = 1; r < g->RowCount(); ++r) {
        const QString n = text(nameCol(), r);
        // at(0) needs a non-empty name, which the blank check above has ensured. Digits may only
        // follow a letter: 1city is refused, city1 passes.
        const QChar c0 = n.at(0);
        if (!((c0 >= QLatin1Char('A') && c0 <= QLatin1Char('Z')) || (c0 >= QLatin1Char('a') && c0 <= QLatin1Char('z'))))
            return fail(u"영문필드명의 첫글자는 반드시 영문자이어야 합니다.", r, nameCol());
    }
    for (int r = 1; r < g->RowCount(); ++r)
        for (int k = r + 1; k < g->RowCount(); ++k)
            if (text(nameCol(), r).compare(text(nameCol(), k), Qt::CaseInsensitive) == 0)
                return fail(u"필드명이 중복되었습니다.", k, nameCol());
    // Korean names are compared in the CP949 form that fields() hands out, since that is what gets
    // stored, and again without regard to case.
    for (int r = 1; r < g->RowCount(); ++r)
        for (int k = r + 1; k < g->RowCount(); ++k)
            if (codec::compareBytesIgnoreCase(codec::toCp949(text(korCol(), r)), codec::toCp949(text(korCol(), k))) == 0)
                return fail(u"필드명이 중복되었습니다.", k, korCol());

    // The table format holds records of at most 65,535 bytes (the deletion
    // flag included); a longer structure could not be written at all.
    qint64 record = 0;
    // The sum leaves out the deletion flag, which the + 1 below adds: widths 20 and 40 with one
    // memo of 10 give 70, tested as 71. The message therefore names the limit less one.
    for (const GridField &f : fields())
        record += f.engineWidth();
    if (record + 1 > kMaxRecordLength)
        return QStringLiteral("한 자료의 길이가 너무 깁니다. (%1 바이트)\r필드의 길이를 줄이거나 필드 수를 줄이십시오.\r"
                              "(한 자료는 최대 %2 바이트까지 저장할 수 있습니다.)")
            .arg(QLocale(QLocale::English).toString(record), QLocale(QLocale::English).toString(kMaxRecordLength - 1));
    return QString();
}

bool FieldGrid::Check()
{
    int row = -1, col = -1;
    const QString msg = checkRows(&row, &col);
    if (msg.isEmpty())
        return true;
    ui::information(m_dialog, msg);
    if (row >= 1 && col >= 0 && row < m_grid->RowCount()) {
        m_grid->setRow(row);
        m_grid->setCol(col);
        m_grid->setFocus();
    }
    return false;
}

// Reads the cells as they are, so it belongs after the cleaning and checks: by then names are
// plain ASCII, which toLatin1() keeps unchanged, and lengths are in range.
QList<GridField> FieldGrid::fields() const
{
    QList<GridField> out;
    for (int r = 1; r < m_grid->RowCount(); ++r) {
        GridField f;
        f.kind = text(m_kind, r);
        f.korname = codec::toCp949(text(korCol(), r));
        f.name = text(nameCol(), r).toLatin1();
        f.width = int(std::trunc(m_grid->CellFloat(lenCol(), r)));
        if (m_kind >= 2) {
            f.oldKorname = codec::toCp949(text(0, r));
            f.oldName = text(1, r).toLatin1();
        }
        out.append(f);
    }
    return out;
}

void guarded(QWidget *parent, const std::function<void()> &handler)
{
    try {
        handler();
    } catch (const std::exception &e) {
        ui::information(parent, exceptionText(e));
    }
}

QPixmap checkMarkPixmap()
{
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(QColor(0, 140, 0), 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    QPainterPath path;
    path.moveTo(3, 8.5);
    path.lineTo(6.5, 12);
    path.lineTo(13, 4);
    p.drawPath(path);
    return pm;
}

QByteArray cleanedDescription(const QString &typed)
{
    return cleanDescription(codec::toCp949(typed));
}

bool isForbiddenInDescription(QChar c)
{
    return QStringLiteral("\"*/:;<>?\\|").contains(c);
}

void refuseForbiddenCharacters(TEnterEdit *edit)
{
    auto tell = [edit] {
        QApplication::beep();
        QToolTip::showText(edit->mapToGlobal(QPoint(0, edit->height())),
                           QStringLiteral("입력불가능한 문자들:  \\ / : ; * ? < > | \""), edit);
    };
    edit->OnKeyPress = [tell](TEnterEdit *, QChar &ch) {
        if (isForbiddenInDescription(ch)) {
            ch = QChar();
            tell();
        }
    };
    // Pasted text (and text an input method commits) does not pass the key
    // filter: the characters are taken out again, the caret kept in place.
    QObject::connect(edit, &QLineEdit::textEdited, edit, [edit, tell](const QString &t) {
        QString clean;
        // Each removed character left of the caret moves it back by one: a:b?c with the caret at 5
        // becomes abc with the caret at 3.
        int pos = edit->cursorPosition();
        for (int i = 0; i < t.size(); ++i) {
            if (isForbiddenInDescription(t.at(i))) {
                if (i < edit->cursorPosition())
                    --pos;
                continue;
            }
            clean += t.at(i);
        }
        if (clean == t)
            return;
        // setText() does not emit textEdited, so this handler is not entered again. It does move
        // the caret to the end, hence the explicit position.
        edit->setText(clean);
        edit->setCursorPosition(qMax(0, pos));
        tell();
    });
}

bool mayWritePointerFile(QWidget *parent, const QString &folder, const QByteArray &description,
                         const QString &memoFileName)
{
    const QString existing = findPointerFile(folder, description);
    if (existing.isEmpty())
        return true;
    const PointerTarget t = readPointerFile(existing);
    // A pointer file that cannot be read, or that already names this memo file, needs no question.
    // Only the file name is compared, without folder or case.
    if (!t.ok || QFileInfo(t.memoPath).fileName().compare(memoFileName, Qt::CaseInsensitive) == 0)
        return true;
    return ui::question(parent,
                        QStringLiteral("같은 설명(%1)의 설명 파일이 이미 있으며,\r다른 파일(%2)을 가리키고 있습니다.\r\r"
                                       "이 설명 파일을 새 파일을 가리키도록 바꾸겠습니까?")
                            .arg(codec::fromCp949(description), QFileInfo(t.memoPath).fileName()),
                        QString(), false);
}

} // namespace cardfile::structure
