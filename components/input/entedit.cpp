#include "components/input/entedit.h"

#include "platform/codec.h"
#include "platform/ui.h"

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QValidator>

#include <algorithm>

namespace {

// Refuses text that CP949 cannot hold. Text beyond the limit is cut where
// it was put in, just before the caret, a whole character at a time: a
// paste from the edit menu or a drop keeps what fits, as Ctrl+V does, and a
// syllable that does not fit is left out, never half of it.
class Cp949Validator : public QValidator
{
public:
    explicit Cp949Validator(QObject *parent) : QValidator(parent) {}
    int limit = 0;
    State validate(QString &input, int &pos) const override
    {
        if (!codec::canEncode(input))
            return Invalid;
        if (limit <= 0)
            return Acceptable;
        qsizetype excess = codec::byteLength(input) - limit;
        qsizetype cut = std::clamp<qsizetype>(pos, 0, input.size());
        const qsizetype end = cut;
        while (excess > 0 && cut > 0) {
            --cut;
            excess -= codec::byteLength(input.mid(cut, 1));
        }
        if (excess > 0)
            return Invalid;
        if (cut < end) {
            input.remove(cut, end - cut);
            pos = int(cut);
        }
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
    if (m_maxBytes > 0) {
        QString rest = this->text();
        if (hasSelectedText())
            rest.remove(selectionStart(), selectedText().size());
        const qsizetype room = m_maxBytes - codec::byteLength(rest);
        t = room > 0 ? codec::truncateText(t, room) : QString();
    }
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
        if (!isReadOnly())
            insertLimited(QApplication::clipboard()->text().section(QLatin1Char('\n'), 0, 0).remove(QLatin1Char('\r')));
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
    QLineEdit::keyPressEvent(e);
}

void TEnterEdit::inputMethodEvent(QInputMethodEvent *e)
{
    // Committed input-method text is typed text: the digit filter applies.
    if (NumOnly && !e->commitString().isEmpty()) {
        const QString filtered = numOnlyFilter(e->commitString());
        if (filtered != e->commitString()) {
            QInputMethodEvent copy(e->preeditString(), e->attributes());
            copy.setCommitString(filtered, e->replacementStart(), e->replacementLength());
            QLineEdit::inputMethodEvent(&copy);
            e->accept();
            return;
        }
    }
    QLineEdit::inputMethodEvent(e);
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
