#pragma once
// The field-definition grid shared by the new-file wizard and the
// restructure dialog: four columns (kind, Korean name, engine name, length)
// that start at kindCol, optionally preceded by read-only columns (the old
// names of the restructure dialog). It runs the row commands, the kind
// cycle with its automatic engine names and the checks before a structure
// is used.

#include <QByteArray>
#include <QList>
#include <QPixmap>
#include <QString>

#include <functional>

class QWidget;
class TEnterEdit;
class TMoxGrid;

namespace cardfile::structure {

// One data row of the grid, as the checks left it.
struct GridField {
    QString kind;        // "일반형", "일반형M", "메모형" (anything else makes a memo field)
    QByteArray korname;  // CP949
    QByteArray name;     // engine name
    int width = 0;       // whole part of the length
    QByteArray oldName;  // restructure: the field's engine name in the open table
    QByteArray oldKorname;

    char engineType() const;  // 'C' for the two text kinds, else 'M'
    int engineWidth() const;  // text: width; memo: 10
    bool multiLine() const;
};

class FieldGrid
{
public:
    // The dialog is the parent of the questions and messages.
    FieldGrid(TMoxGrid *grid, QWidget *dialog, int kindCol);

    TMoxGrid *grid() const { return m_grid; }
    int kindCol() const { return m_kind; }
    int korCol() const { return m_kind + 1; }
    int nameCol() const { return m_kind + 2; }
    int lenCol() const { return m_kind + 3; }
    int dataRows() const;

    // Sets up the grid's look and the rules of the four columns (titles are
    // the caller's). Columns before kindCol are read-only texts.
    void setup();

    // Whether Enter in the kind column may change the kind of a row (the
    // restructure dialog allows it only in added rows). Default: always.
    std::function<bool(int row)> kindChangeAllowed;

    // Row commands (the focus follows as a user expects).
    void Add();
    void Insert();
    void Delete();
    void ClearAll();
    void Up();
    void Down();
    // Enter in the kind column: next kind, default length, automatic name.
    void CycleKind();
    QString MakeUniqueFieldName(const QString &name) const;

    // Key handlers to be hooked to the grid's OnKeyDown and OnKeyPress:
    // the row commands, the kind cycle, and the engine-name column taking
    // ASCII letters and digits only.
    void KeyDown(int &key, Qt::KeyboardModifiers shift);
    void KeyPress(QString &key);
    // The grid's OnEditExitCell: Enter that closed the editor moves on to
    // the next cell (from the length to the next row's kind).
    void EditExitCell(char key, int &col, int &row);
    // "3번째 필드: 주소 (CITY)": how the questions name a row.
    QString rowTitle(int row) const;

    // Fills a row from texts (lengths <= 0 leave the length empty).
    void setRow(int row, const QString &kind, const QString &korname, const QString &name, int length);

    // Cleans the rows (trims texts, strips engine names to letters and
    // digits, drops empty rows, memo lengths 10, lengths over 254 to 254)
    // and checks them; on the first failure shows its message, focuses the
    // offending cell and returns false.
    bool Check();
    // The message of the failing check, or empty when the rows pass; sets
    // *row and *col to the cell to focus (-1 when none). Used by Check().
    QString checkRows(int *row, int *col);

    QList<GridField> fields() const;

private:
    void clearRow(int row);
    void copyRow(int from, int to);
    void swapRows(int a, int b);
    bool rowEmpty(int row) const;
    QString text(int col, int row) const;
    void setText(int col, int row, const QString &s);

    TMoxGrid *m_grid;
    QWidget *m_dialog;
    int m_kind;
};

// Runs a window handler so that no exception crosses Qt's event loop: an
// engine or file error ends the handler with a Korean message.
void guarded(QWidget *parent, const std::function<void()> &handler);

// Kind names.
QString kindSingle();
QString kindMulti();
QString kindMemo();

// The green tick shown beside a finished stage.
QPixmap checkMarkPixmap();

// The description typed by the user made fit to store (CP949, cleaned).
QByteArray cleanedDescription(const QString &typed);

// The characters that may not stand in a description (it names the pointer
// file): " * / : ; < > ? \ |.
bool isForbiddenInDescription(QChar c);
// Makes a description edit refuse those characters as they are typed or
// pasted, with a beep and the reason shown at the edit.
void refuseForbiddenCharacters(TEnterEdit *edit);

// Asks before a pointer file of the same description that points at
// another existing card file is overwritten. True when it may be written.
bool mayWritePointerFile(QWidget *parent, const QString &folder, const QByteArray &description,
                         const QString &memoFileName);

} // namespace cardfile::structure
