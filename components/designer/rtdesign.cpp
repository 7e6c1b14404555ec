/*
 * Lets a user select, move and resize widgets on a running form. TDesignServer filters the
 * application's events and passes mouse and key events to designers in edit mode, whose
 * handleEvent turns them into selections and drags. During a mouse drag the controls stay where
 * they are: m_dragMode, m_offset and m_newBounds describe the pending change, the overlay draws
 * it, and leftRelease applies it. The overlay and the eight grab handles are children of the base
 * control, so a base must be set and edit mode switched on before anything responds.
 */
#include "components/designer/rtdesign.h"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>

#include <cmath>
#include <stdexcept>

namespace {

// isDesignerPart recognises the overlay by this name, so a designed control must not carry it.
const char *const kOverlayName = "__designOverlay";

// Division rounded to the nearest integer, halves to the even neighbour.
int roundEven(double v)
{
    // 2.5 gives 2 and 3.5 gives 4. This relies on the default floating-point rounding mode.
    return int(std::nearbyint(v));
}

// The one widget above the base control's children that draws the drag
// frames, the rubber band and the selection marks; the mouse goes through it.
class DesignOverlay : public QWidget
{
public:
    DesignOverlay(TRTDesigner *designer, QWidget *base) : QWidget(base), m_designer(designer)
    {
        setObjectName(QLatin1String(kOverlayName));
        // Needed for hit testing too: QApplication::widgetAt skips such widgets, so resolveTarget
        // finds the control beneath instead of the overlay.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        setGeometry(base->rect());
        // The filter lets the overlay follow the base control's size, as no layout does that.
        base->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (o == parent() && e->type() == QEvent::Resize)
            setGeometry(parentWidget()->rect());
        // The event is only watched; the base control must still handle its own resize.
        return false;
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        m_designer->paintOverlay(p);
    }

private:
    TRTDesigner *m_designer;
};

bool isDesignerPart(const QObject *o)
{
    return qobject_cast<const TGrabHandle *>(o) || (o && o->objectName() == QLatin1String(kOverlayName));
}

// The designed children of a widget: its child widgets but the designer's own.
QList<QWidget *> designedChildren(const QWidget *w)
{
    QList<QWidget *> list;
    for (QWidget *c : w->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        if (!isDesignerPart(c) && !c->isWindow())
            list << c;
    return list;
}

// A 5 x 5 square with a one-pixel edge, light on the top and left.
void drawSquare(QPainter &p, int x, int y, const QColor &fill, const QColor &topLeft, const QColor &bottomRight)
{
    p.fillRect(x, y, 5, 5, fill);
    p.setPen(topLeft);
    // The end point of a line is drawn too, so x to x + 4 covers the full five pixels.
    p.drawLine(x, y, x + 4, y);
    p.drawLine(x, y, x, y + 4);
    p.setPen(bottomRight);
    p.drawLine(x + 4, y, x + 4, y + 4);
    p.drawLine(x, y + 4, x + 4, y + 4);
}

void squareColours(TGrabHandleKind kind, bool mark, const QPalette &pal, QColor *fill, QColor *tl, QColor *br)
{
    switch (kind) {
    case TGrabHandleKind::gkHighContrast: *fill = Qt::white; *tl = *br = Qt::black; break;
    case TGrabHandleKind::gkSolid:
        // Only the solid kind tells the two uses apart: grey for the marks of a multiple
        // selection, black for real handles.
        if (mark)
            *fill = *tl = *br = QColor(0x80, 0x80, 0x80);
        else
            *fill = *tl = *br = Qt::black;
        break;
    case TGrabHandleKind::gk3D:
        *fill = pal.color(QPalette::Button);
        *tl = pal.color(QPalette::Light);
        *br = pal.color(QPalette::Dark);
        break;
    }
}

} // namespace

// ---- Grab handles -----------------------------------------------------------

TGrabHandle::TGrabHandle(TRTDesigner *designer, int index, QWidget *parent)
    : QWidget(parent), m_designer(designer), m_index(index)
{
    setObjectName(QStringLiteral("__grabHandle%1").arg(index));
    setFixedSize(5, 5);
    setFocusPolicy(Qt::NoFocus);
    // Indexes run clockwise from the top left corner, so even numbers are corners and odd ones
    // edge middles. placeHandles and sizedBounds rely on the same order.
    static const Qt::CursorShape cursors[8] = {Qt::SizeFDiagCursor, Qt::SizeVerCursor, Qt::SizeBDiagCursor,
                                               Qt::SizeHorCursor,   Qt::SizeFDiagCursor, Qt::SizeVerCursor,
                                               Qt::SizeBDiagCursor, Qt::SizeHorCursor};
    setCursor(cursors[index & 7]);
    hide();
}

void TGrabHandle::paintEvent(QPaintEvent *)
{
    if (m_designer->isDragging())
        return;
    QPainter p(this);
    QColor fill, tl, br;
    squareColours(m_designer->GrabHandleKind, false, palette(), &fill, &tl, &br);
    drawSquare(p, 0, 0, fill, tl, br);
}

// ---- Designer ------------------------------------------------------------------

TRTDesigner::TRTDesigner(QWidget *form) : QObject(form), m_form(form)
{
    // A form carries one designer. The check comes before the menu is made and the server told, so
    // a refused designer leaves neither behind; it also detaches from the form before throwing.
    for (QObject *o : form->children())
        if (o != this && qobject_cast<TRTDesigner *>(o)) {
            setParent(nullptr);
            throw std::runtime_error("There should only be one RTDesigner on a form!");
        }
    m_menu = new QMenu(form);
    m_menu->setObjectName(QStringLiteral("designerMenu"));
    PopulateDesignerMenu();
    TDesignServer::instance()->registerDesigner(this);
}

TRTDesigner::~TRTDesigner()
{
    // Set first, because the cleanup below runs through setEditMode and ClearSelection. The flag
    // stops them from touching handles or overlay and keeps OnEditModeChange from being called by
    // a designer that is going away.
    m_destroying = true;
    delete m_menu;
    if (m_editMode)
        setEditMode(false);
    // An entry is null when its handle is already gone, and deleting null does nothing.
    for (auto &h : m_handles)
        delete h.data();
    delete m_overlay.data();
    TDesignServer::instance()->unregisterDesigner(this);
}

QString TRTDesigner::Version()
{
    return QString::asprintf("%d.%d.%d.%d", 2, 0, 5, 20);
}

bool TRTDesigner::setGridX(int step)
{
    // The step is a divisor in snapped and AlignToGrid, so zero must not get in. A refused value
    // leaves the old step in force.
    if (step < 1)
        return false;
    m_gridX = step;
    return true;
}

bool TRTDesigner::setGridY(int step)
{
    if (step < 1)
        return false;
    m_gridY = step;
    return true;
}

void TRTDesigner::setBaseControl(QWidget *base)
{
    if (m_destroying) {
        m_base = nullptr;
        return;
    }
    // Undo records, selection, handles and overlay all belong to the old base control. The handles
    // are not replaced here; createHandles makes new ones at the next selection.
    if (base != m_base) {
        m_undo.clear();
        ClearSelection();
        for (auto &h : m_handles)
            delete h.data();
        m_handles.clear();
        delete m_overlay.data();
    }
    m_base = base;
    if (m_base && !m_overlay) {
        m_overlay = new DesignOverlay(this, m_base);
        // Edit mode may have been switched on before the base was set, so the new overlay takes
        // the current state.
        m_overlay->setVisible(m_editMode);
        m_overlay->raise();
    }
}

void TRTDesigner::setEditMode(bool on)
{
    if (m_destroying && on)
        return;
    m_editMode = on;
    if (!on)
        ClearSelection();
    if (m_overlay) {
        m_overlay->setVisible(on);
        m_overlay->raise();
        m_overlay->update();
    }
    if (on && m_base) {
        // Designed controls never keep the focus.
        QWidget *f = m_base->window()->focusWidget();
        if (f && m_base->isAncestorOf(f))
            f->clearFocus();
    }
    // Called on each use outside destruction, even when the mode was already the requested one.
    if (OnEditModeChange && !m_destroying)
        OnEditModeChange();
}

QWidget *TRTDesigner::selected(int index) const
{
    // selection returns a copy without deleted widgets, so an index counts living controls only
    // and callers may change m_selection while they loop over the copy.
    const QList<QWidget *> list = selection();
    return index >= 0 && index < list.size() ? list[index] : nullptr;
}

QList<QWidget *> TRTDesigner::selection() const
{
    QList<QWidget *> list;
    for (const QPointer<QWidget> &w : m_selection)
        if (w)
            list << w.data();
    return list;
}

bool TRTDesigner::CanSelect(const QWidget *control) const
{
    if (!m_base || !control || control == m_base || !control->parentWidget() || isDesignerPart(control))
        return false;
    // Keeps out widgets of other windows and those outside the base control.
    if (control->window() != m_base->window() || !m_base->isAncestorOf(control))
        return false;
    // A direct child can be selected wherever it lies. A deeper one must have its top left corner
    // inside the base: with a base 200 wide, an origin mapped to x = 210 is refused.
    if (control->parentWidget() == m_base)
        return true;
    const QPoint origin = control->mapTo(m_base, QPoint(0, 0));
    return m_base->rect().contains(origin);
}

void TRTDesigner::AddToSelection(QWidget *control)
{
    const QList<QWidget *> sel = selection();
    if (!control || sel.contains(control) || control == m_base || !CanSelect(control))
        return;
    // BeforeSelectControl can veto the control by clearing doSelect.
    bool doSelect = true;
    if (BeforeSelectControl)
        BeforeSelectControl(control, doSelect);
    if (!doSelect)
        return;
    // Entries of deleted widgets go first, so a size of 1 below really means one living control.
    m_selection.removeAll(nullptr);
    m_selection.append(control);
    // The first control gets its handles created and placed but not shown, because a press may go
    // on to start a drag. Callers finish with showHandles. A second control hides them, as handles
    // serve a single selection.
    if (m_selection.size() == 1) {
        createHandles();
        placeHandles();
    } else {
        showHandles(false);
    }
    refreshOverlay();
}

void TRTDesigner::RemoveFromSelection(QWidget *control)
{
    m_selection.removeAll(nullptr);
    m_selection.removeAll(control);
    if (m_destroying)
        return;
    placeHandles();
    // When one control is left its handles come back, but not in the middle of a drag.
    showHandles(m_selection.size() == 1 && m_dragMode == DragNone);
    refreshOverlay();
}

void TRTDesigner::ClearSelection()
{
    m_selection.clear();
    showHandles(false);
    refreshOverlay();
}

void TRTDesigner::SelectAll()
{
    if (!m_base)
        return;
    // Inner parts of a composite control are not controls of their own: only
    // containers are entered.
    std::function<void(QWidget *)> walk = [&](QWidget *parent) {
        for (QWidget *c : designedChildren(parent)) {
            AddToSelection(c);
            // A container is entered even if it was itself refused, so its children still get
            // their chance.
            if (const DesignClass *cls = m_registry->classOf(c); cls && cls->container)
                walk(c);
        }
    };
    walk(m_base);
    showHandles(selectionCount() == 1);
}

void TRTDesigner::createHandles()
{
    // One set of handles serves the base control for as long as it stays the base.
    if (!m_base || !m_handles.empty())
        return;
    for (int i = 0; i < 8; ++i)
        m_handles.emplace_back(new TGrabHandle(this, i, m_base));
}

QRect TRTDesigner::boundsInBase(const QWidget *w) const
{
    if (!m_base || !w)
        return {};
    if (w->parentWidget() == m_base)
        return w->geometry();
    // pos is relative to the parent, so the parent does the mapping. A label at (5, 5) in a group
    // box at (10, 20) comes out at (15, 25).
    return QRect(w->parentWidget()->mapTo(m_base, w->pos()), w->size());
}

void TRTDesigner::placeHandles()
{
    if (m_destroying || m_handles.empty())
        return;
    // With no selection or several controls, c is null: the handles lose their attached control
    // and stay where they are.
    QWidget *c = selectionCount() == 1 ? selected(0) : nullptr;
    const QRect r = boundsInBase(c);
    const int L = r.x(), T = r.y(), W = r.width(), H = r.height();
    // The handles straddle the outline. For a control at (10, 20) sized 75 x 23, handle 0 sits at
    // (8, 18), handle 1 at (45, 18) and handle 4 at (82, 40).
    const QPoint at[8] = {{L - 2, T - 2},         {L + (W - 5) / 2, T - 2}, {L + W - 3, T - 2},
                          {L + W - 3, T + (H - 5) / 2}, {L + W - 3, T + H - 3}, {L + (W - 5) / 2, T + H - 3},
                          {L - 2, T + H - 3},     {L - 2, T + (H - 5) / 2}};
    for (int i = 0; i < 8; ++i) {
        if (!m_handles[i])
            continue;
        m_handles[i]->attached = c;
        if (c)
            m_handles[i]->move(at[i]);
        m_handles[i]->raise();
        m_handles[i]->update();
    }
}

void TRTDesigner::showHandles(bool visible)
{
    if (m_destroying || m_handles.empty())
        return;
    // Asking for visible handles is only a request; it is granted for exactly one selected control
    // in edit mode. Positions are refreshed before they appear.
    visible = visible && selectionCount() == 1 && m_editMode;
    if (visible)
        placeHandles();
    for (auto &h : m_handles)
        if (h)
            h->setVisible(visible);
    refreshOverlay();
}

void TRTDesigner::refreshOverlay()
{
    if (!m_overlay || m_destroying)
        return;
    // The overlay goes up first and the handles after it, so they end on top. Without this, a
    // control raised later would cover both.
    m_overlay->raise();
    for (auto &h : m_handles)
        if (h)
            h->raise();
    m_overlay->update();
}

QPoint TRTDesigner::snapped(QPoint d) const
{
    // The rubber band follows the mouse freely, since it selects and places nothing.
    if (!(Options & rtdSnapToGrid) || m_dragMode == DragBand)
        return d;
    // The distance is snapped, not the resulting position. With a step of 8, a drag of 10 becomes
    // 8, so a control at x = 3 lands at 11 and stays off the grid until AlignToGrid.
    return QPoint(roundEven(double(d.x()) / m_gridX) * m_gridX, roundEven(double(d.y()) / m_gridY) * m_gridY);
}

QPoint TRTDesigner::clampedMove(QPoint d) const
{
    // One offset is limited for the whole selection, so controls keep their distances. With
    // controls at x = 5 and x = 30, a move of -20 becomes -5 for both.
    for (QWidget *w : selection()) {
        d.setX(qMax(d.x(), -w->x()));
        d.setY(qMax(d.y(), -w->y()));
    }
    return d;
}

QRect TRTDesigner::sizedBounds(QPoint d) const
{
    QWidget *c = selected(0);
    if (!c)
        return {};
    // Works from the control's present geometry, which does not change during a drag, so d is
    // always the full distance from the press. The result is in the parent's coordinates.
    int L = c->x(), T = c->y(), W = c->width(), H = c->height();
    int dx = d.x(), dy = d.y();
    const int h = m_sizingHandle;
    // Proportions are kept for corner handles only, which are the even ones; an edge handle
    // changes a single side.
    if ((Options & rtdProportionalSizing) && W > 0 && H > 0 && (h % 2) == 0) {
        const double r = double(W) / double(H);
        // The direction pulled further outward leads and the other follows from the ratio. A 100 x
        // 50 control dragged at handle 4 by (20, 4) has ratio 2, so dy becomes 10 and the result
        // is 120 x 60. Handles 2 and 6 flip the sign because outward means opposite signs for x
        // and y there.
        switch (h) {
        case 0:
            if (dy <= dx) dx = roundEven(r * dy); else dy = roundEven(dx / r);
            break;
        case 2:
            if (-dy >= dx) dx = -roundEven(r * dy); else dy = -roundEven(dx / r);
            break;
        case 4:
            if (dy >= dx) dx = roundEven(r * dy); else dy = roundEven(dx / r);
            break;
        case 6:
            if (dy >= -dx) dx = -roundEven(r * dy); else dy = -roundEven(dx / r);
            break;
        }
    }
    const bool centre = Options & rtdCenterSizing;
    const bool leftEdge = h == 0 || h == 6 || h == 7;
    const bool topEdge = h == 0 || h == 1 || h == 2;
    const bool rightEdge = h == 2 || h == 3 || h == 4;
    const bool bottomEdge = h == 4 || h == 5 || h == 6;
    // Moving the left edge shifts L and takes the same amount off W, so the right edge stays: L
    // 10, W 75 and dx -8 give L 2, W 83. Centred sizing mirrors the change on the far side, hence
    // the doubled dx.
    if (leftEdge) {
        L += dx;
        W -= centre ? 2 * dx : dx;
    } else if (rightEdge) {
        W += centre ? 2 * dx : dx;
        if (centre)
            L -= dx;
    }
    if (topEdge) {
        T += dy;
        H -= centre ? 2 * dy : dy;
    } else if (bottomEdge) {
        H += centre ? 2 * dy : dy;
        if (centre)
            T -= dy;
    }
    // Never below one grid step, never left of or above the parent's origin:
    // the edge that was not dragged stays where it was.
    if (W < m_gridX) {
        // With a step of 8, L 10 and W 20, dragging the left edge by 18 gives L 28, W 2. L moves
        // back by 6 to 22 and W becomes 8, so the right edge stays at 30.
        if (centre)
            L -= (m_gridX - W) / 2;
        else if (leftEdge)
            L -= m_gridX - W;
        W = m_gridX;
    }
    if (H < m_gridY) {
        if (centre)
            T -= (m_gridY - H) / 2;
        else if (topEdge)
            T -= m_gridY - H;
        H = m_gridY;
    }
    if (L < 0) {
        // When the left edge was dragged past the origin, the part beyond it is cut off: L -6 and
        // W 91 become L 0 and W 85. Otherwise the width is kept and the control just starts at 0.
        if (leftEdge && !centre)
            W = qMax(W + L, m_gridX);
        L = 0;
    }
    if (T < 0) {
        if (topEdge && !centre)
            H = qMax(H + T, m_gridY);
        T = 0;
    }
    return QRect(L, T, W, H);
}

QList<QRect> TRTDesigner::dragFrames() const
{
    QList<QRect> frames;
    // Frames are returned in base control coordinates. m_newBounds is relative to the control's
    // parent, so a nested control needs mapping, and the band is normalised because it may be
    // drawn up or left.
    switch (m_dragMode) {
    case DragMove:
        for (QWidget *w : selection())
            frames << boundsInBase(w).translated(m_offset);
        break;
    case DragSize:
        if (QWidget *c = selected(0))
            frames << QRect(c->parentWidget() == m_base ? m_newBounds.topLeft()
                                                         : c->parentWidget()->mapTo(m_base, m_newBounds.topLeft()),
                            m_newBounds.size());
        break;
    case DragBand: {
        const QPoint down = m_base->mapFromGlobal(m_downPoint);
        frames << QRect(down, down + m_offset).normalized();
        break;
    }
    case DragNone: break;
    }
    return frames;
}

void TRTDesigner::paintOverlay(QPainter &p)
{
    if (!m_editMode || !m_base)
        return;
    if (m_dragMode == DragBand) {
        QPen pen(Qt::black, 1, Qt::DotLine);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // drawRect with a one-pixel pen covers one pixel more than the rectangle's width and
        // height, so both are reduced by one.
        for (const QRect &r : dragFrames())
            p.drawRect(r.adjusted(0, 0, -1, -1));
        return;
    }
    if (m_dragMode != DragNone) {
        QPen pen(QColor(0x80, 0x80, 0x80), 2);
        pen.setJoinStyle(Qt::MiterJoin);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // A two-pixel pen is centred on the outline; the inset of one keeps the frame inside the
        // bounds.
        for (const QRect &r : dragFrames())
            p.drawRect(QRectF(r).adjusted(1, 1, -1, -1));
        return;
    }
    // A single control shows real handles, so marks are drawn from two controls up.
    if (selectionCount() < 2)
        return;
    QColor fill, tl, br;
    squareColours(GrabHandleKind, true, m_base->palette(), &fill, &tl, &br);
    for (QWidget *w : selection()) {
        const QRect r = boundsInBase(w);
        const int W = r.width(), H = r.height();
        // The marks lie wholly inside the control's corners, unlike the handles, which straddle
        // them.
        for (const QPoint &c : {QPoint(0, 0), QPoint(W - 5, 0), QPoint(W - 5, H - 5), QPoint(0, H - 5)})
            drawSquare(p, r.x() + c.x(), r.y() + c.y(), fill, tl, br);
    }
}

void TRTDesigner::dropNestedSelection()
{
    // A control whose ancestor is also selected leaves the selection. Otherwise a move would shift
    // it twice, once with its ancestor and once by itself.
    const QList<QWidget *> sel = selection();
    for (QWidget *w : sel)
        for (QWidget *other : sel)
            if (other != w && other->isAncestorOf(w)) {
                m_selection.removeAll(w);
                break;
            }
}

// ---- Events ---------------------------------------------------------------------

QWidget *TRTDesigner::resolveTarget(const QPoint &global) const
{
    QWidget *t = QApplication::widgetAt(global);
    if (!t || !m_base)
        return nullptr;
    // The base control and the handles stand for themselves and need no climbing.
    if (t == m_base || qobject_cast<TGrabHandle *>(t))
        return t;
    if (!m_base->isAncestorOf(t))
        return nullptr;
    // An inner part of a composite control stands for the control: climb to
    // a child of the base control or of a container among the designed ones.
    while (t && t->parentWidget() != m_base) {
        QWidget *p = t->parentWidget();
        // For a spin box in a group box, the inner line edit climbs to the spin box, which is no
        // container. The climb stops there because the group box is one.
        const DesignClass *cls = m_registry->classOf(p);
        if (cls && cls->container && p != m_base && m_base->isAncestorOf(p))
            break;
        t = p;
    }
    return t;
}

bool TRTDesigner::handleEvent(QObject *receiver, QEvent *event)
{
    if (!m_editMode || !m_base || !m_base->isVisible())
        return false;
    auto *rw = qobject_cast<QWidget *>(receiver);
    if (!rw || rw->window() != m_base->window())
        return false;
    const bool inBase = rw == m_base || m_base->isAncestorOf(rw);
    bool swallow = false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
    case QEvent::MouseButtonDblClick: {
        // During a drag, events from outside the base control are still taken, so the drag follows
        // the pointer and ends when the button is released there.
        if (!inBase && m_dragMode == DragNone)
            return false;
        auto *me = static_cast<QMouseEvent *>(event);
        // Handlers get global coordinates because the receiver may be an inner part of the control
        // that the event is finally credited to.
        const QPoint global = me->globalPosition().toPoint();
        QWidget *target = resolveTarget(global);
        if (!target && m_dragMode == DragNone)
            return true;
        const Qt::KeyboardModifiers mods = me->modifiers();
        if (event->type() == QEvent::MouseButtonPress) {
            if (me->button() == Qt::LeftButton)
                leftPress(target, global, mods, &swallow);
            else if (me->button() == Qt::RightButton)
                rightPress(target, global);
        } else if (event->type() == QEvent::MouseMove) {
            mouseMove(target, global, mods);
        } else if (event->type() == QEvent::MouseButtonRelease) {
            if (me->button() == Qt::LeftButton)
                leftRelease(target, global, mods);
            else if (me->button() == Qt::RightButton && OnMouseUp && target) {
                const QPoint local = target->mapFromGlobal(global);
                OnMouseUp(target, Qt::RightButton, mods, local.x(), local.y());
            }
        } else if (target && target != m_base && !qobject_cast<TGrabHandle *>(target) && OnDblClick) {
            OnDblClick(target);
        }
        // Nothing inside the base control sees the mouse while designing.
        swallow = true;
        break;
    }
    case QEvent::ContextMenu:
        // The designer opens its own menu on the right press, so the controls must not open
        // theirs.
        swallow = inBase;
        break;
    case QEvent::KeyPress: {
        auto *ke = static_cast<QKeyEvent *>(event);
        int key = ke->key();
        // Keys are taken from anywhere in the form's window, not just from inside the base
        // control.
        swallow = keyDown(key, ke->modifiers());
        break;
    }
    case QEvent::KeyRelease: {
        auto *ke = static_cast<QKeyEvent *>(event);
        int key = ke->key();
        if (OnKeyUp)
            OnKeyUp(key, ke->modifiers());
        break;
    }
    default:
        return false;
    }
    // Designed controls never keep the focus, so typing never reaches them.
    if (QWidget *f = m_base ? m_base->window()->focusWidget() : nullptr) {
        if (m_base->isAncestorOf(f)) {
            f->clearFocus();
            if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)
                swallow = true;
        }
    }
    return swallow;
}

void TRTDesigner::leftPress(QWidget *target, const QPoint &global, Qt::KeyboardModifiers mods, bool *swallow)
{
    if (!target)
        return;
    // The offset starts at zero, so a press and release without movement moves nothing.
    m_offset = QPoint();
    m_downPoint = global;
    if (auto *h = qobject_cast<TGrabHandle *>(target)) {
        if (selectionCount() < 1)
            return;
        m_sizingHandle = h->index();
        m_dragMode = DragSize;
        // Starting from the present bounds means a click on a handle without movement changes
        // nothing and saves no undo.
        m_newBounds = selected(0)->geometry();
        // The handle keeps the mouse while the button is down, so it is not
        // hidden: it draws nothing until the drag ends.
        for (auto &g : m_handles)
            if (g)
                g->update();
        refreshOverlay();
        return;
    }
    if (target == m_base) {
        // When insertionCheck returns true the press is spent: OnMouseDown is still called, but no
        // selection or drag follows.
        const bool inserted = insertionCheck(target, global);
        const QPoint local = m_base->mapFromGlobal(global);
        if (OnMouseDown)
            OnMouseDown(target, Qt::LeftButton, mods, local.x(), local.y());
        if (inserted)
            return;
        // OnBaseControlClick can switch off clearing and the rubber band separately, for instance
        // to keep the selection while a band is drawn.
        bool clear = true, band = true;
        if (OnBaseControlClick)
            OnBaseControlClick(clear, band, mods, local.x(), local.y());
        if (clear)
            ClearSelection();
        if (band) {
            m_dragMode = DragBand;
            refreshOverlay();
        }
        return;
    }
    if (!CanSelect(target))
        return;
    const bool inserted = insertionCheck(target, global);
    if (OnMouseDown) {
        const QPoint local = target->mapFromGlobal(global);
        OnMouseDown(target, Qt::LeftButton, mods, local.x(), local.y());
    }
    *swallow = true;
    if (inserted)
        return;
    m_dragMode = DragMove;
    if (!(mods & Qt::ShiftModifier)) {
        // Nested controls go before the test below. If the target sits in a selected container it
        // is dropped here, fails the test and becomes the only selection, so it can be dragged out
        // of the group.
        dropNestedSelection();
        // Pressing a control that is already selected keeps the whole group, so the group can be
        // dragged together.
        if (!selection().contains(target)) {
            ClearSelection();
            AddToSelection(target);
        }
        showHandles(false);
    } else {
        // Shift toggles a control in the selection, but the last one cannot be removed this way. A
        // press with Shift starts no drag, so the mode is put back.
        if (!selection().contains(target))
            AddToSelection(target);
        else if (selectionCount() >= 2)
            RemoveFromSelection(target);
        m_dragMode = DragNone;
        showHandles(selectionCount() == 1);
    }
    refreshOverlay();
}

void TRTDesigner::mouseMove(QWidget *target, const QPoint &global, Qt::KeyboardModifiers mods)
{
    if (m_dragMode != DragNone) {
        // The distance is measured from the press point each time, so rounding errors do not add
        // up. Clamping comes after snapping, so a control can reach the parent's edge even when
        // that is not a whole step.
        QPoint d = snapped(global - m_downPoint);
        if (m_dragMode == DragMove)
            d = clampedMove(d);
        m_offset = d;
        if (m_dragMode == DragSize)
            m_newBounds = sizedBounds(d);
        refreshOverlay();
    }
    if (OnMouseMove && target) {
        const QPoint local = target->mapFromGlobal(global);
        OnMouseMove(target, mods, local.x(), local.y(), m_base->mapFromGlobal(global));
    }
}

void TRTDesigner::leftRelease(QWidget *target, const QPoint &global, Qt::KeyboardModifiers mods)
{
    if (OnMouseUp && target) {
        const QPoint local = target->mapFromGlobal(global);
        OnMouseUp(target, Qt::LeftButton, mods, local.x(), local.y());
    }
    // The mode is remembered and cleared first, so showHandles and the callbacks below run with no
    // drag in progress.
    const DragMode mode = m_dragMode;
    m_dragMode = DragNone;
    // Holding Shift at release discards the drag: nothing is moved, sized or selected.
    if (!(mods & Qt::ShiftModifier)) {
        switch (mode) {
        case DragMove: {
            const QPoint d = m_offset;
            if (!d.isNull()) {
                SaveUndo(UndoKind::Move); // taken before the change
                for (QWidget *w : selection())
                    w->move(w->pos() + d);
            }
            // Called after a plain click too, when the offset was zero and nothing moved.
            if (AfterMove)
                AfterMove();
            break;
        }
        case DragSize: {
            QWidget *c = selected(0);
            if (!c)
                break;
            // OnApplySize sees the old and new bounds and can refuse by clearing apply. Undo is
            // saved only for a real difference, before the geometry is set.
            bool apply = true;
            if (OnApplySize)
                OnApplySize(c, c->geometry(), m_newBounds, apply);
            if (apply) {
                if (m_newBounds != c->geometry()) {
                    SaveUndo(UndoKind::Size);
                    c->setGeometry(m_newBounds);
                }
                if (AfterSized)
                    AfterSized();
            }
            break;
        }
        case DragBand: {
            const QRect band = QRect(m_base->mapFromGlobal(m_downPoint), m_base->mapFromGlobal(m_downPoint) + m_offset)
                                   .normalized();
            // Without Ctrl the band picks only direct children of the base control; with Ctrl it
            // also enters containers. Touching the band is enough, a control need not lie fully
            // inside.
            const bool deep = mods & Qt::ControlModifier;
            std::function<void(QWidget *)> walk = [&](QWidget *parent) {
                for (QWidget *c : designedChildren(parent)) {
                    if (band.intersects(boundsInBase(c)))
                        AddToSelection(c);
                    if (const DesignClass *cls = m_registry->classOf(c); deep && cls && cls->container)
                        walk(c);
                }
            };
            walk(m_base);
            break;
        }
        case DragNone: break;
        }
    }
    m_offset = QPoint();
    showHandles(selectionCount() == 1);
    refreshOverlay();
}

void TRTDesigner::endDrag()
{
    // Abandons the drag. As the controls have not moved yet, clearing the mode and the offset is
    // all the undoing it needs.
    if (m_dragMode == DragNone)
        return;
    m_dragMode = DragNone;
    m_offset = QPoint();
    showHandles(selectionCount() == 1);
    refreshOverlay();
}

void TRTDesigner::activationShown()
{
    showHandles(selectionCount() == 1);
    refreshOverlay();
}

void TRTDesigner::rightPress(QWidget *target, const QPoint &global)
{
    // A right press in the middle of a drag cancels it.
    endDrag();
    if (!target)
        return;
    if (qobject_cast<TGrabHandle *>(target)) {
        ClearSelection();
        return;
    }
    if (target == m_base) {
        ClearSelection();
    } else if (!selection().contains(target) && CanSelect(target)) {
        // A control outside the selection replaces it. One already selected keeps the group, so
        // the menu's commands apply to the whole group.
        ClearSelection();
        AddToSelection(target);
        showHandles(true);
    }
    // Rebuilt before each popup because its entries depend on the selection.
    PopulateDesignerMenu();
    m_menu->popup(global);
}

void TRTDesigner::PopulateDesignerMenu()
{
    m_menu->clear();
    if (selectionCount() >= 1) {
        QAction *a = m_menu->addAction(QStringLiteral("&Align to grid"), this, &TRTDesigner::AlignToGrid);
        a->setObjectName(QStringLiteral("PopAlignToGrid"));
        a = m_menu->addAction(QStringLiteral("&Bring to front"), this, &TRTDesigner::BringToFront);
        a->setObjectName(QStringLiteral("PopBringToFront"));
        a = m_menu->addAction(QStringLiteral("&Send to back"), this, &TRTDesigner::SendToBack);
        a->setObjectName(QStringLiteral("PopSendToBack"));
    }
    // Called with an empty selection too, so the menu can be filled even when it has no entries of
    // its own.
    if (OnPopulateDesignerMenu)
        OnPopulateDesignerMenu(m_menu);
}

void TRTDesigner::AlignToGrid()
{
    if (selectionCount() == 0)
        return;
    SaveUndo(UndoKind::Move);
    // Here the position itself is snapped: with a step of 8, x = 13 goes to 16, x = 12 to 16 and x
    // = 4 to 0, halves going to the even multiple.
    for (QWidget *w : selection())
        w->move(roundEven(double(w->x()) / m_gridX) * m_gridX, roundEven(double(w->y()) / m_gridY) * m_gridY);
    placeHandles();
    refreshOverlay();
    if (AfterMove)
        AfterMove();
}

void TRTDesigner::BringToFront()
{
    // Each raise puts a control above the ones before, so the last selected ends on top. The
    // overlay then has to be lifted over them again.
    for (QWidget *w : selection())
        w->raise();
    refreshOverlay();
}

void TRTDesigner::SendToBack()
{
    const QList<QWidget *> sel = selection();
    // Lowered in reverse, so the first selected ends at the bottom and the group keeps the same
    // order among itself as in BringToFront.
    for (auto it = sel.rbegin(); it != sel.rend(); ++it)
        (*it)->lower();
    refreshOverlay();
}

void TRTDesigner::nudge(int dx, int dy, int dw, int dh)
{
    for (QWidget *w : selection()) {
        // Steps are in pixels, not grid units. The position stops at 0 and the size at one grid
        // step.
        QRect r(qMax(0, w->x() + dx), qMax(0, w->y() + dy), qMax(m_gridX, w->width() + dw),
                qMax(m_gridY, w->height() + dh));
        bool apply = true;
        // OnApplySize is asked only when the size is to change, and may refuse for each control
        // separately.
        if ((dw || dh) && OnApplySize)
            OnApplySize(w, w->geometry(), r, apply);
        if (apply)
            w->setGeometry(r);
    }
    placeHandles();
    refreshOverlay();
}

bool TRTDesigner::keyDown(int &key, Qt::KeyboardModifiers mods)
{
    if (OnKeyDown)
        OnKeyDown(key, mods);
    const bool ctrl = mods & Qt::ControlModifier;
    const bool shift = mods & Qt::ShiftModifier;
    const bool autoKeys = AutoKeyboardSupport;
    // These shortcuts are reported as handled even when AutoKeyboardSupport is off; only their
    // action is left out.
    if (ctrl && !shift) {
        switch (key) {
        case Qt::Key_A: if (autoKeys) SelectAll(); return true;
        case Qt::Key_C: if (autoKeys) CopySelection(); return true;
        case Qt::Key_X: if (autoKeys) CutSelection(); return true;
        case Qt::Key_V: if (autoKeys) PasteComponents(); return true;
        case Qt::Key_Z: if (autoKeys) Undo(); return true;
        case Qt::Key_N: if (autoKeys) { ClearSelection(); } return true;
        default: break;
        }
    }
    // Deleting needs Ctrl and does not depend on AutoKeyboardSupport. OnDeleteQuery can stop it.
    if (ctrl && key == Qt::Key_Delete) {
        if (selectionCount() > 0) {
            bool doDelete = true;
            if (OnDeleteQuery)
                OnDeleteQuery(doDelete);
            if (doDelete)
                DeleteSelection();
        }
        return true;
    }
    if (key == Qt::Key_Escape) {
        // Escape selects the parent instead of the control, and clears the selection when the
        // parent is the window. If the parent is the base control, AddToSelection refuses it and
        // the removal leaves nothing selected.
        if (selectionCount() == 1) {
            QWidget *c = selected(0);
            QWidget *parent = c->parentWidget();
            if (parent && parent->isWindow()) {
                ClearSelection();
            } else {
                AddToSelection(parent);
                RemoveFromSelection(c);
            }
            return true;
        }
        return false;
    }
    const bool arrow = key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down;
    if (arrow && (ctrl || shift) && autoKeys && selectionCount() > 0) {
        const int sx = key == Qt::Key_Left ? -1 : key == Qt::Key_Right ? 1 : 0;
        const int sy = key == Qt::Key_Up ? -1 : key == Qt::Key_Down ? 1 : 0;
        // Ctrl moves by a pixel and Shift resizes by a pixel, so Shift+Right widens. With both
        // held, Ctrl is tested first and the control moves.
        if (ctrl)
            nudge(sx, sy, 0, 0);
        else
            nudge(0, 0, sx, sy);
        return true;
    }
    return false;
}

// ---- Server -------------------------------------------------------------------------

TDesignServer::TDesignServer()
{
    // A filter on the application object sees events before their receivers do, which is how a
    // designer keeps them from the controls.
    qApp->installEventFilter(this);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, &TDesignServer::applicationStateChanged);
}

TDesignServer *TDesignServer::instance()
{
    // Lives with the application object; a new one is made for a new application.
    static QPointer<TDesignServer> server;
    if (!server) {
        // The constructor uses qApp, so an application object must exist before the first call.
        server = new TDesignServer;
        server->setParent(qApp);
    }
    return server;
}

void TDesignServer::registerDesigner(TRTDesigner *d)
{
    if (!m_designers.contains(d))
        m_designers.append(d);
}

void TDesignServer::unregisterDesigner(TRTDesigner *d)
{
    m_designers.removeAll(d);
}

bool TDesignServer::eventFilter(QObject *o, QEvent *e)
{
    // OnMessage gets events of other types as well, ahead of the selection below, and can swallow
    // them.
    if (OnMessage) {
        bool handled = false;
        OnMessage(o, e, handled);
        if (handled)
            return true;
    }
    // The filter runs for a great many events, so types no designer handles leave early.
    switch (e->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ContextMenu:
        break;
    default:
        return false;
    }
    // A designer with a drag under way gets the event alone and its answer is final, so no other
    // designer can react to the same mouse movement.
    for (TRTDesigner *d : m_designers)
        if (d->isDragging())
            return d->handleEvent(o, e);
    // The first designer to swallow the event ends the search; if none does, the receiver gets it.
    for (TRTDesigner *d : std::as_const(m_designers))
        if (d->EditMode() && d->handleEvent(o, e))
            return true;
    return false;
}

void TDesignServer::applicationStateChanged(Qt::ApplicationState state)
{
    if (state == Qt::ApplicationActive) {
        if (OnActivate)
            OnActivate();
        for (TRTDesigner *d : m_designers)
            if (d->EditMode())
                d->activationShown();
    } else {
        if (OnDeactivate)
            OnDeactivate();
        // Losing activation may mean the button's release never arrives, so running drags are
        // dropped without being applied.
        for (TRTDesigner *d : m_designers)
            if (d->EditMode())
                d->endDrag();
    }
}
