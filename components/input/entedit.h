#pragma once
// TEnterEdit: a one-line edit for data-entry screens driven by the keyboard.
//
// Enter and the arrow keys move the focus through the window's tab order,
// Esc can undo the field or close the window, NumOnly admits only digits and
// ".", and AllowEntColor marks the focused field with EntColor. The text is
// limited in CP949 bytes (MaxLength), whether typed, committed by an input
// method, pasted or dropped: what does not fit is left out, a whole
// character at a time; a character CP949 cannot hold is refused where it is
// typed.

#include <QColor>
#include <QLineEdit>
#include <QPointer>

#include <functional>

class QAbstractButton;

enum TstopPosit : unsigned char { stpNormal, stpTop, stpBottom };
enum TEscKeyType : unsigned char { estNone, estUp, estUndo, estClose, estXClose };

class TEnterEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit TEnterEdit(QWidget *parent = nullptr);

    // Free values for the code that owns the control; never read here.
    QString hText;
    int hTag = 0;
    QPointer<QAbstractButton> SpdBtnCtrl;

    TstopPosit StopPosit = stpNormal;
    TEscKeyType EscKeyType = estNone;
    bool NumOnly = false;
    bool AllowEntColor = false;
    QColor EntColor = QColor(0, 0, 0);

    // Limit of the text in CP949 bytes; 0 means no limit.
    int MaxLength() const { return m_maxBytes; }
    void setMaxLength(int bytes);

    // Background colour of the field.
    QColor Color() const;
    void setColor(const QColor &c);

    // The text as it was when the field last received the focus.
    QString entryText() const { return m_entryText; }
    bool isFocused() const { return m_focused; }

    // Events for the owner. OnKeyDown sees every key but Up and Down and may
    // set it to 0 to consume it. OnKeyPress sees a typed character first and
    // may change it, or set it to 0 to drop it.
    std::function<void(TEnterEdit *, int &key, Qt::KeyboardModifiers)> OnKeyDown;
    std::function<void(TEnterEdit *, QChar &ch)> OnKeyPress;

    // Moves the focus to the next (or previous) control of the window's tab
    // order; nothing when the control stands in no window of its own.
    void moveFocus(bool previous);

    // Whether a key held with Alt (or Meta) carries a printable character,
    // which Qt's text controls would type. Such a key is a command, never
    // text: when no menu or shortcut takes it, it does nothing here.
    static bool typesWithAlt(const QKeyEvent *e);

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void inputMethodEvent(QInputMethodEvent *e) override;
    void contextMenuEvent(QContextMenuEvent *e) override;
    void dropEvent(QDropEvent *e) override;
    void focusInEvent(QFocusEvent *e) override;
    void focusOutEvent(QFocusEvent *e) override;

private:
    bool handleChar(QChar c, QKeyEvent *e);
    void handleEsc();
    void closeForm();
    void insertLimited(const QString &text);
    // The clipboard's first line, as much as the limit leaves.
    void pasteLimited();
    // The longest start of text that fits the limit in place of the
    // selection, never half a character.
    QString fitting(const QString &text) const;
    bool hasForm() const;

    QString m_entryText;
    QColor m_entryColor; // invalid until a coloured entry remembered one
    bool m_focused = false;
    int m_maxBytes = 0;
};
