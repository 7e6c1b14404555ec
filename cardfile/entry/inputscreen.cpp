/*
 * Turns a card file's field list into labels and input controls on a container widget, and moves
 * text between them and the owner. build empties the container, measures the labels and calls
 * addTextField per field, which uses running positions kept in members where the layout has no
 * key. Multi-line boxes carry their byte limit and two remembered texts as properties. Their
 * change handler enforces the limit, compares, then emits fieldChanged, so code that sets those
 * boxes or blocks their signals must keep the properties in step.
 */
#include "cardfile/entry/inputscreen.h"

#include "cardfile/model/cardfile.h"
#include "components/input/entedit.h"
#include "platform/inputmode.h"
#include "platform/codec.h"

#include <QColor>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTextCursor>
#include <QTextDocument>

#include <climits>

namespace entry {

namespace {
// The text a multi-line box showed last (set with the values and kept up
// with the typing).
const char *const kShownText = "ShownText";
}

namespace {

// Dynamic property with the last text of a box that fitted its limit; keepWithinLimit compares
// against it to find what was just inserted.
const char *const kAccepted = "acceptedText";
// Lines a multi-line field shows when its layout gives it no height.
constexpr int kDefaultMemoLines = 3;

// Text as the field stores it: CR LF between lines.
QString storedForm(QString t)
{
    t.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return t;
}

// The longest start of text (a multi-line field's, "\n" between lines) that
// takes at most max bytes as the field stores it, never half a character nor
// half a line break.
QString cutToStored(const QString &text, qsizetype max)
{
    // The cut is made on the CR LF form because that is what the limit counts. With max 3, "ab", a
    // break and "cd" is cut after the CR; the lone CR matches no pair in the replacement and is
    // chopped, leaving "ab".
    QString cut = codec::truncateText(storedForm(text), qMax<qsizetype>(0, max));
    cut.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (cut.endsWith(QLatin1Char('\r')))
        cut.chop(1);
    return cut;
}

// A layout key of the descriptor, or INT_MIN when the descriptor has none.
int layoutKey(const cardfile::Descriptor &desc, const char *section, const QByteArray &field)
{
    return desc.ini().readInteger(section, field, INT_MIN);
}

// Keeps a multi-line field within its byte limit the way a single-line field
// does: what was just typed or pasted is cut to the room that is left, at the
// caret, and nothing typed before is lost.
void keepWithinLimit(QPlainTextEdit *memo)
{
    const int max = memo->property("MaxLength").toInt();
    const QString now = memo->toPlainText();
    if (max <= 0 || codec::byteLength(storedForm(now)) <= max) {
        memo->setProperty(kAccepted, now);
        return;
    }
    // The insertion is what lies between the common start and the common end of old and new text.
    // With limit 5, "abcd" turned into "abXYcd" gives head 2, tail 2, inserted "XY" and room 1, so
    // the box ends up with "abXcd".
    const QString before = memo->property(kAccepted).toString();
    const qsizetype common = qMin(before.size(), now.size());
    qsizetype head = 0;
    while (head < common && before[head] == now[head])
        ++head;
    qsizetype tail = 0;
    // common - head keeps the two runs from overlapping: for "aa" grown to "aaa" head is 2, so
    // tail must stay 0.
    while (tail < common - head && before[before.size() - 1 - tail] == now[now.size() - 1 - tail])
        ++tail;
    const QString inserted = now.mid(head, now.size() - head - tail);
    const qsizetype room = qMax<qsizetype>(0, max - codec::byteLength(storedForm(before.left(head) + before.right(tail))));
    const QString cut = cutToStored(inserted, room);

    QTextCursor c(memo->document());
    c.setPosition(int(head));
    c.setPosition(int(now.size() - tail), QTextCursor::KeepAnchor);
    {
        // Without the blocker this edit would raise textChanged and enter the handler again before
        // kAccepted is updated.
        const QSignalBlocker b(memo);
        c.insertText(cut);
    }
    QTextCursor caret = memo->textCursor();
    caret.setPosition(int(head + cut.size()));
    memo->setTextCursor(caret);
    memo->setProperty(kAccepted, memo->toPlainText());
}

} // namespace

InputScreen::InputScreen(QWidget *container, QObject *filter, QObject *parent)
    : QObject(parent), m_container(container), m_filter(filter)
{
}

void InputScreen::clear()
{
    // The arrays are emptied first so that no pointer outlives its widget. Only direct children
    // are deleted, since each takes its own children with it and a recursive list would delete
    // those twice.
    FieldEdits.fill(nullptr);
    FieldMemos.fill(nullptr);
    FieldLabels.fill(nullptr);
    FieldCount = 0;
    qDeleteAll(m_container->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly));
}

void InputScreen::build(cardfile::CardFile &session, const ScreenStyle &style)
{
    clear();
    const QList<cardfile::TextField> &fields = session.textFields();
    const bool legacy = session.isLegacyLayout();
    FieldCount = int(qMin<qsizetype>(fields.size(), MaxFields));
    // Where the layout says nothing, the fields stand one under the other as
    // tall as the input font makes them, right of the widest label.
    const QFontMetrics fm(m_container->font());
    // Label widths are needed before the first control is placed, hence a pass of its own. A
    // widest label of 100 pixels gives a left edge of 116; one of 30 gives 46, raised to 60.
    int widest = 0;
    for (int i = 1; i <= FieldCount; ++i)
        widest = qMax(widest, fm.horizontalAdvance(codec::fromCp949(fields[i - 1].label)));
    m_defaultLeft = qMax(60, 8 + widest + 8);
    m_nextTop = 4;
    for (int i = 1; i <= FieldCount; ++i) {
        const cardfile::TextField &f = fields[i - 1];
        addTextField(i, f.name, codec::fromCp949(f.label), f.multiLine && !legacy, f.width, session, style, legacy);
    }
}

void InputScreen::addTextField(int i, const QByteArray &name, const QString &caption, bool multi, int width,
                               cardfile::CardFile &session, const ScreenStyle &style, bool legacy)
{
    const cardfile::Descriptor &desc = session.descriptor();
    auto *label = new QLabel(caption, m_container);
    label->setObjectName(QStringLiteral("Label_") + QString::fromLatin1(name));
    label->setAttribute(Qt::WA_TranslucentBackground);
    label->adjustSize();
    FieldLabels[i] = label;

    const int keyLeft = layoutKey(desc, "ELeft", name);
    const int keyTop = layoutKey(desc, "ETop", name);
    const int keyWidth = layoutKey(desc, "EWidth", name);
    const int left = keyLeft != INT_MIN ? keyLeft : m_defaultLeft;
    const int top = keyTop != INT_MIN ? keyTop : m_nextTop;
    // Subtracting m_defaultLeft keeps the default right edge in one place: moving the left edge
    // from 60 to 116 takes 56 pixels off the width, down to a minimum of 80.
    const int fieldWidth = keyWidth != INT_MIN
                               ? keyWidth
                               : qMax(80, cardfile::Descriptor::defaultEWidth(style.screenWidth) + 60 - m_defaultLeft);

    QWidget *control;
    int lineHeight = 0; // height of the control's first line (the label centres on it)
    if (multi) {
        auto *memo = new QPlainTextEdit(m_container);
        memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        memo->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        // Tab moves to the next field as in every other field.
        memo->setTabChangesFocus(true);
        memo->installEventFilter(this);
        memo->document()->setDocumentMargin(2);
        QPalette p = memo->palette();
        p.setColor(QPalette::Base, QColor(254, 249, 224));
        memo->setPalette(p);
        memo->setProperty("MaxLength", width);
        ui::setKoreanInputMode(memo);
        // The layout's height; without one, a few lines of the input font.
        const QFontMetrics lines(memo->font());
        // Frame and document margin (2, set above) on both sides, plus 2 pixels. With line spacing
        // 16 and a frame of 1, chrome is 8, one line needs 24 and the default height is 56; a
        // smaller EHeight is raised to 24.
        const int chrome = 2 * memo->frameWidth() + 2 * 2 + 2;
        lineHeight = lines.lineSpacing() + chrome;
        const int keyHeight = layoutKey(desc, "EHeight", name);
        const int height = keyHeight != INT_MIN ? qMax(keyHeight, lineHeight)
                                                : kDefaultMemoLines * lines.lineSpacing() + chrome;
        memo->setGeometry(left, top, fieldWidth, height);
        FieldMemos[i] = memo;
        control = memo;
        connect(memo, &QPlainTextEdit::textChanged, this, [this, memo] {
            // The limit comes first so that the comparison below sees the text as it stays: input
            // cut away entirely equals the shown text and emits nothing.
            keepWithinLimit(memo);
            // The box also says "changed" for an input method's composing
            // text and its stray empty events; only a change of the text
            // itself counts (or refreshing the record would start an edit).
            const QString text = memo->toPlainText();
            if (text == memo->property(kShownText).toString())
                return;
            memo->setProperty(kShownText, text);
            emit fieldChanged();
        });
    } else {
        auto *edit = new TEnterEdit(m_container);
        ui::setKoreanInputMode(edit);
        if (!legacy)
            edit->setMaxLength(width);
        else
            edit->setColor(style.legacyEditColor);
        if (legacy)
            edit->setToolTip(caption);
        lineHeight = edit->sizeHint().height();
        edit->setGeometry(left, top, fieldWidth, lineHeight);
        edit->OnKeyDown = [this](TEnterEdit *e, int &key, Qt::KeyboardModifiers) {
            if (key == Qt::Key_Insert) {
                key = 0;
                emit insertPressed(e);
            }
        };
        connect(edit, &QLineEdit::textChanged, this, [this] { emit fieldChanged(); });
        FieldEdits[i] = edit;
        control = edit;
    }
    const int keyLabelLeft = layoutKey(desc, "LLeft", name);
    const int keyLabelTop = layoutKey(desc, "LTop", name);
    label->move(keyLabelLeft != INT_MIN ? keyLabelLeft : 8,
                keyLabelTop != INT_MIN ? keyLabelTop : top + (lineHeight - label->height()) / 2);
    label->show();
    // qMax keeps the running top from moving up when a layout key places a field higher than
    // earlier ones. Fields without ETop advance by at least 20: at top 4 with height 14 the next
    // starts at 24, not 20.
    m_nextTop = qMax(m_nextTop, top + control->height() + 2);
    if (keyTop == INT_MIN)
        m_nextTop = qMax(m_nextTop, top + 20);
    control->setObjectName(QString::fromLatin1(name));
    control->setProperty("Tag", i);
    control->setAttribute(Qt::WA_InputMethodEnabled, true);
    // Qt calls the filter installed last first, so m_filter sees a multi-line box's events before
    // this class's own eventFilter and can consume them.
    if (m_filter)
        control->installEventFilter(m_filter);
    control->show();
}

// Repeats the fallback arithmetic of build and addTextField on the existing controls. The two must
// change together, or a reset screen will differ from one built without layout keys.
void InputScreen::placeDefault(const ScreenStyle &style)
{
    const QFontMetrics fm(m_container->font());
    int widest = 0;
    for (int i = 1; i <= FieldCount; ++i)
        if (FieldLabels[i])
            widest = qMax(widest, fm.horizontalAdvance(FieldLabels[i]->text()));
    const int left = qMax(60, 8 + widest + 8);
    const int width = qMax(80, cardfile::Descriptor::defaultEWidth(style.screenWidth) + 60 - left);
    int top = 4;
    for (int i = 1; i <= FieldCount; ++i) {
        QWidget *c = control(i);
        if (!c)
            continue;
        int lineHeight;
        int height;
        if (QPlainTextEdit *memo = FieldMemos[i]) {
            const QFontMetrics lines(memo->font());
            const int chrome = 2 * memo->frameWidth() + 2 * 2 + 2;
            lineHeight = lines.lineSpacing() + chrome;
            height = kDefaultMemoLines * lines.lineSpacing() + chrome;
        } else {
            lineHeight = height = c->sizeHint().height();
        }
        c->setGeometry(left, top, width, height);
        if (QLabel *label = FieldLabels[i]) {
            label->adjustSize();
            label->move(8, top + (lineHeight - label->height()) / 2);
        }
        top = qMax(top + height + 2, top + 20);
    }
}

QWidget *InputScreen::control(int i) const
{
    if (i < 1 || i > FieldCount)
        return nullptr;
    if (FieldEdits[i])
        return FieldEdits[i];
    return FieldMemos[i];
}

int InputScreen::fieldOf(const QObject *control)
{
    // An object without the property gives an invalid variant, which converts to 0; no field has
    // that number, as Tags start at 1.
    return control ? control->property("Tag").toInt() : 0;
}

// Text is cut before it is set, because keepWithinLimit would keep a matching end instead. With
// limit 3 and "abc" shown, "xxbc" put in uncut would become "xbc"; cut first it is "xxb". Signals
// stay on, so a changed text reaches the owner as fieldChanged.
void InputScreen::setFieldText(QWidget *control, const QString &text)
{
    if (auto *edit = qobject_cast<TEnterEdit *>(control)) {
        const int max = edit->MaxLength();
        edit->setText(max > 0 ? codec::truncateText(text, max) : text);
    } else if (auto *memo = qobject_cast<QPlainTextEdit *>(control)) {
        const int max = memo->property("MaxLength").toInt();
        memo->setPlainText(max > 0 ? cutToStored(text, max) : text);
    }
}

QStringList InputScreen::values() const
{
    QStringList list;
    for (int i = 1; i <= FieldCount; ++i) {
        // A field without a control still adds an empty string, so that entry i - 1 belongs to
        // field i, as setValues expects.
        if (FieldEdits[i])
            list << FieldEdits[i]->text();
        else if (FieldMemos[i])
            list << FieldMemos[i]->toPlainText();
        else
            list << QString();
    }
    return list;
}

void InputScreen::setValues(const QStringList &values)
{
    for (int i = 1; i <= FieldCount; ++i) {
        const QString v = values.value(i - 1);
        if (TEnterEdit *e = FieldEdits[i]) {
            e->setText(v);
            e->setCursorPosition(0); // a long value shows from its start
            e->setModified(false);
        } else if (QPlainTextEdit *m = FieldMemos[i]) {
            // Stored before the text is set, so that for a value within its limit the change
            // handler finds both equal and emits nothing; stored afterwards, loading a record
            // would count as an edit.
            m->setProperty(kShownText, v);
            m->setPlainText(v);
            m->moveCursor(QTextCursor::Start);
            m->verticalScrollBar()->setValue(0);
            m->document()->setModified(false);
        }
    }
}

void InputScreen::clearValues()
{
    for (int i = 1; i <= FieldCount; ++i) {
        if (TEnterEdit *e = FieldEdits[i]) {
            const QSignalBlocker b(e);
            e->clear();
            e->setModified(false);
        } else if (QPlainTextEdit *m = FieldMemos[i]) {
            // Blocked signals also keep the change handler from running, so both remembered texts
            // are reset by hand; otherwise the next insertion would be compared with text that is
            // gone.
            const QSignalBlocker b(m);
            m->clear();
            m->setProperty(kAccepted, QString());
            m->setProperty(kShownText, QString());
            m->document()->setModified(false);
        }
    }
}

bool InputScreen::focusFirst()
{
    if (QWidget *w = control(1)) {
        w->setFocus();
        return true;
    }
    return false;
}

int InputScreen::bottom() const
{
    int b = 0;
    for (QWidget *w : m_container->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        b = qMax(b, w->geometry().bottom() + 1);
    return b;
}

int InputScreen::right() const
{
    int r = 0;
    for (QWidget *w : m_container->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        r = qMax(r, w->geometry().right() + 1);
    return r;
}

bool InputScreen::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        auto *memo = qobject_cast<QPlainTextEdit *>(watched);
        // Plain Tab changes the focus in these boxes, so the character is inserted here; that
        // raises textChanged and so passes the byte limit. A read-only box gets no text, but the
        // key is still consumed.
        if (memo && key->key() == Qt::Key_Tab && key->modifiers() == Qt::ControlModifier) {
            if (!memo->isReadOnly())
                memo->insertPlainText(QStringLiteral("\t"));
            return true;
        }
        // Alt with a letter no menu took types nothing, as in a one-line field.
        if (memo && TEnterEdit::typesWithAlt(key))
            return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace entry
