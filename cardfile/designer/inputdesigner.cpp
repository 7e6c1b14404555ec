#include "cardfile/designer/inputdesigner.h"

#include "cardfile/entry/inputscreen.h"
#include "components/designer/rtdesign.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QPlainTextEdit>
#include <QWidget>

namespace designer {

InputScreenDesigner::InputScreenDesigner(entry::InputScreen *screen, QWidget *base, QWidget *form)
    : QObject(form), m_screen(screen), m_base(base)
{
    m_oldPalette = base->palette();
    m_oldAutoFill = base->autoFillBackground();
    QPalette p = m_oldPalette;
    p.setColor(QPalette::Window, designColour());
    base->setPalette(p);
    base->setAutoFillBackground(true);

    for (QWidget *w : base->findChildren<QWidget *>()) {
        m_kept.append({w, w->testAttribute(Qt::WA_SetCursor), w->cursor(), w->toolTip()});
        w->setCursor(Qt::PointingHandCursor);
    }
    for (int i = 1; i <= screen->FieldCount; ++i)
        if (QWidget *c = screen->control(i); c && screen->FieldLabels[i])
            c->setToolTip(screen->FieldLabels[i]->text());

    m_rtd = new TRTDesigner(form);
    m_rtd->setRegistry(&m_noClasses);
    m_rtd->setBaseControl(base);
    m_rtd->GrabHandleKind = TGrabHandleKind::gkSolid;
    m_rtd->setGridX(Grid);
    m_rtd->setGridY(Grid);
    m_rtd->Options = rtdSnapToGrid;
    // Undo, select-all and the nudging keys help; a field is never deleted
    // (the window keeps every field control), and cutting is refused with it.
    m_rtd->AutoKeyboardSupport = true;
    m_rtd->OnDeleteQuery = [](bool &doDelete) { doDelete = false; };
    // What the descriptor does not keep is not sized: a label takes the size
    // of its text and a one-line field the height of its font.
    m_rtd->OnApplySize = [this](QWidget *w, const QRect &old, QRect &bounds, bool &apply) {
        if (qobject_cast<QLabel *>(w)) {
            apply = false;
        } else if (auto *memo = qobject_cast<QPlainTextEdit *>(w)) {
            // A multi-line field shows at least one line, as it opens.
            const int oneLine = QFontMetrics(memo->font()).lineSpacing() + 2 * memo->frameWidth() + 2 * 2 + 2;
            if (bounds.height() < oneLine) {
                if (bounds.top() != old.top())
                    bounds.setTop(bounds.bottom() + 1 - oneLine);
                bounds.setHeight(oneLine);
            }
        } else {
            bounds.setTop(old.top());
            bounds.setHeight(old.height());
            apply = bounds != old;
        }
    };
    m_rtd->AfterMove = [this] { fitBase(); };
    m_rtd->AfterSized = [this] { fitBase(); };
    m_rtd->OnUndoChange = [this] { fitBase(); };
    m_rtd->setEditMode(true);
    // The base follows the view when the panels are resized while designing.
    if (auto *area = qobject_cast<QAbstractScrollArea *>(base->parentWidget() ? base->parentWidget()->parentWidget() : nullptr))
        area->installEventFilter(this);
    fitBase();
}

bool InputScreenDesigner::eventFilter(QObject *o, QEvent *e)
{
    if (e->type() == QEvent::Resize)
        fitBase();
    return QObject::eventFilter(o, e);
}

InputScreenDesigner::~InputScreenDesigner()
{
    delete m_rtd;
    if (!m_base)
        return;
    m_base->setPalette(m_oldPalette);
    m_base->setAutoFillBackground(m_oldAutoFill);
    for (const Kept &k : m_kept) {
        if (!k.widget)
            continue;
        if (k.hadCursor)
            k.widget->setCursor(k.cursor);
        else
            k.widget->unsetCursor();
        k.widget->setToolTip(k.toolTip);
    }
}

cardfile::ScreenLayout InputScreenDesigner::layout(int mheight, int mwidth) const
{
    cardfile::ScreenLayout l;
    l.mheight = mheight;
    l.mwidth = mwidth;
    for (int i = 1; i <= m_screen->FieldCount; ++i) {
        QWidget *c = m_screen->control(i);
        QLabel *label = m_screen->FieldLabels[i];
        if (!c || !label)
            continue;
        l.fields.append({c->objectName().toLatin1(), m_screen->FieldMemos[i] != nullptr, c->geometry(), label->pos()});
    }
    return l;
}

void InputScreenDesigner::resetToDefault(const entry::ScreenStyle &style)
{
    // One undo record holds every control's bounds, so that Ctrl+Z takes the
    // reset back.
    m_rtd->SelectAll();
    m_rtd->SaveUndo(UndoKind::Size);
    m_rtd->ClearSelection();
    m_screen->placeDefault(style);
    fitBase();
}

void InputScreenDesigner::fitBase()
{
    if (!m_base)
        return;
    // The whole view without scroll bars, or more when a control stands
    // beyond it; never less, so that a control moved back lets the scroll
    // bars go.
    QSize want(0, 0);
    if (auto *area = qobject_cast<QAbstractScrollArea *>(m_base->parentWidget() ? m_base->parentWidget()->parentWidget() : nullptr))
        want = area->maximumViewportSize();
    for (int i = 1; i <= m_screen->FieldCount; ++i)
        for (QWidget *w : {m_screen->control(i), static_cast<QWidget *>(m_screen->FieldLabels[i])})
            if (w)
                want = want.expandedTo(QSize(w->geometry().right() + 1 + Grid, w->geometry().bottom() + 1 + Grid));
    if (want != m_base->size())
        m_base->resize(want);
}

} // namespace designer
