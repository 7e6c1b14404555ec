// TMoxStringEdit: the in-place editor of the grid.

#include "components/grid/moxgrid.h"

#include "platform/codec.h"

#include <QApplication>
#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>

// Runs the one-line editor that the grid lays over its current cell. UpdateContents loads the
// cell's text, userChanged filters what the user enters and hands it back through the grid's
// UpdateText, and moveTo places, shows or hides the widget. A key passes event, which takes Tab,
// then keyDownStage, which offers it to the grid, then keyPressStage, which filters the character;
// what none of them takes goes to QLineEdit. settingText_ tells the two kinds of change apart:
// SetEditText stays silent, while a plain setText counts as a change by the user.
TMoxStringEdit::TMoxStringEdit(TMoxCustomGrid *grid) : QLineEdit(nullptr), grid_(grid)
{
    setFrame(false);
    setFocusPolicy(Qt::ClickFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    hide();
    // Only changes made by the user reach the grid; the program's own
    // texts go through SetEditText.
    connect(this, &QLineEdit::textChanged, this, [this] {
        if (!settingText_)
            userChanged();
    });
}

void TMoxStringEdit::SetEditText(const QString &text)
{
    // The old value is put back instead of false, so that a call nested in another SetEditText
    // does not end the silence of the outer one. textChanged is emitted inside setText, which is
    // why the flag has to be set around it.
    const bool old = settingText_;
    settingText_ = true;
    setText(text);
    settingText_ = old;
}

void TMoxStringEdit::SetMaxLength(int limit) { maxLength_ = limit; }

// Positions given to the outside count bytes, while QLineEdit counts UTF-16 units. With a two-byte
// syllable followed by a caret, the line edit says 1 and this returns 2.
int TMoxStringEdit::SelStart() const
{
    const int pos = hasSelectedText() ? selectionStart() : cursorPosition();
    return static_cast<int>(codec::byteOffsetOf(text(), pos));
}

void TMoxStringEdit::SetSelStart(int bytePos)
{
    setCursorPosition(static_cast<int>(codec::charPositionOf(text(), bytePos)));
}

void TMoxStringEdit::userChanged()
{
    // A change by the user (typing, pasting, cutting, input method) keeps
    // to what CP949 can hold and to the byte limit, never half a character.
    QString t = text();
    QString kept;
    kept.reserve(t.size());
    for (qsizetype i = 0; i < t.size(); ++i) {
        // A surrogate pair is tested as one character, since its halves mean nothing to the codec
        // alone. A high surrogate at the very end of the text is taken by itself.
        QString one = t.mid(i, t.at(i).isHighSurrogate() && i + 1 < t.size() ? 2 : 1);
        if (one.size() == 2)
            ++i;
        if (codec::canEncode(one))
            kept += one;
    }
    // A limit of zero or less sets no bound here. With a limit of 5, three two-byte syllables (6
    // bytes) are cut to two (4 bytes), because the fifth byte would split the third.
    if (maxLength_ > 0 && codec::byteLength(kept) > maxLength_)
        kept = codec::truncateText(kept, maxLength_);
    if (kept != t) {
        // Setting the text moves the caret to the end, so its position is read first and held
        // within the shorter text.
        const int pos = std::min(cursorPosition(), static_cast<int>(kept.size()));
        SetEditText(kept);
        setCursorPosition(pos);
    }
    // The grid gets the filtered text, so this has to come after the correction above.
    grid_->UpdateText();
}

void TMoxStringEdit::UpdateContents()
{
    // Emptied first, so that the text of the previous cell is not in the editor while the grid is
    // asked for the new one.
    SetEditText(QString());
    // Edit masks are not used: the grid's own pictures take their place.
    const int col = grid_->Col(), row = grid_->Row();
    QString t = grid_->GetEditText(col, row);
    t = grid_->ConvertCellText(t, col, true);
    SetEditText(t);
    // The limit does not cut the text just loaded, because SetEditText bypasses userChanged; it
    // takes effect with the user's next change.
    SetMaxLength(grid_->GetEditLimit());
}

void TMoxStringEdit::BoundsChanged()
{
    // The text starts 2 px in from the left and right edges; the line edit
    // keeps the caret in view itself.
    setTextMargins(2, 0, 2, 0);
}

void TMoxStringEdit::Move(const QRect &r) { moveTo(r, true); }

void TMoxStringEdit::UpdateLoc(const QRect &r) { moveTo(r, false); }

void TMoxStringEdit::moveTo(const QRect &r, bool redraw)
{
    // CellRect gives an empty rectangle for a cell scrolled out of view. The editor is only hidden
    // then: the grid still holds editorCell_, and a later call with a real rectangle shows the
    // same text again.
    if (r.isEmpty()) {
        Hide();
        return;
    }
    const bool wasHidden = isHidden();
    setGeometry(r);
    show();
    BoundsChanged();
    if (redraw || wasHidden)
        update();
    // A composition begun on the grid stays with the grid (its
    // inputMethodEvent); the editor takes the focus when it is over.
    QWidget *fw = grid_->window()->focusWidget();
    // The focus is taken only from the grid itself, so an editor that is always shown does not
    // pull it away from another control when the grid scrolls or is resized.
    if ((fw == grid_ || fw == grid_->viewport()) && !grid_->composingOnGrid_ && !grid_->openingForComposition_)
        setFocus(Qt::OtherFocusReason);
}

void TMoxStringEdit::Hide()
{
    if (isHidden())
        return;
    // Has to run before hide(), because Invalidate repaints the grid below only while the editor
    // is not hidden.
    Invalidate();
    if (window()->focusWidget() == this) {
        // The focus is handed over before hiding, since Qt would otherwise pass it on to some
        // other widget. The flag keeps this inner move from counting as leaving or entering the
        // grid, so neither OnExit nor OnEnter fires.
        grid_->focusFromEditor_ = true;
        grid_->setFocus(Qt::OtherFocusReason);
        grid_->focusFromEditor_ = false;
    }
    hide();
}

void TMoxStringEdit::Deselect()
{
    setCursorPosition(static_cast<int>(text().size()));
    deselect();
}

void TMoxStringEdit::SelectAll() { selectAll(); }

void TMoxStringEdit::Invalidate()
{
    update();
    if (!isHidden())
        grid_->viewport()->update(geometry());
}

bool TMoxStringEdit::event(QEvent *e)
{
    // A grid error thrown by a handler during an event of the editor ends in runEvent, as it does
    // for the grid's own events.
    return grid_->runEvent([&] { return editorEvent(e); });
}

bool TMoxStringEdit::editorEvent(QEvent *e)
{
    if (e->type() == QEvent::KeyPress || e->type() == QEvent::ShortcutOverride) {
        auto *k = static_cast<QKeyEvent *>(e);
        // Tab is caught here because QWidget::event would turn it into a focus change before
        // keyPressEvent saw it. Accepting the ShortcutOverride makes Qt deliver the key as a
        // normal key press.
        if ((k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) && (grid_->Options() & goTabs) &&
            !(k->modifiers() & Qt::AltModifier)) {
            if (e->type() == QEvent::ShortcutOverride) {
                e->accept();
                return true;
            }
            if (grid_->tabLeavesGrid(k->key(), k->modifiers()))
                grid_->leaveByTab(k->key(), k->modifiers());
            else
                keyPressEvent(k);
            return true;
        }
        // Without goTabs, Tab leaves the grid for the control after (or
        // before) the grid itself, never back into the grid.
        if (e->type() == QEvent::KeyPress && (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) &&
            !(k->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            const bool next = k->key() == Qt::Key_Tab && !(k->modifiers() & Qt::ShiftModifier);
            // The focus goes back to the grid first, so that the search for the next control
            // starts at the grid's place in the tab order and not at the editor's.
            grid_->focusFromEditor_ = true;
            grid_->setFocus(Qt::TabFocusReason);
            grid_->focusFromEditor_ = false;
            grid_->focusNextPrevChild(next);
            return true;
        }
    }
    return QLineEdit::event(e);
}

// Returns true when the key is spent and the line edit must not see it.
bool TMoxStringEdit::keyDownStage(QKeyEvent *e)
{
    int key = e->key();
    Qt::KeyboardModifiers mods = e->modifiers();
    auto toGrid = [&]() {
        int k = key;
        Qt::KeyboardModifiers m = mods;
        // GridKeyDown knows only Key_Tab with Shift, not Key_Backtab. The lambda returns true even
        // when the grid leaves the key alone, so these keys do not reach the line edit.
        if (k == Qt::Key_Backtab) {
            k = Qt::Key_Tab;
            m |= Qt::ShiftModifier;
        }
        grid_->GridKeyDown(k, m);
        return true;
    };
    const bool always = grid_->Options() & goAlwaysShowEditor;
    const bool ctrl = mods & Qt::ControlModifier;
    const int len = static_cast<int>(text().size());
    const int selS = hasSelectedText() ? selectionStart() : cursorPosition();
    const int selE = hasSelectedText() ? selectionEnd() : cursorPosition();
    switch (key) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        return toGrid();
    case Qt::Key_Insert:
        if (mods == Qt::NoModifier)
            return toGrid();
        // Shift+Insert pastes, so it is swallowed when the cell must not change.
        if (mods == Qt::ShiftModifier && !grid_->CanEditModify())
            return true;
        break;
    case Qt::Key_Left:
    case Qt::Key_Home:
        // Left and Home leave the cell only from an editor that is always shown, and then with
        // Ctrl, with the caret at the start, or with the whole text selected. In "abc", a caret
        // after "a" gives selS 1 and the key stays in the editor.
        if (always && (ctrl || (selS == 0 && (selE == 0 || selE == len))))
            return toGrid();
        break;
    case Qt::Key_Right:
    case Qt::Key_End:
        // The mirror case: a caret behind "abc" (3, 3, length 3) or the whole text selected goes
        // to the grid, while a selection from 1 to 3 stays.
        if (always && (ctrl || ((selS == 0 || selS == selE) && selE == len)))
            return toGrid();
        break;
    case Qt::Key_F2: {
        int k = key;
        // The handler is called directly, because GridKeyDown would treat F2 as a request to open
        // the editor. A handler that changes the key stops the caret from moving to the end.
        if (grid_->OnKeyDown)
            grid_->OnKeyDown(k, mods);
        if (k == Qt::Key_F2)
            Deselect();
        return true;
    }
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        if (!(mods & Qt::AltModifier))
            return toGrid();
        break;
    case Qt::Key_Delete:
        if (!grid_->CanEditModify())
            return true;
        if (grid_->HasPicture(grid_->Col())) {
            int k = key;
            const int pos = cursorPosition();
            const QString t = grid_->PictureDelete(text(), k, pos);
            if (t != text())
                setText(t); // a change by the user
            // setText has put the caret at the end; deleting must leave it where it was.
            setCursorPosition(pos);
            return true;
        }
        break;
    default:
        break;
    }
    // Keys sent through toGrid have met OnKeyDown inside GridKeyDown, so only the remaining ones
    // are offered here. A handler spends a key by setting it to 0.
    if (grid_->OnKeyDown) {
        int k = key;
        grid_->OnKeyDown(k, mods);
        if (k == 0)
            return true;
    }
    return false;
}

bool TMoxStringEdit::fitsLimit(const QString &ch) const
{
    if (maxLength_ <= 0)
        return true;
    QString t = text();
    // The selection will be replaced by the insertion, so its bytes do not count. With limit 4 and
    // "abcd" with "cd" selected, a two-byte syllable fits: 2 + 2.
    if (hasSelectedText())
        t.remove(selectionStart(), selectedText().size());
    return codec::byteLength(t) + codec::byteLength(ch) <= maxLength_;
}

void TMoxStringEdit::typeCharacter(const QString &ch)
{
    if (!grid_->CanEditModify())
        return;
    const int oldPos = hasSelectedText() ? selectionStart() : cursorPosition();
    int pos = oldPos;
    QString t = text();
    // AcceptKey may change both the position and the text itself and returns what is still to be
    // inserted in the ordinary way; an empty result means the key is done.
    const QString typed = grid_->AcceptKey(ch, pos, t);
    if (t != text())
        setText(t); // picture typing: a change by the user
    if (pos != oldPos || t != text())
        setCursorPosition(pos);
    if (typed.isEmpty())
        return;
    // Refused before insertion, because userChanged would otherwise accept a character typed in
    // the middle and cut the end of the text off instead.
    if (!fitsLimit(typed)) {
        QApplication::beep();
        return;
    }
    insert(typed);
}

bool TMoxStringEdit::keyPressStage(QKeyEvent *e)
{
    QString key = e->text();
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)
        key = QStringLiteral("\r");
    // OnKeyPress may replace or clear the key, and Enter closes an editor that is not always
    // shown. An empty key means nothing is left to do.
    grid_->GridKeyPress(key);
    if (key.isEmpty())
        return true;
    const QChar c = key.at(0);
    const bool printable = c.unicode() >= 32 && c.unicode() != 127;
    if (printable && !grid_->CanEditAcceptKey(key)) {
        QApplication::beep();
        return true;
    }
    if ((e->matches(QKeySequence::Paste) || e->matches(QKeySequence::Cut)) && !grid_->CanEditModify())
        return true;
    if (c == QLatin1Char('\t') || c.unicode() == 27)
        return true;
    // Enter gets this far only with goAlwaysShowEditor, since GridKeyPress clears it otherwise. It
    // switches between the whole text selected and the caret at the end.
    if (c == QLatin1Char('\r')) {
        if (hasSelectedText() && selectedText() == text())
            Deselect();
        else
            selectAll();
        return true;
    }
    if (c == QLatin1Char('\b')) {
        if (!grid_->CanEditModify())
            return true;
        int pos = cursorPosition();
        QString t = text();
        const QString r = grid_->PictureBackspace(key, pos, t);
        if (t != text())
            setText(t);
        if (r.isEmpty()) {
            setCursorPosition(pos);
            return true;
        }
        return false; // the edit control deletes as usual
    }
    if (printable && !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        typeCharacter(key);
        return true;
    }
    return false;
}

void TMoxStringEdit::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_Escape && !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        // Esc goes to the grid's key-down handler and closes the editor,
        // keeping what was typed, so that the next Esc reaches the dialog
        // as on a grid without an editor. An editor that is always shown
        // cannot close: there the dialog takes this Esc.
        int key = e->key();
        grid_->GridKeyDown(key, e->modifiers());
        if (key == 0) {
            e->accept();
            return;
        }
        if (grid_->Options() & goAlwaysShowEditor) {
            e->ignore();
            return;
        }
        grid_->HideEditor();
        e->accept();
        return;
    }
    // The key-down stage has to come first, because it may spend the key before its character is
    // looked at.
    if (keyDownStage(e)) {
        e->accept();
        return;
    }
    if (!e->text().isEmpty() && keyPressStage(e)) {
        e->accept();
        return;
    }
    QLineEdit::keyPressEvent(e);
}

void TMoxStringEdit::typeOpeningKey(QKeyEvent *e)
{
    // Starts at the key-press stage. When the editor was just filled without a picture, its text
    // is all selected, so the opening character replaces it.
    if (keyPressStage(e))
        return;
    QLineEdit::keyPressEvent(e);
}

void TMoxStringEdit::keyReleaseEvent(QKeyEvent *e)
{
    int key = e->key();
    if (grid_->OnKeyUp)
        grid_->OnKeyUp(key, e->modifiers());
    QLineEdit::keyReleaseEvent(e);
}

void TMoxStringEdit::inputMethodEvent(QInputMethodEvent *e)
{
    const QString commit = e->commitString();
    if (commit.isEmpty()) {
        QLineEdit::inputMethodEvent(e);
        return;
    }
    // Committed text passes the same filters as typed characters.
    QInputMethodEvent preedit(e->preeditString(), e->attributes());
    QLineEdit::inputMethodEvent(&preedit);
    for (qsizetype i = 0; i < commit.size(); ++i) {
        QString ch = commit.mid(i, commit.at(i).isHighSurrogate() && i + 1 < commit.size() ? 2 : 1);
        if (ch.size() == 2)
            ++i;
        grid_->GridKeyPress(ch);
        if (ch.isEmpty())
            continue;
        if (ch.at(0).unicode() < 32)
            continue;
        if (!grid_->CanEditAcceptKey(ch)) {
            QApplication::beep();
            continue;
        }
        typeCharacter(ch);
    }
    e->accept();
}

void TMoxStringEdit::mousePressEvent(QMouseEvent *e)
{
    // A quick second press after the press that opened the editor is a
    // double click on the grid.
    if (e->button() == Qt::LeftButton && grid_->lastPress_.isValid() &&
        grid_->lastPress_.elapsed() < QApplication::doubleClickInterval()) {
        // Cleared so that a third quick press is an ordinary click again.
        grid_->lastPress_.invalidate();
        grid_->editorDoubleClick(e);
        e->accept();
        return;
    }
    QLineEdit::mousePressEvent(e);
}

void TMoxStringEdit::mouseDoubleClickEvent(QMouseEvent *e)
{
    grid_->editorDoubleClick(e);
    QLineEdit::mouseDoubleClickEvent(e);
}

void TMoxStringEdit::focusInEvent(QFocusEvent *e)
{
    QLineEdit::focusInEvent(e);
    // Entered straight from outside the grid (a click into the editor).
    if (!grid_->destroying_)
        grid_->askInputMode();
}

void TMoxStringEdit::focusOutEvent(QFocusEvent *e)
{
    QLineEdit::focusOutEvent(e);
    if (grid_->destroying_)
        return;
    const QWidget *fw = QApplication::focusWidget();
    // The focus is still within the control here, so the edit is not closed and OnExit does not
    // fire.
    if (fw == grid_ || fw == grid_->viewport() || grid_->focusFromEditor_)
        return;
    grid_->focusLeaving(e->reason());
}
