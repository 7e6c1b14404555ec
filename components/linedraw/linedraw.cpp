/*
 * Turns key presses in a QTextEdit into box lines. The event filter hands each key to the drawing
 * first, which sets mode and pen and runs strokes, and then to the owner's handlers. A stroke
 * works out cells from their neighbours' arms and writes them through Lines, which shows
 * paragraphs as CP949 bytes and edits only what differs. The editor's text cursor is the only
 * record of where the drawing stands, so steps read it again after each move. setMemo has to
 * attach an editor before anything can be drawn.
 */
#include "components/linedraw/linedraw.h"

#include "components/linedraw/boxchars.h"
#include "platform/codec.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

namespace {

// Sides of a cell, for the arm set in advance of a junction.
enum Side { NoSide, Left, Right, Up, Down };

// The pattern last stamped and the piece that comes next: one for the whole
// program, so the stars go on alternating from stroke to stroke.
QByteArray g_lastPattern;
// One-based byte position of the piece last handed out; -1 makes the next piece the first one,
// since each call adds 2.
int g_patternIndex = -1;

bool isBlank(char c) { return c == ' '; }

// The byte offsets in `bytes` where a character begins.
bool beginsCharacter(const QByteArray &bytes, int column)
{
    // The walk has to start at the beginning of the line, because a trail byte can have the same
    // value as a lead byte. With two box characters, columns 0, 2 and 4 are beginnings, 1 and 3
    // are not, and a column past the end is none either.
    int i = 0;
    while (i < column && i < bytes.size())
        i += (uchar(bytes[i]) >= 0x80) ? 2 : 1;
    return i == column;
}

} // namespace

// ---- The editor's paragraphs as lines of CP949 bytes -----------------------------
//
// A character the code page cannot hold (a picture, an object, a rare
// symbol) reads as the two bytes FE FE: it fills one cell, has no arms, and
// a write that would change it is refused.
class TLineDraw::Lines
{
public:
    explicit Lines(QTextEdit *edit) : m_edit(edit) {}

    QTextDocument *doc() const { return m_edit->document(); }

    int count() const { return doc()->blockCount(); }

    QByteArray bytes(int n) const
    {
        // A line number outside the document reads as empty, just like an empty paragraph.
        const QTextBlock block = doc()->findBlockByNumber(n);
        return block.isValid() ? encode(block.text()) : QByteArray();
    }

    // Replaces line n by `bytes`, changing only the characters that differ.
    // False (and nothing changed) when that would remove a character the
    // code page cannot hold.
    bool set(int n, const QByteArray &now)
    {
        const QTextBlock block = doc()->findBlockByNumber(n);
        if (!block.isValid())
            return false;
        const QString text = block.text();
        const QByteArray old = encode(text);
        // Equal bytes leave the document alone, so no undo step arises and the formatting is not
        // touched.
        if (old == now)
            return true;
        // The changed byte range, widened to whole characters of both texts.
        int p = 0;
        const int shortest = int(qMin(old.size(), now.size()));
        while (p < shortest && old[p] == now[p])
            ++p;
        // Two different box characters share the lead byte 0xA6, so the comparison can stop in the
        // middle of one. Stepping back to a place where both texts begin a character keeps the
        // pair together.
        while (p > 0 && !(beginsCharacter(old, p) && beginsCharacter(now, p)))
            --p;
        int s = 0;
        // The limit shortest - p keeps the common end from overlapping the common start. For "aa"
        // becoming "aaa", p is 2 and s stays 0, so one "a" is inserted at the end.
        while (s < shortest - p && old[old.size() - 1 - s] == now[now.size() - 1 - s])
            ++s;
        // The same widening from the right: two characters may differ in the lead byte and agree
        // in the trail byte.
        while (s > 0 && !(beginsCharacter(old, int(old.size()) - s) && beginsCharacter(now, int(now.size()) - s)))
            --s;
        const int from = int(codec::charPositionOf(text, p));
        const int to = int(codec::charPositionOf(text, old.size() - s));
        // This check must come before the edit, since a refused write has to leave the paragraph
        // as it was.
        for (int i = from; i < to; ++i) {
            if (!codec::canEncode(text.at(i)))
                return false;
        }
        QTextCursor cursor(block);
        cursor.setPosition(block.position() + from);
        cursor.setPosition(block.position() + to, QTextCursor::KeepAnchor);
        // insertText replaces the selected range. An empty selection makes this a plain insertion,
        // and an empty replacement a plain deletion.
        cursor.insertText(codec::fromCp949(now.mid(p, now.size() - s - p)));
        return true;
    }

    void append(const QByteArray &bytes)
    {
        QTextCursor cursor(doc());
        cursor.movePosition(QTextCursor::End);
        cursor.insertBlock();
        cursor.insertText(codec::fromCp949(bytes));
    }

    int caretLine() const { return m_edit->textCursor().block().blockNumber(); }

    int caretColumn() const
    {
        const QTextCursor c = m_edit->textCursor();
        const QTextBlock block = c.block();
        // The column is the encoded length of the text before the caret, so after one ASCII letter
        // and one box character it is 3.
        return int(encode(block.text().left(c.position() - block.position())).size());
    }

    void placeCaret(int n, int column)
    {
        const QTextBlock block = doc()->findBlockByNumber(n);
        if (!block.isValid())
            return;
        const QString text = block.text();
        // A column beyond the end puts the caret at the end of the line; callers that need the
        // exact column pad the line first, as moveToColumn does.
        const int at = int(qMin<qsizetype>(codec::charPositionOf(text, column), text.size()));
        QTextCursor c = m_edit->textCursor();
        c.setPosition(block.position() + at);
        m_edit->setTextCursor(c);
    }

    // The paragraph at the top left corner of the page, which need not be the one with the caret.
    int firstVisibleLine() const { return m_edit->cursorForPosition(QPoint(0, 0)).block().blockNumber(); }

    int visibleLineCount() const
    {
        // An estimate from the editor's font height: a page 300 pixels high with lines of 16 gives
        // 18. Larger text or spacing inside the document is not counted.
        const int height = QFontMetrics(m_edit->font()).height();
        return height > 0 ? m_edit->viewport()->height() / height : 0;
    }

private:
    static QByteArray encode(const QString &text)
    {
        QByteArray out;
        out.reserve(text.size() * 2);
        for (const QChar ch : text) {
            if (ch.unicode() < 0x80) {
                out.append(char(ch.unicode()));
                continue;
            }
            if (ch.isLowSurrogate())
                continue; // counted with its first half
            bool ok = true;
            const QByteArray b = codec::toCp949(QString(ch), &ok);
            out.append(ok && !b.isEmpty() ? b : QByteArray("\xFE\xFE", 2));
        }
        return out;
    }

    QTextEdit *m_edit;
};

// ---- The caret of the drawing modes --------------------------------------------
//
// Drawn over the editor's page one cell wide; the editor's own caret is made
// invisible while it shows.
class TLineDraw::CaretShape : public QWidget
{
public:
    // Being a child of the viewport, the shape uses the same coordinates as cursorRect() and is
    // destroyed together with the editor.
    CaretShape(QTextEdit *edit) : QWidget(edit->viewport()), m_edit(edit)
    {
        // Clicks on the shape must go through to the text below it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }

    // Hides the show() of QWidget, which is why the base version is called by its full name below.
    // It measures the caret again each time, so it also serves to move the shape after the caret
    // or the page has moved.
    void show(int mode)
    {
        m_mode = mode;
        if (mode == NotDrawing) {
            hide();
            return;
        }
        const QFontMetrics fm(m_edit->currentFont());
        const QString cell = QString(QChar(0x2501)); // the width and height of one cell
        const QRect at = m_edit->cursorRect();
        setGeometry(at.left(), at.top(), qMax(2, fm.horizontalAdvance(cell)), qMax(at.height(), fm.height()));
        QWidget::show();
        raise();
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const int w = width(), h = height();
        switch (m_mode) {
        case Draw:
            // XOR with white inverts each colour channel of what is already there: 0x00 becomes
            // 0xFF and the reverse.
            p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
            p.fillRect(rect(), Qt::white);
            break;
        case Erase:
            p.setPen(Qt::black);
            p.drawEllipse(QRect(QPoint(1, 1), QPoint(w - 2, h - 2)));
            p.drawLine(3, 3, w - 3, h - 3);
            break;
        case Move:
            p.setPen(Qt::black);
            p.drawRect(QRect(QPoint(1, 1), QPoint(w - 2, h - 2)));
            p.setFont(m_edit->currentFont());
            p.drawText(rect(), Qt::AlignCenter, QString(QChar(0x25CE)));
            break;
        case Pattern:
            // QRect counts both corner points as inside, so with a width of 16 the block fills
            // pixels 1 to 14 and leaves one free on each side.
            p.fillRect(QRect(QPoint(1, 1), QPoint(w - 2, h - 2)), Qt::black);
            break;
        default:
            break;
        }
    }

private:
    QTextEdit *m_edit;
    int m_mode = NotDrawing;
};

// ---- The component -------------------------------------------------------------

TLineDraw::TLineDraw(QObject *owner) : QObject(owner) {}

TLineDraw::~TLineDraw()
{
    // The editor may be on its way out already (this may be its child):
    // only its event filter is taken back.
    if (m_memo)
        m_memo->removeEventFilter(this);
    delete m_lines;
}

void TLineDraw::setMemo(QTextEdit *memo)
{
    // m_memo is a QPointer, so an editor destroyed in the meantime reads as null here and is
    // skipped; its caret shape went with it as a child of its viewport.
    if (m_memo) {
        m_memo->removeEventFilter(this);
        m_memo->setCursorWidth(m_normalCaretWidth);
        delete m_caret.data();
    }
    delete m_lines;
    m_lines = nullptr;
    m_caret = nullptr;
    // Set directly and not through setDrawMode, so changing the editor does not run
    // OnDrawModeChange.
    m_mode = NotDrawing;
    m_memo = memo;
    if (!memo)
        return;
    m_lines = new Lines(memo);
    m_caret = new CaretShape(memo);
    // Has to be read while the editor shows its own caret. When the same editor is attached again,
    // the width was restored above, so the 0 used while drawing is not taken for the normal one.
    m_normalCaretWidth = memo->cursorWidth();
    memo->installEventFilter(this);
    // Scrolling moves the text without moving the text cursor, so both scroll bars are followed as
    // well as cursorPositionChanged. The caret shape is the context of the connections, so
    // deleting it in the next setMemo ends them.
    auto follow = [this] {
        if (m_mode != NotDrawing)
            showCaret();
    };
    connect(memo, &QTextEdit::cursorPositionChanged, m_caret.data(), follow);
    connect(memo->verticalScrollBar(), &QScrollBar::valueChanged, m_caret.data(), follow);
    connect(memo->horizontalScrollBar(), &QScrollBar::valueChanged, m_caret.data(), follow);
}

void TLineDraw::setDrawMode(int mode)
{
    // Values outside the enum, such as 5 or -1, mean Draw.
    if (mode > Pattern || mode < NotDrawing)
        mode = Draw;
    if (mode == m_mode)
        return;
    m_mode = mode;
    if (m_memo) {
        // Width 0 makes the editor's own caret invisible while the shape stands in for it.
        m_memo->setCursorWidth(mode == NotDrawing ? m_normalCaretWidth : 0);
        showCaret();
    }
    if (OnDrawModeChange)
        OnDrawModeChange(this);
}

void TLineDraw::showCaret()
{
    if (m_caret)
        static_cast<CaretShape *>(m_caret.data())->show(m_mode);
}

int TLineDraw::caretColumn() const
{
    return m_lines ? m_lines->caretColumn() : 0;
}

int TLineDraw::caretLine() const
{
    return m_lines ? m_lines->caretLine() : 0;
}

bool TLineDraw::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_memo)
        return false;
    // Qt sends this event before it looks for a shortcut; accepting it makes the key arrive as an
    // ordinary key press. Nothing is drawn yet at this point.
    if (event->type() == QEvent::ShortcutOverride) {
        // Keys the drawing takes must reach it rather than a shortcut.
        auto *e = static_cast<QKeyEvent *>(event);
        const bool alt = e->modifiers() & Qt::AltModifier;
        if (!m_memo->isReadOnly() && (alt || m_mode != NotDrawing)
            && (isMovement(e->key()) || e->key() == Qt::Key_Space || e->key() == Qt::Key_D)) {
            e->accept();
            return true;
        }
        return false;
    }
    // A replacement key sent by deliver passes through this same filter. Without this test it
    // would be drawn with and reported to the handlers a second time.
    if (m_delivering)
        return false;
    if (event->type() == QEvent::KeyPress)
        return keyDownEvents(static_cast<QKeyEvent *>(event));
    if (event->type() == QEvent::KeyRelease)
        return keyUpEvent(static_cast<QKeyEvent *>(event));
    // Only the shape goes; the mode stays, so drawing continues when the focus returns.
    if (event->type() == QEvent::FocusOut && m_caret)
        m_caret->hide();
    if (event->type() == QEvent::FocusIn && m_mode != NotDrawing)
        showCaret();
    return false;
}

// The drawing's own handling, then the owner's events; the key and the
// character the handlers leave are what the editor gets.
bool TLineDraw::keyDownEvents(QKeyEvent *e)
{
    const int key = e->key();
    const Qt::KeyboardModifiers mods = e->modifiers();
    // Alt itself is always held when it is pressed; Ctrl is quiet only
    // while it belongs to a drawing key.
    const bool quietModifier = key == Qt::Key_Alt || key == Qt::Key_AltGr
        || (key == Qt::Key_Control && ((mods & Qt::AltModifier) || m_mode != NotDrawing));
    // Handlers of the owner run during this method and may destroy the editor. This copy then
    // turns null, and it is tested after each of them.
    const QPointer<QTextEdit> memo = m_memo;
    const bool taken = keyPress(e);
    if (!memo)
        return taken;
    int left = taken ? 0 : key;
    if (!quietModifier && OnKeyDown)
        OnKeyDown(memo, left, mods);
    const QString text = e->text();
    // The character is offered only if OnKeyDown left the key as it was; otherwise OnKeyPress
    // starts from a null character.
    QChar ch = left == key && !text.isEmpty() ? text.at(0) : QChar();
    const QChar typed = ch;
    if (!text.isEmpty() && OnKeyPress && memo)
        OnKeyPress(memo, ch);
    if (!memo)
        return true;
    // Nothing was taken or changed, so the original event goes on to the editor.
    if (!taken && left == key && ch == typed)
        return false;
    if (left != 0 || !ch.isNull()) {
        // A handler replaced the key or the character: the editor gets the
        // replacement instead.
        QString newText;
        if (!ch.isNull())
            newText = QString(ch);
        else if (left != key && left >= 0x20 && left < 0x7F)
            newText = (mods & Qt::ShiftModifier) ? QString(QChar(left)) : QString(QChar(left)).toLower();
        deliver(QEvent::KeyPress, left != 0 ? left : key, mods, newText);
    }
    return true;
}

bool TLineDraw::keyUpEvent(QKeyEvent *e)
{
    if (!OnKeyUp)
        return false;
    const int key = e->key();
    int left = key;
    OnKeyUp(m_memo, left, e->modifiers());
    if (left == key)
        return false;
    // A key set to 0 swallows the release; any other change sends the new key in its place. The
    // editor is tested again because the handler may have destroyed it.
    if (left != 0 && m_memo)
        deliver(QEvent::KeyRelease, left, e->modifiers(), QString());
    return true;
}

void TLineDraw::deliver(QEvent::Type type, int key, Qt::KeyboardModifiers mods, const QString &text)
{
    if (!m_memo)
        return;
    QKeyEvent replacement(type, key, mods, text);
    m_delivering = true;
    // sendEvent returns only after the editor has handled the key, so the event can live on the
    // stack and the flag covers the whole delivery.
    QCoreApplication::sendEvent(m_memo, &replacement);
    m_delivering = false;
}

bool TLineDraw::isMovement(int key) const
{
    switch (key) {
    case Qt::Key_Left: case Qt::Key_Right: case Qt::Key_Up: case Qt::Key_Down:
    case Qt::Key_Home: case Qt::Key_End: case Qt::Key_PageUp: case Qt::Key_PageDown:
        return true;
    default:
        return false;
    }
}

// Returns true when the drawing used the key up. On false the key still goes to the editor,
// possibly after the mode has changed here.
bool TLineDraw::keyPress(QKeyEvent *e)
{
    const int key = e->key();
    const Qt::KeyboardModifiers mods = e->modifiers();
    const bool alt = mods & Qt::AltModifier;
    if (m_memo->isReadOnly()) {
        setDrawMode(NotDrawing);
        return false;
    }
    if (!alt && m_mode == NotDrawing)
        return false;
    // The modifier keys themselves go on to the editor untouched.
    if (key == Qt::Key_Alt || key == Qt::Key_Control || key == Qt::Key_Shift || key == Qt::Key_Meta
        || key == Qt::Key_AltGr)
        return false;
    if (alt) {
        // Alt with a key that does not draw, such as F, also enters Draw here and leaves it
        // through endDrawing, so from NotDrawing the owner is told of both changes.
        m_pen = (mods & (Qt::ControlModifier | Qt::ShiftModifier)) ? 2 : 1;
        setDrawMode(Draw);
    } else if (m_mode == NotDrawing) {
        setDrawMode(Draw);
    } else if ((mods & Qt::ShiftModifier) && isMovement(key)) {
        // Desktops often keep Ctrl+Alt and Alt+Shift with the arrows for
        // themselves: once drawing, Shift with an arrow takes the thick pen.
        m_pen = 2;
    }
    if (isMovement(key)) {
        // An edit block counts for the whole document, so the writes that Lines makes with its own
        // cursors become one undo step per key.
        QTextCursor batch(m_memo->document());
        batch.beginEditBlock();
        runStep(key);
        batch.endEditBlock();
        m_memo->ensureCursorVisible();
        return true;
    }
    if (key == Qt::Key_Space) {
        int next = m_mode + 1;
        if (next > Pattern)
            next = Draw;
        setDrawMode(next);
        if (LineDrawPattern.isEmpty())
            setDrawMode(Draw);
        return true;
    }
    // D is used up without a stroke: Alt+D just starts drawing, and a plain D while drawing types
    // nothing.
    if (key == Qt::Key_D)
        return true;
    endDrawing(key);
    m_memo->ensureCursorVisible();
    return false;
}

// Any other key ends the drawing; Delete and Backspace on the loose end of a
// line first blank that cell and join its neighbours again.
void TLineDraw::endDrawing(int key)
{
    if (m_mode != Pattern) {
        const int c = caretColumn(), n = caretLine();
        // Counts the neighbours' arms that point at the caret cell without writing anything. Fewer
        // than two means a loose end.
        const int arms = junction(c, n, NoSide, false);
        if (arms < 2 && (key == Qt::Key_Delete || key == Qt::Key_Backspace)) {
            QTextCursor batch(m_memo->document());
            batch.beginEditBlock();
            writeCell(c, n, QByteArray("  ", 2));
            // With the cell blank, a neighbour that still has two arms or more is joined anew: a ┬
            // whose right arm led here, with lines left and below, becomes ┐. One with fewer arms
            // is left as it stands.
            if (c >= 2 && junction(c - 2, n, NoSide, false) >= 2)
                junction(c - 2, n, NoSide, true);
            if (junction(c + 2, n, NoSide, false) >= 2)
                junction(c + 2, n, NoSide, true);
            if (junction(c, n + 1, NoSide, false) >= 2)
                junction(c, n + 1, NoSide, true);
            if (n > 0 && junction(c, n - 1, NoSide, false) >= 2)
                junction(c, n - 1, NoSide, true);
            // The writes may have moved the text cursor. If blanks at the end of the line were
            // trimmed, the caret lands at the line's end instead of at column c.
            placeCaret(n, c);
            batch.endEditBlock();
        }
    }
    setDrawMode(NotDrawing);
}

// Each case strokes first and moves afterwards, because stroke works from the caret's cell and
// puts the caret back there.
void TLineDraw::runStep(int key)
{
    const int c = caretColumn();
    const int n = caretLine();
    const bool joins = m_mode == Draw || m_mode == Erase;
    switch (key) {
    case Qt::Key_Left:
        // Columns 0 and 1 have no whole cell to their left, so nothing happens there.
        if (c >= 2) {
            stroke(-1, 0);
            moveToColumn(c - 2);
        }
        break;
    case Qt::Key_Right:
        stroke(1, 0);
        moveToColumn(c + 2);
        break;
    case Qt::Key_Up:
        if (n > 0) {
            stroke(0, -1);
            moveToLine(n - 1);
        }
        break;
    case Qt::Key_Down:
        stroke(0, 1);
        moveToLine(n + 1);
        break;
    case Qt::Key_Home: {
        bool stroked = false;
        // The caret is read afresh in each round. From column 5 it goes to 3 and then 1, where the
        // loop stops.
        while (caretColumn() >= 2) {
            const int at = caretColumn();
            stroke(-1, 0);
            moveToColumn(at - 2);
            stroked = true;
        }
        if (!stroked)
            moveToColumn(0);
        if (joins)
            junction(caretColumn(), caretLine(), NoSide, true);
        placeCaret(caretLine(), caretColumn());
        break;
    }
    case Qt::Key_End: {
        bool stroked = false;
        // With RightMargin 80 the caret comes to rest at column 78, or at 79 when it started on an
        // odd column. At or beyond that, End moves one cell to the right without a stroke.
        while (caretColumn() < RightMargin - 2) {
            const int at = caretColumn();
            stroke(1, 0);
            moveToColumn(at + 2);
            stroked = true;
        }
        if (joins)
            junction(caretColumn(), caretLine(), NoSide, true);
        if (!stroked)
            moveToColumn(c + 2);
        else
            moveToColumn(caretColumn());
        break;
    }
    case Qt::Key_PageDown: {
        const int last = m_lines->firstVisibleLine() + m_lines->visibleLineCount() - 2;
        bool stroked = false;
        while (caretLine() < last) {
            const int at = caretLine();
            stroke(0, 1);
            moveToLine(at + 1);
            stroked = true;
        }
        if (joins)
            junction(caretColumn(), caretLine(), NoSide, true);
        if (!stroked)
            moveToLine(n + 1);
        else
            moveToLine(caretLine());
        break;
    }
    case Qt::Key_PageUp: {
        bool stroked = false;
        // Here the first visible line is asked for in every round, whereas PageDown fixes its goal
        // before the loop.
        while (caretLine() > 0 && caretLine() > m_lines->firstVisibleLine()) {
            const int at = caretLine();
            stroke(0, -1);
            moveToLine(at - 1);
            stroked = true;
        }
        if (joins)
            junction(caretColumn(), caretLine(), NoSide, true);
        if (!stroked && n > 0)
            moveToLine(n - 1);
        else
            moveToLine(caretLine());
        break;
    }
    default:
        break;
    }
}

// ---- The grid of cells -----------------------------------------------------------

QByteArray TLineDraw::line(int n) const
{
    return m_lines->bytes(n);
}

int TLineDraw::lineCount() const
{
    return m_lines->count();
}

void TLineDraw::writeCell(int column, int n, const QByteArray &piece)
{
    // Cells outside the grid are ignored, so callers may pass any neighbour. A downward stroke on
    // the last line relies on this: the line below exists only after moveToLine.
    if (n < 0 || n >= lineCount() || column < 0)
        return;
    QByteArray text = line(n);
    // Pads to eight bytes beyond the column, so a line of 3 bytes grows to 14 for column 6. What
    // stays blank at the end is trimmed again below.
    if (text.size() <= column)
        text.append(QByteArray(column - text.size() + 8, ' '));
    // A two-byte character across either edge of the cell becomes blanks.
    if (column > 0 && !beginsCharacter(text, column)) {
        text[column - 1] = ' ';
        text[column] = ' ';
    }
    // With an ASCII letter at the column and a two-byte character after it, removing two bytes
    // would leave a lone trail byte; blanking the character first prevents that.
    if (column + 1 < text.size() && beginsCharacter(text, column + 1) && uchar(text[column + 1]) >= 0x80) {
        text[column + 1] = ' ';
        if (column + 2 < text.size())
            text[column + 2] = ' ';
    }
    text.remove(column, 2);
    text.insert(column, piece);
    // Takes all blanks at the end of the line, including any that were there before, so the
    // caret's column may have to be padded again afterwards.
    while (!text.isEmpty() && isBlank(text.back()))
        text.chop(1);
    m_lines->set(n, text);
}

// Works out a cell from the arms its four neighbours point at it; presetSide replaces one of them
// by the pen. Returns the number of arms, and with write false changes nothing. A thin ─ to the
// left and a thin │ below give left 1 and down 1, hence ┐.
int TLineDraw::junction(int column, int n, int presetSide, bool write)
{
    boxchars::Arms arms;
    auto armAt = [&](int c, int ln, bool upright) -> boxchars::Arms {
        if (ln < 0 || ln >= lineCount() || c < 0)
            return {};
        const QByteArray text = line(ln);
        if (c + 1 >= text.size())
            return {};
        // In the line above or below, the column may fall inside a two-byte character, whose trail
        // byte could pass for the lead byte 0xA6.
        if (upright && !beginsCharacter(text, c))
            return {};
        return boxchars::armsOf(uchar(text[c]), uchar(text[c + 1]));
    };
    if (presetSide == Left)
        arms.left = m_pen;
    else
        arms.left = armAt(column - 2, n, false).right;
    if (presetSide == Right)
        arms.right = m_pen;
    else
        arms.right = armAt(column + 2, n, false).left;
    if (presetSide == Up)
        arms.up = m_pen;
    else
        arms.up = armAt(column, n - 1, true).down;
    if (presetSide == Down)
        arms.down = m_pen;
    else
        arms.down = armAt(column, n + 1, true).up;
    if (write)
        writeCell(column, n, boxchars::junction(arms, m_pen));
    return arms.count();
}

// Changes the caret's cell, the target cell or both, depending on the mode, and leaves the caret
// where it was; Move writes nothing.
void TLineDraw::stroke(int dx, int dy)
{
    const int c = caretColumn();
    const int n = caretLine();
    const int tc = c + 2 * dx;
    const int tn = n + dy;
    if (m_mode == Draw) {
        const int side = dx < 0 ? Left : dx > 0 ? Right : dy < 0 ? Up : Down;
        // The arm towards the target is set in advance because the target does not point back yet.
        // On a blank page, Right gives ─ in both cells; Down from the second then finds left 1,
        // adds down 1 and turns it into ┐.
        junction(c, n, side, true);
    } else if (m_mode == Erase) {
        writeCell(c, n, QByteArray("  ", 2));
    } else if (m_mode == Pattern) {
        writeCell(tc, tn, nextPatternPiece());
    }
    if (m_mode == Draw || m_mode == Erase)
        junction(tc, tn, NoSide, true);
    moveToColumn(c);
    moveToLine(n);
}

void TLineDraw::moveToColumn(int column)
{
    column = qMax(0, column);
    const int n = caretLine();
    QByteArray text = line(n);
    if (text.size() < column) {
        // A caret cannot stand beyond the end of its line, so the gap is filled with blanks: a
        // line of 4 bytes gets 6 for column 10.
        text.append(QByteArray(column - text.size(), ' '));
        m_lines->set(n, text);
    }
    placeCaret(n, column);
}

void TLineDraw::moveToLine(int n)
{
    n = qMax(0, n);
    const int column = caretColumn();
    if (n < lineCount()) {
        QByteArray text = line(n);
        if (text.size() < column) {
            text.append(QByteArray(column - text.size(), ' '));
            m_lines->set(n, text);
        }
    } else {
        // Adds a single line, so n may be at most one past the last; for a larger n placeCaret
        // would find no line and leave the caret alone.
        m_lines->append(QByteArray(column, ' '));
    }
    placeCaret(n, column);
}

void TLineDraw::placeCaret(int n, int column)
{
    m_lines->placeCaret(n, column);
    if (m_mode != NotDrawing)
        showCaret();
}

QByteArray TLineDraw::nextPatternPiece()
{
    if (LineDrawPattern != g_lastPattern)
        g_patternIndex = -1;
    if (LineDrawPattern.size() < 2)
        return QByteArray("  ", 2);
    g_patternIndex += 2;
    // A pattern of 8 bytes gives the positions 1, 3, 5 and 7; the next would be 9, which is past
    // the end and starts over at 1.
    if (g_patternIndex > LineDrawPattern.size())
        g_patternIndex = 1;
    g_lastPattern = LineDrawPattern;
    return LineDrawPattern.mid(g_patternIndex - 1, 2);
}
