#include "components/input/entedit.h"

#include "platform/codec.h"
#include "platform/ui.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMimeData>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QValidator>

namespace {

// Refuses text that CP949 cannot hold or that is longer than the limit.
class Cp949Validator : public QValidator
{
public:
    explicit Cp949Validator(QObject *parent) : QValidator(parent) {}
    int limit = 0;
    State validate(QString &input, int &) const override
    {
        if (!codec::canEncode(input))
            return Invalid;
        if (limit > 0 && codec::byteLength(input) > limit)
            return Invalid;
        return Acceptable;
    }
};

bool numOnlyAccepts(QChar c)
{
    const char16_t u = c.unicode();
    return u == 8 || u == 13 || u == 27 || u == '.' || (u >= '0' && u <= '9');
}

QString numOnlyFilter(const QString &text)
{
    QString out;
    for (QChar c : text)
        if (c == QLatin1Char('.') || (c >= QLatin1Char('0') && c <= QLatin1Char('9')))
            out += c;
    return out;
}

} // namespace

bool TEnterEdit::typesWithAlt(const QKeyEvent *e)
{
    const QString t = e->text();
    return (e->modifiers() & (Qt::AltModifier | Qt::MetaModifier)) && !t.isEmpty() && t.at(0).isPrint();
}

TEnterEdit::TEnterEdit(QWidget *parent) : QLineEdit(parent)
{
    setValidator(new Cp949Validator(this));
}

void TEnterEdit::setMaxLength(int bytes)
{
    m_maxBytes = bytes < 0 ? 0 : bytes;
    static_cast<Cp949Validator *>(const_cast<QValidator *>(validator()))->limit = m_maxBytes;
}

QColor TEnterEdit::Color() const
{
    return palette().color(QPalette::Base);
}

void TEnterEdit::setColor(const QColor &c)
{
    QPalette p = palette();
    p.setColor(QPalette::Base, c);
    setPalette(p);
}

bool TEnterEdit::hasForm() const
{
    return parentWidget() != nullptr;
}

void TEnterEdit::moveFocus(bool previous)
{
    if (hasForm())
        focusNextPrevChild(!previous);
}

void TEnterEdit::closeForm()
{
    if (hasForm())
        window()->close();
}

void TEnterEdit::handleEsc()
{
    switch (EscKeyType) {
    case estNone:
        break;
    case estUp:
        moveFocus(true);
        break;
    case estUndo:
        setText(m_entryText);
        break;
    case estClose:
        if (ui::question(this, QStringLiteral("작업을 중단하고 현재창을 닫으시겠습니까?")))
            closeForm();
        break;
    case estXClose:
        closeForm();
        break;
    }
}

void TEnterEdit::insertLimited(const QString &text)
{
    // Only what CP949 can hold, and only as much as the limit leaves.
    QString t;
    for (QChar c : text)
        if (c.isSurrogate() || codec::canEncode(c))
            t += c;
    if (!codec::canEncode(t))
        t.clear();
    t = fitting(t);
    if (!t.isEmpty())
        insert(t);
}

bool TEnterEdit::handleChar(QChar c, QKeyEvent *e)
{
    const QChar typed = c;
    if (OnKeyPress) {
        OnKeyPress(this, c);
        if (c.isNull())
            return true;
    }
    if (NumOnly && !numOnlyAccepts(c))
        return true;
    if (c.unicode() == 13) {
        moveFocus(false);
        return true;
    }
    if (c.unicode() == 27) {
        if (EscKeyType == estNone)
            return false; // the Esc key goes on as it came
        handleEsc();
        return true;
    }
    if (c != typed) {
        // The owner changed the character: type the new one instead.
        if (c.unicode() == 8)
            backspace();
        else if (c.unicode() >= 32)
            insertLimited(QString(c));
        return true;
    }
    Q_UNUSED(e);
    return false;
}

void TEnterEdit::keyPressEvent(QKeyEvent *e)
{
    const int key = e->key();
    if (key == Qt::Key_Up || key == Qt::Key_Down) {
        e->accept();
        if (key == Qt::Key_Up && StopPosit != stpTop)
            moveFocus(true);
        else if (key == Qt::Key_Down && StopPosit != stpBottom)
            moveFocus(false);
        return;
    }
    if (OnKeyDown) {
        int k = key;
        OnKeyDown(this, k, e->modifiers());
        if (k == 0) {
            e->accept();
            return;
        }
    }
    if (e->matches(QKeySequence::Paste)) {
        e->accept();
        pasteLimited();
        return;
    }

    // The character the key types; shortcuts with Ctrl or Alt type none.
    QString text = e->text();
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        text = QStringLiteral("\r");
    else if (key == Qt::Key_Escape)
        text = QString(QChar(27));
    else if (key == Qt::Key_Backspace)
        text = QString(QChar(8));
    else if (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        text.clear();
    else if (!text.isEmpty() && text.at(0).unicode() < 32)
        text.clear();

    if (text.size() == 1) {
        if (handleChar(text.at(0), e)) {
            e->accept();
            return;
        }
    } else if (text.size() > 1) {
        // Several characters at once (a compose sequence): filter them as a whole.
        QString t = NumOnly ? numOnlyFilter(text) : text;
        e->accept();
        insertLimited(t);
        return;
    }
    if (typesWithAlt(e)) {
        // An Alt key that no menu or shortcut took does nothing (the line
        // edit would type its letter).
        e->accept();
        return;
    }
    QLineEdit::keyPressEvent(e);
}

QString TEnterEdit::fitting(const QString &text) const
{
    if (m_maxBytes <= 0)
        return text;
    QString rest = this->text();
    if (hasSelectedText())
        rest.remove(selectionStart(), selectedText().size());
    const qsizetype room = m_maxBytes - codec::byteLength(rest);
    return room > 0 ? codec::truncateText(text, room) : QString();
}

void TEnterEdit::inputMethodEvent(QInputMethodEvent *e)
{
    // Committed input-method text is typed text: the digit filter applies,
    // and what goes past the limit is left out a whole character at a time
    // (the validator would refuse the whole commit).
    const QString commit = e->commitString();
    if (!commit.isEmpty() && e->replacementLength() == 0) {
        QString filtered = NumOnly ? numOnlyFilter(commit) : commit;
        if (codec::canEncode(filtered))
            filtered = fitting(filtered);
        if (filtered != commit) {
            QInputMethodEvent copy(e->preeditString(), e->attributes());
            copy.setCommitString(filtered, e->replacementStart(), e->replacementLength());
            QLineEdit::inputMethodEvent(&copy);
            e->accept();
            return;
        }
    }
    QLineEdit::inputMethodEvent(e);
}

void TEnterEdit::contextMenuEvent(QContextMenuEvent *e)
{
    // The menu's 붙여넣기 pastes as Ctrl+V does: what fits the limit, on one
    // line. The standard menu names no action: its paste entry is the one
    // that shows the paste key.
    QMenu *menu = createStandardContextMenu();
    const QString pasteKey = QLatin1Char('\t') + QKeySequence(QKeySequence::Paste).toString(QKeySequence::NativeText);
    for (QAction *a : menu->actions())
        if (a->text().endsWith(pasteKey)) {
            a->setObjectName(QStringLiteral("edit-paste"));
            disconnect(a, &QAction::triggered, nullptr, nullptr);
            connect(a, &QAction::triggered, this, &TEnterEdit::pasteLimited);
        }
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(e->globalPos());
    e->accept();
}

void TEnterEdit::dropEvent(QDropEvent *e)
{
    // Text dropped from elsewhere is put in at the drop point, cut to what
    // fits; moving text within the field is the line edit's own affair.
    if (e->source() == this || !e->mimeData()->hasText() || isReadOnly()) {
        QLineEdit::dropEvent(e);
        return;
    }
    deselect();
    setCursorPosition(cursorPositionAt(e->position().toPoint()));
    insertLimited(e->mimeData()->text().section(QLatin1Char('\n'), 0, 0).remove(QLatin1Char('\r')));
    e->acceptProposedAction();
    setFocus();
}

void TEnterEdit::pasteLimited()
{
    if (!isReadOnly())
        insertLimited(QApplication::clipboard()->text().section(QLatin1Char('\n'), 0, 0).remove(QLatin1Char('\r')));
}

void TEnterEdit::focusInEvent(QFocusEvent *e)
{
    m_focused = true;
    m_entryText = text();
    if (AllowEntColor) {
        m_entryColor = Color();
        setColor(EntColor);
    }
    QLineEdit::focusInEvent(e);
}

void TEnterEdit::focusOutEvent(QFocusEvent *e)
{
    m_focused = false;
    m_entryText.clear();
    if (AllowEntColor && m_entryColor.isValid())
        setColor(m_entryColor);
    QLineEdit::focusOutEvent(e);
}
