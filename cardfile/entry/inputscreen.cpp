#include "cardfile/entry/inputscreen.h"

#include "cardfile/model/cardfile.h"
#include "components/input/entedit.h"
#include "platform/codec.h"

#include <QColor>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QTextCursor>

namespace entry {

InputScreen::InputScreen(QWidget *container, QObject *filter, QObject *parent)
    : QObject(parent), m_container(container), m_filter(filter)
{
}

void InputScreen::clear()
{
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
    label->move(desc.lLeft(name), desc.lTop(name, i));
    label->show();
    FieldLabels[i] = label;

    QWidget *control;
    if (multi) {
        auto *memo = new QPlainTextEdit(m_container);
        memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        QPalette p = memo->palette();
        p.setColor(QPalette::Base, QColor(254, 249, 224));
        memo->setPalette(p);
        memo->setProperty("MaxLength", width);
        memo->setGeometry(desc.eLeft(name), desc.eTop(name, i), desc.eWidth(name, style.screenWidth),
                          desc.eHeight(name, style.sampleHeight));
        FieldMemos[i] = memo;
        control = memo;
        connect(memo, &QPlainTextEdit::textChanged, this, [this, memo] {
            // The field holds at most its width in CP949 bytes.
            const int max = memo->property("MaxLength").toInt();
            QString t = memo->toPlainText();
            t.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
            if (max > 0 && codec::byteLength(t) > max) {
                const QSignalBlocker b(memo);
                QString cut = codec::truncateText(t, max);
                cut.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
                if (cut.endsWith(QLatin1Char('\r')))
                    cut.chop(1);
                memo->setPlainText(cut);
                memo->moveCursor(QTextCursor::End);
            }
            emit fieldChanged();
        });
    } else {
        auto *edit = new TEnterEdit(m_container);
        if (!legacy)
            edit->setMaxLength(width);
        else
            edit->setColor(style.legacyEditColor);
        if (legacy)
            edit->setToolTip(caption);
        edit->move(desc.eLeft(name), desc.eTop(name, i));
        edit->resize(desc.eWidth(name, style.screenWidth), edit->sizeHint().height());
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
    control->setObjectName(QString::fromLatin1(name));
    control->setProperty("Tag", i);
    control->setAttribute(Qt::WA_InputMethodEnabled, true);
    if (m_filter)
        control->installEventFilter(m_filter);
    control->show();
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
    return control ? control->property("Tag").toInt() : 0;
}

QStringList InputScreen::values() const
{
    QStringList list;
    for (int i = 1; i <= FieldCount; ++i) {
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
            e->setModified(false);
        } else if (QPlainTextEdit *m = FieldMemos[i]) {
            m->setPlainText(v);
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
            const QSignalBlocker b(m);
            m->clear();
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

} // namespace entry
