#pragma once
// TLineDraw draws boxes and tables into a text editor with the keyboard.
//
// The text is seen as a grid of cells two CP949 bytes wide: a cell's column
// is its byte offset in its line (a paragraph of the editor), a Korean or box
// character fills one cell. Alt with an arrow key draws a thin line from the
// caret, Ctrl+Alt or Alt+Shift (where the desktop leaves them to us) a thick
// one; where lines meet the junction character that joins the neighbouring
// arms is chosen. Once drawing has begun the arrow keys go on drawing without
// Alt in the same pen, Shift with an arrow takes the thick pen, Alt with an
// arrow the thin one again; the space bar steps through drawing, erasing,
// moving and stamping a pattern, and any other key ends it and goes on to the
// editor as usual.
//
// It watches the editor's keys through an event filter and reports them to
// its owner through OnKeyDown, OnKeyUp and OnKeyPress, after its own handling,
// with the editor as sender: what a handler leaves in the key or character is
// what the editor receives (0 or a null character: nothing). Writes change only
// the characters of the cells they touch, so the formatting of the rest of
// the line stays, and a write that would remove a picture or an object (or
// any character the code page cannot hold) is left out.

#include <QByteArray>
#include <QEvent>
#include <QObject>
#include <QPointer>

class QKeyEvent;
#include <QTextEdit>
class QWidget;

#include <functional>

class TLineDraw : public QObject
{
    Q_OBJECT
public:
    enum DrawMode : int {
        NotDrawing = 0,
        Draw = 1,
        Erase = 2,
        Move = 3,
        Pattern = 4,
    };

    explicit TLineDraw(QObject *owner = nullptr);
    ~TLineDraw() override;

    // The editor whose keys are watched; setting it releases the previous one.
    void setMemo(QTextEdit *memo);
    QTextEdit *memo() const { return m_memo; }

    int RightMargin = 80;                         // the column up to which End draws
    QByteArray LineDrawPattern = "\xA1\xD9\xA1\xDA\xA1\xD9\xA1\xDA"; // "☆★☆★" in CP949

    int drawMode() const { return m_mode; }
    void setDrawMode(int mode);
    int penWeight() const { return m_pen; }

    // The caret as (byte column, line).
    int caretColumn() const;
    int caretLine() const;

    // Events. OnKeyDown: every key press after the component's handling (the
    // key is 0 when the drawing took it), except the Alt and Ctrl keys
    // themselves while Alt is held or drawing is on. OnKeyPress: every key
    // that types a character, after OnKeyDown. OnKeyUp: every key release.
    // OnDrawModeChange: after every change of the draw mode.
    std::function<void(QTextEdit *sender, int &key, Qt::KeyboardModifiers shift)> OnKeyDown;
    std::function<void(QTextEdit *sender, int &key, Qt::KeyboardModifiers shift)> OnKeyUp;
    std::function<void(QTextEdit *sender, QChar &key)> OnKeyPress;
    std::function<void(TLineDraw *sender)> OnDrawModeChange;
    int About = 0; // kept with the form; no effect

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class Lines;
    class CaretShape;

    bool keyPress(QKeyEvent *e);
    bool keyDownEvents(QKeyEvent *e);
    bool keyUpEvent(QKeyEvent *e);
    void deliver(QEvent::Type type, int key, Qt::KeyboardModifiers mods, const QString &text);
    bool isMovement(int key) const;
    void runStep(int key);
    void endDrawing(int key);

    // The grid of cells.
    QByteArray line(int n) const;
    int lineCount() const;
    void writeCell(int column, int line, const QByteArray &piece);
    int junction(int column, int line, int presetSide, bool write);
    void stroke(int dx, int dy);
    void moveToColumn(int column);
    void moveToLine(int line);
    void placeCaret(int line, int column);
    void showCaret();
    QByteArray nextPatternPiece();

    QPointer<QTextEdit> m_memo;
    Lines *m_lines = nullptr;
    QPointer<QWidget> m_caret; // a CaretShape on the editor's page
    int m_mode = NotDrawing;
    int m_pen = 1;
    int m_normalCaretWidth = 1;
    bool m_delivering = false; // a key an event handler changed is on its way to the editor
};
