/*
 * Shows a QMenu's actions in pop-up windows drawn here: the QMenu supplies the items, and
 * TMenus97View lays them out, paints them and takes the input. popup closes what is open, emits
 * aboutToShow and opens a root window, which sizes its rows through measureItem and paints them
 * through paintItem and DrawItem. Submenus open further windows, linked into a chain by child and
 * parentView. Choosing an item closes the root, which takes the chain down, before the action is
 * activated. The engine's m_canvas and m_bannerRect are set around a measuring or painting call
 * and reset after it.
 */
#include "components/menus/menus97.h"

#include <QActionGroup>
#include <QApplication>
#include <QEventLoop>
#include <QFontMetrics>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QToolTip>
#include <QWidget>

#include <cmath>

namespace {

// Tag and break are kept as dynamic properties of the action, so no QAction subclass is needed; a
// property that was not set reads as 0.
const char *const TagProperty = "Tag";
const char *const BreakProperty = "menus97Break";
constexpr int Frame = 3;       // border of the pop-up window
constexpr int BarGap = 6;      // room for the etched line of a bar break
constexpr int SeparatorHeight = 9;
constexpr int CheckBitmap = 17; // size of the tick and radio bitmaps

// Gives the caption as it is seen: "&Save" becomes "Save" and "A && B" becomes "A & B". An & at
// the very end has nothing to mark and is kept.
QString withoutAmpersands(const QString &s)
{
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i] == QLatin1Char('&') && i + 1 < s.size()) {
            ++i;
        }
        out += s[i];
    }
    return out;
}

// Finds the first & that is not doubled and returns the character after it in upper case, so "R&&D
// &x" gives X. A null QChar means the caption has no accelerator; whoever compares the result must
// upper-case the other side too.
QChar accelerator(const QString &caption)
{
    for (qsizetype i = 0; i + 1 < caption.size(); ++i) {
        if (caption[i] == QLatin1Char('&')) {
            if (caption[i + 1] != QLatin1Char('&'))
                return caption[i + 1].toUpper();
            // Skips the second & of the pair, which would otherwise be taken for the start of an
            // accelerator.
            ++i;
        }
    }
    return {};
}

// Multiply then divide in 64 bits, rounded to the nearest integer.
int mulDiv(qint64 a, qint64 b, qint64 c)
{
    if (c == 0)
        return -1;
    // llround takes halves away from zero, so 1 * -5 / 2 gives -3. Negative values do occur: the
    // banner passes colour differences that fall.
    return int(std::llround(double(a * b) / double(c)));
}

// The default item of a menu is the one the menu that holds it names as its
// default action; its own submenu, if it has one, has nothing to say.
bool isDefaultItem(const QAction *item)
{
    // An action can be in several menus and other widgets at once; being the default of one of
    // those menus is enough.
    for (QObject *o : item->associatedObjects())
        if (auto *m = qobject_cast<QMenu *>(o); m && m->defaultAction() == item)
            return true;
    return false;
}

} // namespace

namespace menus97 {

// A null action reads like an untagged one, as 0. setTag and setBreak, in contrast, need a real
// action.
qint64 tag(const QAction *a)
{
    return a ? a->property(TagProperty).toLongLong() : 0;
}

void setTag(QAction *a, qint64 t)
{
    a->setProperty(TagProperty, t);
}

TMenuBreak breakOf(const QAction *a)
{
    return a ? TMenuBreak(a->property(BreakProperty).toInt()) : TMenuBreak::None;
}

void setBreak(QAction *a, TMenuBreak b)
{
    a->setProperty(BreakProperty, int(b));
}

// Both exclusive and exclusive-optional groups count as radio groups; DrawItem then draws a dot
// instead of a tick.
bool isRadioItem(const QAction *a)
{
    return a && a->actionGroup() && a->actionGroup()->exclusionPolicy() != QActionGroup::ExclusionPolicy::None;
}

} // namespace menus97

// ---- The pop-up window --------------------------------------------------------
//
// One window per open menu: the root shows the engine's menu (or, for the main
// menu, one drop-down), and each open submenu gets a window of its own beside
// its item. Qt hands every mouse event to the newest pop-up window, so a window
// passes the events that fall outside it on to the window that opened it, and
// the root asks the engine about events outside every open window (the flat
// menu bar uses that to follow the mouse from button to button).

class TMenus97View : public QWidget
{
public:
    // One laid-out row, in window coordinates. The action is a guarded pointer because it can be
    // deleted while the window is open, so it has to be tested before use. Columns count from 0.
    struct Item {
        QPointer<QAction> action;
        QRect rect;
        bool separator = false;
        int column = 0;
    };

    // The link is cleared before the submenu window is closed, so that the submenu's hideEvent
    // does not reach back into this window while it is being destroyed.
    ~TMenus97View() override
    {
        if (TMenus97View *c = child) {
            child = nullptr;
            c->close();
        }
    }

    // The window has no QWidget parent; parentView is a plain back link. build comes last because
    // it measures the items through the engine and sets the window's size.
    TMenus97View(TPopupMenus97 *engine, QMenu *menu, TMenus97View *parentView)
        : QWidget(nullptr, Qt::Popup | Qt::FramelessWindowHint), menu(menu), parentView(parentView), m_engine(engine)
    {
        // Closing also frees the window, through Qt's deferred deletion, which is why child is a
        // QPointer.
        setAttribute(Qt::WA_DeleteOnClose);
        // A click outside closes the menu and goes no further, so that the
        // button that opened it does not open it again at once.
        setAttribute(Qt::WA_NoMouseReplay);
        // Without tracking, moves with no button held would not arrive and hovering would select
        // nothing.
        setMouseTracking(true);
        setObjectName(parentView ? QStringLiteral("Menus97Submenu") : QStringLiteral("Menus97View"));
        build();
    }

    QPointer<QMenu> menu;
    // Null for the root window. hideEvent uses this to tell the end of a submenu from the end of
    // the whole menu.
    TMenus97View *parentView;
    QPointer<TMenus97View> child; // the open submenu's window
    int childItem = -1;           // the item whose submenu is open
    QList<Item> items;
    // An index into items, -1 for no selection.
    int selected = -1;
    bool focused = false; // the selection came from the keyboard
    // Set on the root by trigger just before it closes; exec picks it up from there.
    QAction *chosen = nullptr;
    QList<int> barLines; // x of the etched lines between columns
    QRect bannerRect;    // empty when this window shows no banner
    bool pressed = false; // a button went down inside the menus since they opened

    TMenus97View *root()
    {
        TMenus97View *v = this;
        while (v->parentView)
            v = v->parentView;
        return v;
    }

    // Lays the visible items out downwards, starting a new column at a break, and fits the window
    // around them. It also runs on open windows when the font changes. Hidden actions get no row,
    // so an index into items is not an index into the menu's actions.
    void build()
    {
        items.clear();
        barLines.clear();
        const QList<QAction *> actions = menu ? menu->actions() : QList<QAction *>();
        bool banner = false;
        if (m_engine->Banner)
            for (QAction *a : actions)
                banner = banner || m_engine->isBannerItem(a);
        // The banner strip lies under the left edge of the first column; its
        // items are measured that much wider and drawn to the right of it.
        int x = Frame, y = Frame, colWidth = 0, column = 0, height = 0;
        // A column's width is known only after its last item. closeColumn then goes back to
        // colStart and gives the rows of the column the same width, so that highlights and hit
        // areas span it.
        int colStart = 0;
        auto closeColumn = [&] {
            for (int i = colStart; i < items.size(); ++i)
                items[i].rect.setWidth(colWidth);
        };
        for (QAction *a : actions) {
            if (!a->isVisible())
                continue;
            const TMenuBreak br = menus97::breakOf(a);
            // A break on the first visible item is ignored, as there is no column to end yet.
            if (br != TMenuBreak::None && !items.isEmpty()) {
                closeColumn();
                x += colWidth;
                if (br == TMenuBreak::Bar) {
                    // With BarGap 6, a column that ends at x = 100 gets its line at 103 and the
                    // next column starts at 106.
                    barLines << x + BarGap / 2;
                    x += BarGap;
                }
                height = qMax(height, y);
                y = Frame;
                colWidth = 0;
                ++column;
                colStart = int(items.size());
            }
            Item it;
            it.action = a;
            it.column = column;
            it.separator = a->isSeparator() || a->text() == QLatin1String("-");
            QSize s;
            // Width 0 keeps a separator from influencing the column's width; closeColumn stretches
            // it later.
            if (it.separator)
                s = QSize(0, SeparatorHeight);
            else
                s = m_engine->measureItem(a) + QSize(TPopupMenus97::MarkAllowance, 0);
            it.rect = QRect(x, y, s.width(), s.height());
            y += s.height();
            colWidth = qMax(colWidth, s.width());
            items << it;
        }
        // No break follows the last column, so it is closed here.
        closeColumn();
        x += colWidth;
        height = qMax(height, y);
        // height is the bottom of the tallest column measured from the window's top and so
        // includes the upper frame. Rows ending at 63 give a strip from 3 to 63, 60 pixels high.
        bannerRect = banner ? QRect(Frame, Frame, m_engine->BannerWidth, height - Frame) : QRect();
        // An empty menu still gets a window, 16 by 16 pixels.
        resize(qMax(x + Frame, 2 * Frame + 10), qMax(height + Frame, 2 * Frame + 10));
    }

    // Gives -1 on the frame and in the gap of a bar break; selectable accepts that value.
    int itemAt(const QPoint &p) const
    {
        for (int i = 0; i < items.size(); ++i)
            if (items[i].rect.contains(p))
                return i;
        return -1;
    }

    // Gives -1 for an action without a row here, such as a hidden one.
    int indexOf(const QAction *a) const
    {
        for (int i = 0; i < items.size(); ++i)
            if (items[i].action == a)
                return i;
        return -1;
    }

    // Checks the range first, so the -1 of itemAt, indexOf or selected can be passed straight in.
    // Separators, deleted actions and disabled items are refused.
    bool selectable(int i) const
    {
        return i >= 0 && i < items.size() && !items[i].separator && items[i].action && items[i].action->isEnabled();
    }

    bool hasSubmenu(int i) const
    {
        return selectable(i) && items[i].action->menu();
    }

    // Makes item i the current one, or none for -1. If only the source changes, from mouse to
    // keyboard or back, just the focus frame is repainted; a real move also closes the submenu of
    // another item and updates the hint.
    void select(int i, bool byKeyboard = false)
    {
        if (i == selected && byKeyboard == focused)
            return;
        const bool moved = i != selected;
        selected = i;
        focused = byKeyboard && i >= 0;
        update();
        if (!moved)
            return;
        if (child && childItem != i)
            closeChild();
        if (!selectable(i)) {
            QToolTip::hideText();
            return;
        }
        QAction *a = items[i].action;
        QString hint = a->statusTip();
        // OnHint receives the item's status tip and its answer is stored as the new status tip, so
        // the next call for this item starts from the previous answer.
        if (m_engine->OnHint)
            hint = m_engine->OnHint(m_engine->PopupMenu(), a, hint);
        a->setStatusTip(hint);
        if (hint.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(mapToGlobal(items[i].rect.bottomRight()), hint, this);
    }

    // Opens the submenu of item i beside it; from the keyboard its first item
    // is selected at once.
    void openChild(int i, bool byKeyboard)
    {
        if (!hasSubmenu(i))
            return;
        // Hovering calls this on each mouse move over the item, so a submenu that is already open
        // must stay as it is; a key press only adds a selection if it has none.
        if (child && childItem == i) {
            if (byKeyboard && child->selected < 0)
                child->step(1);
            return;
        }
        closeChild();
        QMenu *sub = items[i].action->menu();
        // Emitted before the window is built, so that a handler can still fill or change the
        // submenu.
        emit sub->aboutToShow();
        auto *v = new TMenus97View(m_engine, sub, this);
        const QRect r = items[i].rect;
        // Raised by Frame so that the submenu's first row is level with this item.
        QPoint pos = mapToGlobal(QPoint(r.right() + 1, r.top() - Frame));
        if (QScreen *s = QGuiApplication::screenAt(pos)) {
            const QRect avail = s->availableGeometry();
            // Without room on the right the submenu goes to the left of this item. With a screen
            // ending at 1919, x = 1800 and a width of 200, 2000 exceeds 1920 and the window flips.
            if (pos.x() + v->width() > avail.right() + 1)
                pos.setX(mapToGlobal(QPoint(r.left(), 0)).x() - v->width());
            pos.setX(qMax(avail.left(), pos.x()));
            // The inner qMax keeps the upper limit from falling below the lower one when the
            // submenu is taller than the screen; it then starts at the top.
            pos.setY(qBound(avail.top(), pos.y(), qMax(avail.top(), avail.bottom() - v->height())));
        }
        v->move(pos);
        child = v;
        childItem = i;
        v->show();
        v->setFocus();
        if (byKeyboard)
            v->step(1);
    }

    // Clears the link before closing, so the submenu's hideEvent finds nothing left to unlink.
    void closeChild()
    {
        if (TMenus97View *c = child) {
            child = nullptr;
            childItem = -1;
            c->close();
        }
    }

    // Chooses item i: an item with a submenu opens it, any other item closes
    // all the open menus and is triggered.
    void trigger(int i, bool byKeyboard = false)
    {
        // Covers Enter with nothing selected and clicks on separators, disabled items or the
        // frame.
        if (!selectable(i))
            return;
        if (hasSubmenu(i)) {
            select(i, byKeyboard);
            openChild(i, byKeyboard);
            return;
        }
        // Guarded because closing the root emits aboutToHide, and a handler of it may delete the
        // action.
        QPointer<QAction> a = items[i].action;
        TMenus97View *r = root();
        // Must be set before close, since exec reads it while aboutToHide is being emitted.
        r->chosen = a;
        r->close();
        // Activated only after the windows are closed, so that a slot opening a dialog does not
        // find a pop-up still holding mouse and keyboard.
        if (a)
            a->activate(QAction::Trigger);
    }

    // Moves the selection up or down, wrapping at the ends and passing over what cannot be
    // selected. With nothing selected, down starts at the first item and up at the last. After n
    // tries it gives up and the selection stays.
    void step(int by)
    {
        const int n = int(items.size());
        if (n == 0)
            return;
        int i = selected >= 0 ? selected : (by > 0 ? -1 : n);
        for (int k = 0; k < n; ++k) {
            // In C++ the remainder of a negative number is negative, hence the added n: going up
            // from item 0 of 5 gives -1, then 4.
            i = ((i + by) % n + n) % n;
            if (selectable(i)) {
                select(i, true);
                return;
            }
        }
    }

    // Moves to the item nearest in height in the next column that has a selectable one, wrapping
    // around. It returns false in a menu of one column, which leaves Left and Right free for
    // submenus and neighbouring drop-downs.
    bool moveColumn(int step)
    {
        if (items.isEmpty() || items.last().column == 0)
            return false;
        const int cur = selected >= 0 ? items[selected].column : 0;
        const int y = selected >= 0 ? items[selected].rect.center().y() : 0;
        const int last = items.last().column;
        // Makes last + 1 tries, the final one being the starting column itself. From column 2 of
        // three, a step of 1 visits 0, 1 and then 2.
        for (int c = cur + step, k = 0; k <= last; c += step, ++k) {
            if (c < 0)
                c = last;
            if (c > last)
                c = 0;
            int best = -1, dist = INT_MAX;
            for (int i = 0; i < items.size(); ++i)
                if (items[i].column == c && selectable(i)) {
                    const int d = std::abs(items[i].rect.center().y() - y);
                    // Strictly less, so of two items equally far away the upper one wins.
                    if (d < dist) {
                        dist = d;
                        best = i;
                    }
                }
            if (best >= 0) {
                select(best, true);
                return true;
            }
        }
        return false;
    }

    // The enabled items from this menu down to the first enabled item whose
    // caption has c as its accelerator, searching each item before the
    // submenu it opens; empty when there is none.
    static QList<QAction *> acceleratorPath(QMenu *m, QChar c)
    {
        if (!m)
            return {};
        for (QAction *a : m->actions()) {
            if (!a->isVisible() || a->isSeparator() || !a->isEnabled())
                continue;
            // c must be in upper case, as accelerator returns it.
            if (accelerator(a->text()) == c)
                return {a};
            if (a->menu()) {
                QList<QAction *> below = acceleratorPath(a->menu(), c);
                if (!below.isEmpty()) {
                    // The path runs from the outside in: a match inside a submenu comes back as
                    // the item that opens it, followed by the match.
                    below.prepend(a);
                    return below;
                }
            }
        }
        return {};
    }

    // Opens the submenus along the path and triggers its last item. It returns true as soon as a
    // path is found, which counts the key as used.
    bool chooseByAccelerator(QChar c)
    {
        const QList<QAction *> path = acceleratorPath(menu, c);
        if (path.isEmpty())
            return false;
        TMenus97View *v = this;
        for (qsizetype k = 0; k + 1 < path.size() && v; ++k) {
            // The path was found before the submenus' aboutToShow handlers ran, so each item is
            // looked up again in its window; openChild and trigger ignore the -1 of an item that
            // has gone.
            const int i = v->indexOf(path[k]);
            v->select(i, true);
            // Opened as by mouse, so that the submenu does not first select its own first item.
            v->openChild(i, false);
            v = v->child;
        }
        if (v)
            v->trigger(v->indexOf(path.last()), true);
        return true;
    }

    // The open window (this or one that opened it) under a global point.
    TMenus97View *viewAt(const QPoint &global)
    {
        // Goes from this window outwards, so where windows overlap the newer one, which lies on
        // top, is found first.
        for (TMenus97View *v = this; v; v = v->parentView)
            if (v->rect().contains(v->mapFromGlobal(global)))
                return v;
        return nullptr;
    }

protected:
    // Works from back to front: face, frame, lines between columns, rows, and last the banner.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const QPalette pal = palette();
        const QColor face = m_engine->Brush.isValid() ? m_engine->Brush : pal.color(QPalette::Button);
        p.fillRect(rect(), face);
        // Raised outer frame.
        p.setPen(pal.color(QPalette::Light));
        p.drawLine(0, 0, width() - 1, 0);
        p.drawLine(0, 0, 0, height() - 1);
        p.setPen(pal.color(QPalette::Shadow));
        p.drawLine(0, height() - 1, width() - 1, height() - 1);
        p.drawLine(width() - 1, 0, width() - 1, height() - 1);
        p.setPen(pal.color(QPalette::Dark));
        p.drawLine(1, height() - 2, width() - 2, height() - 2);
        p.drawLine(width() - 2, 1, width() - 2, height() - 2);
        for (int x : barLines) {
            p.setPen(pal.color(QPalette::Dark));
            p.drawLine(x - 1, Frame, x - 1, height() - Frame - 1);
            p.setPen(pal.color(QPalette::Light));
            p.drawLine(x, Frame, x, height() - Frame - 1);
        }
        // The windows share one engine, so each sets its own strip for DrawItem while it paints
        // and clears it at the end; otherwise items drawn elsewhere could be shifted aside for a
        // banner that is not there.
        m_engine->m_bannerRect = bannerRect;
        for (int i = 0; i < items.size(); ++i) {
            const Item &it = items[i];
            if (!it.action)
                continue;
            if (it.separator) {
                const int y = it.rect.center().y();
                p.setPen(pal.color(QPalette::Dark));
                p.drawLine(it.rect.left() + 1, y, it.rect.right() - 1, y);
                p.setPen(pal.color(QPalette::Light));
                p.drawLine(it.rect.left() + 1, y + 1, it.rect.right() - 1, y + 1);
                continue;
            }
            TOwnerDrawState state = 0;
            // The item whose submenu is open stays highlighted even if it is not the selected one;
            // the focus frame goes to the selected item alone.
            const bool sel = (i == selected || i == childItem) && selectable(i);
            if (sel)
                state |= odSelected;
            if (sel && focused && i == selected)
                state |= odFocused;
            if (!it.action->isEnabled())
                state |= odGrayed | odDisabled;
            if (it.action->isChecked())
                state |= odChecked;
            m_engine->paintItem(p, it.action, it.rect, state);
            if (it.action->menu())
                drawArrow(p, it.rect, sel, it.action->isEnabled());
        }
        // Drawn after the rows to cover the left ends of the first column's separator lines, which
        // run across the full row.
        if (!bannerRect.isEmpty())
            m_engine->drawBanner(p, bannerRect);
        m_engine->m_bannerRect = QRect();
    }

    // The submenu arrow, in the room every item gets at its right for it.
    void drawArrow(QPainter &p, const QRect &r, bool selected, bool enabled)
    {
        const QPalette pal = QApplication::palette();
        const QColor c = !enabled ? pal.color(QPalette::Dark)
                                  : selected ? (m_engine->HiliteFontColor.isValid() ? m_engine->HiliteFontColor
                                                                                    : pal.color(QPalette::HighlightedText))
                                             : pal.color(QPalette::WindowText);
        // Centres the arrow in the MarkAllowance that build added to the row's width.
        const int cx = r.right() - TPopupMenus97::MarkAllowance / 2, cy = r.center().y();
        const QPoint tri[3] = {QPoint(cx - 2, cy - 4), QPoint(cx + 2, cy), QPoint(cx - 2, cy + 4)};
        p.save();
        p.setPen(c);
        p.setBrush(c);
        p.drawPolygon(tri, 3);
        p.restore();
    }

    // Selects the item under the pointer and opens its submenu. select runs first because it
    // closes the submenu of the item left behind.
    void hover(const QPoint &at)
    {
        const int i = itemAt(at);
        if (!selectable(i)) {
            // With a submenu open, crossing a separator or disabled item on the way to it changes
            // nothing; without one, the selection is cleared.
            if (!child)
                select(-1);
            return;
        }
        select(i);
        if (hasSubmenu(i))
            openChild(i, false);
    }

    void mouseMoveEvent(QMouseEvent *e) override
    {
        const QPoint g = e->globalPosition().toPoint();
        if (rect().contains(e->position().toPoint())) {
            hover(e->position().toPoint());
            return;
        }
        if (child)
            return; // the pointer left for the open submenu, or went nowhere
        // Hovering over another item of an outer window closes this window, so nothing may follow
        // the call but the return.
        if (TMenus97View *v = parentView ? parentView->viewAt(g) : nullptr) {
            v->hover(v->mapFromGlobal(g));
            return;
        }
        select(-1);
        // false marks a move rather than a press; the result does not matter here.
        m_engine->mouseOutside(g, false);
    }

    void leaveEvent(QEvent *) override
    {
        // The selection stays while a submenu is open, since the pointer has probably moved into
        // it.
        if (!child)
            select(-1);
    }

    void mousePressEvent(QMouseEvent *e) override
    {
        const QPoint g = e->globalPosition().toPoint();
        TMenus97View *v = viewAt(g);
        if (!v) {
            // Outside every open menu: the flat menu bar may take the click
            // (its own button closes the menu, another opens its menu);
            // otherwise the menus close and the click goes no further.
            if (!m_engine->mouseOutside(g, true))
                root()->close();
            return;
        }
        root()->pressed = true;
        // A press on an outer window first closes what was opened from it; hover then selects the
        // item pressed and reopens its submenu if it has one.
        if (v != this) {
            v->closeChild();
            v->hover(v->mapFromGlobal(g));
        }
    }

    void mouseReleaseEvent(QMouseEvent *e) override
    {
        const QPoint g = e->globalPosition().toPoint();
        TMenus97View *v = viewAt(g);
        TMenus97View *r = root();
        if (!v) {
            // The release of the click that opened the menu (on the button
            // that opened it) leaves it open; one after a press in the menu
            // closes it.
            if (r->pressed)
                r->close();
            return;
        }
        const int i = v->itemAt(v->mapFromGlobal(g));
        // Without an earlier press in the menus, a release over a selectable item still chooses
        // it. That allows pressing the button that opens the menu, dragging to an item and letting
        // go.
        if (!r->pressed && !v->selectable(i))
            return;
        if (v->hasSubmenu(i)) {
            v->openChild(i, false);
            return;
        }
        v->trigger(i);
    }

    void keyPressEvent(QKeyEvent *e) override
    {
        switch (e->key()) {
        // Closes this window alone: in a submenu Esc goes back one level, in the root it ends the
        // menu.
        case Qt::Key_Escape: close(); return;
        case Qt::Key_Up: step(-1); return;
        case Qt::Key_Down: step(1); return;
        // Left tries the neighbouring column first, then closes a submenu, and only from the root
        // asks the engine to move sideways. Right tries a submenu, then a column, then the engine,
        // even from within a submenu.
        case Qt::Key_Left:
            if (moveColumn(-1))
                return;
            if (parentView)
                close();
            else
                m_engine->moveSideways(-1);
            return;
        case Qt::Key_Right:
            if (hasSubmenu(selected)) {
                openChild(selected, true);
                return;
            }
            if (!moveColumn(1))
                m_engine->moveSideways(1);
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space: trigger(selected, true); return;
        default: break;
        }
        // Menu characters: the first enabled item whose caption has the
        // typed character as its accelerator, in this menu or below it.
        const QString t = e->text().toUpper();
        // Keys without text, and text that grows in upper case as ß does to SS, match no
        // accelerator.
        if (t.size() == 1 && chooseByAccelerator(t[0]))
            return;
        QWidget::keyPressEvent(e);
    }

    // Takes down the windows opened from this one, unlinks it from its parent and, for the root,
    // announces the end of the menu. aboutToHide goes out while the window still exists, so that
    // exec can read chosen from it.
    void hideEvent(QHideEvent *e) override
    {
        closeChild();
        // Still linked when the window was closed directly, as by Esc; closeChild has already
        // cleared the link.
        if (parentView && parentView->child == this) {
            parentView->child = nullptr;
            parentView->childItem = -1;
            parentView->update();
        }
        QToolTip::hideText();
        QWidget::hideEvent(e);
        if (!parentView)
            emit m_engine->aboutToHide();
    }

private:
    TPopupMenus97 *m_engine;
};

// ---- The engine -----------------------------------------------------------------

TPopupMenus97::TPopupMenus97(QObject *owner) : QObject(owner)
{
    // The colours are starting values from the current palette; eventFilter follows changes of the
    // font, not of these.
    const QPalette pal = QApplication::palette();
    Brush = pal.color(QPalette::Button);
    HiliteBar = pal.color(QPalette::Highlight);
    HiliteFontColor = pal.color(QPalette::HighlightedText);
    BannerColor = pal.color(QPalette::Highlight);
    BannerFont = QFont(QStringLiteral("Arial"));
    BannerFont.setPointSize(12);
    setDefaultFont(true);
    // The system's menu font can change while the program runs (a new desktop
    // font or scale); Qt then tells the application and its widgets.
    if (QCoreApplication *app = QCoreApplication::instance())
        app->installEventFilter(this);
}

// A change of the desktop's settings reaches the program as ThemeChange on its
// windows, after Qt has loaded the new fonts; a font set by the program itself
// comes as ApplicationFontChange.
bool TPopupMenus97::eventFilter(QObject *watched, QEvent *e)
{
    // The filter sits on the application and so sees the events of many objects, and one font
    // change can arrive repeatedly; followSystemFont returns early once the fonts match.
    if (m_defaultFont && (e->type() == QEvent::ApplicationFontChange || e->type() == QEvent::ThemeChange))
        followSystemFont();
    return QObject::eventFilter(watched, e);
}

// Takes Qt's font for QMenu for both plain and highlighted items, then lays the open windows out
// again from the root inwards. They change size but are not moved.
void TPopupMenus97::followSystemFont()
{
    const QFont f = QApplication::font("QMenu");
    if (f == m_font && f == m_hiliteFont)
        return;
    m_font = f;
    m_hiliteFont = f;
    // Sizes measured in the old font no longer hold.
    for (TMenus97View *v = m_view; v; v = v->child) {
        v->build();
        v->update();
    }
}

// Deletes the root directly: close would leave the freeing to the event loop, and the window would
// go on pointing at an engine that is gone. The window's own destructor closes its submenu.
TPopupMenus97::~TPopupMenus97()
{
    if (m_view)
        delete m_view.data();
}

QMenu *TPopupMenus97::PopupMenu() const
{
    return m_menu;
}

// Open windows show the old menu's items, so they are closed before the pointer changes.
void TPopupMenus97::setPopupMenu(QMenu *menu)
{
    close();
    m_menu = menu;
}

// Choosing either font stops the following of the system font for both of them;
// setDefaultFont(true) resumes it.
void TPopupMenus97::setFont(const QFont &f)
{
    m_font = f;
    m_defaultFont = false;
}

void TPopupMenus97::setHiliteFont(const QFont &f)
{
    m_hiliteFont = f;
    m_defaultFont = false;
}

// Turning it off leaves the current fonts in place and only stops them from following the system.
void TPopupMenus97::setDefaultFont(bool on)
{
    m_defaultFont = on;
    if (on) {
        m_font = QApplication::font("QMenu");
        m_hiliteFont = m_font;
    }
}

// The first image stands for all of them. Without images the result is 17 + 4 = 21 pixels.
int TPopupMenus97::markWidth() const
{
    if (!Images.isEmpty())
        return Images.first().width() + 4;
    return CheckBitmap + 4;
}

int TPopupMenus97::markHeight() const
{
    if (!Images.isEmpty())
        return Images.first().height() + 4;
    return CheckBitmap + 4;
}

// The larger of the mark and the caption plus 6: with no images and a caption 16 pixels high, 22
// rather than 21. DrawItem also uses it as the height of the box around the mark.
int TPopupMenus97::defaultItemHeight(QAction *item) const
{
    const QFontMetrics fm(m_font);
    const QString caption = item->text().isEmpty() ? QStringLiteral(" ") : withoutAmpersands(item->text());
    return qMax(markHeight(), fm.boundingRect(caption).height() + 6);
}

// A top-level item (tag -1, or 256 and up) is as wide as its own content. Any other item is
// measured by all its siblings, so that shortcuts line up. With a mark of 21, captions of 60 and
// 80 and a 40-pixel shortcut on the first, the width is the larger of 21 + 80 and 60 + 40 + 42, so
// 142.
int TPopupMenus97::defaultItemWidth(QAction *item) const
{
    const QFontMetrics fm(m_font);
    auto captionWidth = [&](QAction *a) { return fm.horizontalAdvance(withoutAmpersands(a->text())); };
    const qint64 t = menus97::tag(item);
    int width;
    if (t == -1 || t >= 256) {
        width = captionWidth(item) + 5;
        if (t >= 256 && !Images.isEmpty())
            width += Images.first().width() + 2;
    } else {
        const QMenu *holder = menuOf(item);
        const QList<QAction *> siblings = holder ? holder->actions() : QList<QAction *>{item};
        int caption = 0, shortcut = 0, captionWithShortcut = 0;
        for (QAction *a : siblings) {
            if (a->isSeparator())
                continue;
            int w = captionWidth(a);
            if (a->menu())
                w += siblings.size() < 2 ? markWidth() / 2 : markWidth();
            caption = qMax(caption, w);
            const QString sc = a->shortcut().toString(QKeySequence::NativeText);
            if (!sc.isEmpty()) {
                shortcut = qMax(shortcut, fm.horizontalAdvance(sc));
                // Only captions that have a shortcut count here, so a long caption without one
                // does not push the shortcuts outwards.
                captionWithShortcut = qMax(captionWithShortcut, w);
            }
        }
        width = markWidth() + caption;
        if (shortcut > 0)
            width = qMax(width, captionWithShortcut + shortcut + 2 * markWidth());
    }
    if (Banner && isBannerItem(item))
        width += BannerWidth;
    return width;
}

namespace {

// Looks in this menu before going into its submenus, depth first. The depth limit ends the
// recursion when menus contain each other.
QMenu *findHolder(QMenu *m, const QAction *item, int depth = 0)
{
    if (!m || depth > 32)
        return nullptr;
    if (m->actions().contains(item))
        return m;
    for (QAction *a : m->actions())
        if (QMenu *sub = a->menu())
            if (QMenu *found = findHolder(sub, item, depth + 1))
                return found;
    return nullptr;
}

} // namespace

// Falls back to the engine's own menu for an item found nowhere, which is null when no menu is
// set.
QMenu *TPopupMenus97::menuOf(const QAction *item) const
{
    QMenu *m = findHolder(m_menu, item);
    return m ? m : m_menu.data();
}

// Here the banner belongs to the items of the menu itself, not to those of its submenus; a derived
// class can decide otherwise.
bool TPopupMenus97::isBannerItem(const QAction *item) const
{
    return m_menu && m_menu->actions().contains(item);
}

// false means the point was not dealt with, and after a press the window then closes the menus.
bool TPopupMenus97::mouseOutside(const QPoint &, bool)
{
    return false;
}

// A plain pop-up has no neighbour to move to; a derived class with several drop-downs overrides
// this.
void TPopupMenus97::moveSideways(int) {}

void TPopupMenus97::DrawTopItem(QAction *, const QRect &, TOwnerDrawState) {}

// Gives the row size without the submenu arrow's room, which build adds. The one-pixel image
// exists so that OnMeasureItem finds a canvas with the menu's font while no window is being
// painted.
QSize TPopupMenus97::measureItem(QAction *item)
{
    QImage device(1, 1, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&device);
    p.setFont(m_font);
    m_canvas = &p;
    // A fixed ItemHeight or ItemWidth replaces the computed size, 0 meaning computed;
    // OnMeasureItem is called after that.
    int h = ItemHeight != 0 ? ItemHeight : defaultItemHeight(item);
    int w = ItemWidth != 0 ? ItemWidth : defaultItemWidth(item);
    if (OnMeasureItem)
        OnMeasureItem(m_menu, item, h, w);
    // The painter is local, so the pointer must not outlive this call.
    m_canvas = nullptr;
    return QSize(w, h);
}

// Sets font, brush and pen for the item's state before DrawItem, so that an OnDrawItem handler
// starts from usable settings; save and restore keep its changes away from the next row.
void TPopupMenus97::paintItem(QPainter &p, QAction *item, const QRect &rect, TOwnerDrawState state)
{
    p.save();
    p.setFont(m_font);
    p.setBrush(Brush);
    p.setPen(QApplication::palette().color(QPalette::WindowText));
    if (state & odSelected) {
        p.setBrush(QApplication::palette().color(QPalette::Highlight));
        p.setPen(QApplication::palette().color(QPalette::HighlightedText));
    }
    m_canvas = &p;
    DrawItem(item, rect, state);
    m_canvas = nullptr;
    p.restore();
    if (state & odFocused) {
        // A dotted frame inverting what lies under it, one pixel inside.
        p.save();
        // Combining with white by exclusive or inverts the pixels below, so the frame shows on any
        // background.
        p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        QPen pen(Qt::white, 1, Qt::CustomDashLine);
        pen.setDashPattern({1, 1});
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // A one-pixel pen draws the right and bottom edges one pixel past the rectangle's size;
        // the -1 keeps the frame inside the row.
        p.drawRect(rect.adjusted(0, 0, -1, -1));
        p.restore();
    }
}

void TPopupMenus97::DrawItem(QAction *item, const QRect &rect, TOwnerDrawState state)
{
    // The space is written into the action itself, so handlers and later drawing also find a
    // caption that is not empty.
    if (item->text().isEmpty())
        item->setText(QStringLiteral(" "));
    // true from the handler means it has drawn the item, and nothing is added.
    if (OnDrawItem && OnDrawItem(m_menu, item, rect, state))
        return;
    const qint64 t = menus97::tag(item);
    // The same split as in defaultItemWidth. Tags 0 to 255 go on as image numbers, and -2 goes on
    // as an item without image.
    if (t == -1 || t > 255) {
        DrawTopItem(item, rect, state); // top-level items of a main menu
        return;
    }
    // Requires m_canvas to be set, as paintItem does around its call.
    QPainter &p = *m_canvas;
    const QPalette pal = QApplication::palette();
    QRect r = rect;
    // A banner item that starts at the banner strip is drawn beside it.
    if (Banner && !m_bannerRect.isEmpty() && r.left() == m_bannerRect.left() && isBannerItem(item))
        r.setLeft(r.left() + BannerWidth + 2);
    const bool selected = state & odSelected;
    const bool enabled = item->isEnabled();
    const QString caption = item->text();
    // The view draws a lone "-" itself, so what arrives here is a separator with a label:
    // "-Recent" draws the line and then the word Recent.
    const bool separator = caption.startsWith(QLatin1Char('-'));
    // A disabled item is not filled, so the window's face stays visible and selection gives it no
    // highlight.
    if (enabled && !separator)
        p.fillRect(r, selected ? HiliteBar : Brush);
    if (separator) {
        const int y = r.center().y();
        p.setPen(pal.color(QPalette::Dark));
        p.drawLine(r.left() + 1, y, r.right() - 1, y);
        p.setPen(pal.color(QPalette::Light));
        p.drawLine(r.left() + 1, y + 1, r.right() - 1, y + 1);
    }
    // An action never given a tag reads as 0 and so shows image 0 when there is one; a negative
    // tag prevents that.
    const bool hasImage = t >= 0 && t < Images.size();
    const int boxW = (hasImage ? Images[int(t)].width() : CheckBitmap) + 4;
    const QRect box(r.left(), r.top(), boxW, defaultItemHeight(item));
    if (enabled && !separator) {
        const bool checked = item->isChecked();
        if (Menus97Look == TMenus97Look::mlOffice97Look && (checked || hasImage)) {
            // An image alone gets a raised box. A checked item gets a sunken one on light grey,
            // which turns raised without the grey while it is selected.
            const bool raised = (selected && checked) || (hasImage && !checked);
            if (checked && !selected)
                p.fillRect(box, QColor(0xE0, 0xE0, 0xE0));
            p.setPen(pal.color(raised ? QPalette::Light : QPalette::Dark));
            p.drawLine(box.topLeft(), box.topRight());
            p.drawLine(box.topLeft(), box.bottomLeft());
            p.setPen(pal.color(raised ? QPalette::Dark : QPalette::Light));
            p.drawLine(box.bottomLeft(), box.bottomRight());
            p.drawLine(box.topRight(), box.bottomRight());
        }
        // The image takes the place of the tick, so on a checked item with an image only the box
        // can show the check.
        if (hasImage)
            p.drawPixmap(r.left() + 2, r.top() + 2, Images[int(t)]);
        else if (checked)
            p.drawPixmap(r.left() + 1, r.top() + 1, markBitmap(menus97::isRadioItem(item)));
    } else if (hasImage) {
        // Embossed: highlight one pixel down and right, then shadow.
        QImage mask = Images[int(t)].toImage().convertToFormat(QImage::Format_ARGB32);
        for (const auto &[role, offset] : {std::pair{QPalette::Light, 1}, std::pair{QPalette::Dark, 0}}) {
            QImage tinted = mask;
            QPainter tp(&tinted);
            // SourceIn keeps the image's transparency and replaces its colours, which leaves its
            // shape in a single colour.
            tp.setCompositionMode(QPainter::CompositionMode_SourceIn);
            tp.fillRect(tinted.rect(), pal.color(role));
            tp.end();
            p.drawImage(r.left() + 2 + offset, r.top() + 2 + offset, tinted);
        }
    }
    p.setFont(selected ? m_hiliteFont : m_font);
    // Without an image the text starts 17 + 7 = 24 pixels in, whether or not a tick is drawn, so
    // captions stay aligned.
    r.setLeft(r.left() + (hasImage ? Images[int(t)].width() : CheckBitmap) + 7);
    QString text = separator ? caption.mid(1) : caption;
    QFont f = p.font();
    if (isDefaultItem(item))
        f.setBold(true);
    p.setFont(f);
    const QString sc = item->shortcut().toString(QKeySequence::NativeText);
    const int flags = Qt::AlignVCenter | Qt::TextShowMnemonic | Qt::TextSingleLine | Qt::TextExpandTabs;
    // Draws caption and shortcut in one colour, shifted by dx both ways. The shortcut is aligned
    // right with markWidth left free beyond it.
    auto drawText = [&](const QColor &c, int dx) {
        p.setPen(c);
        p.drawText(r.translated(dx, dx), Qt::AlignLeft | flags, text);
        if (!sc.isEmpty())
            p.drawText(r.adjusted(0, 0, -markWidth(), 0).translated(dx, dx), Qt::AlignRight | flags, sc);
    };
    if (!enabled) {
        // The light copy goes first, one pixel down and right, so that the dark text lies over it.
        drawText(pal.color(QPalette::Light), 1);
        drawText(pal.color(QPalette::Dark), 0);
    } else {
        drawText(selected ? (HiliteFontColor.isValid() ? HiliteFontColor : pal.color(QPalette::HighlightedText))
                          : pal.color(QPalette::WindowText),
                 0);
    }
}

// Renders the strip once and reuses the picture until the size changes; openView discards it, so
// new colours or text appear at the next opening.
void TPopupMenus97::drawBanner(QPainter &p, const QRect &bannerRect)
{
    if (m_bannerPicture.size() != bannerRect.size()) {
        QPixmap pic(bannerRect.size());
        QPainter bp(&pic);
        const int h = pic.height();
        const int n = BannerColor == BannerEndColor ? 1 : BannerNumColors;
        for (int i = 0; i < qMax(n, 1); ++i) {
            QColor c = BannerColor;
            // The last band gets exactly the end colour: red from 0 to 200 in 5 bands gives 0, 50,
            // 100, 150, 200. With a single band the division by n - 1 would be by zero.
            if (n >= 2)
                c = QColor(BannerColor.red() + mulDiv(i, BannerEndColor.red() - BannerColor.red(), n - 1),
                           BannerColor.green() + mulDiv(i, BannerEndColor.green() - BannerColor.green(), n - 1),
                           BannerColor.blue() + mulDiv(i, BannerEndColor.blue() - BannerColor.blue(), n - 1));
            // Each band ends where the next begins, so rounding leaves no gaps: 100 pixels in 3
            // bands are cut at 0, 33, 67 and 100.
            const int top = mulDiv(i, h, qMax(n, 1));
            const int bottom = mulDiv(i + 1, h, qMax(n, 1));
            bp.fillRect(0, top, pic.width(), bottom - top, c);
        }
        const int reserved = BannerImage >= 0 ? pic.width() + 4 : 0;
        bp.setFont(BannerFont);
        const int tw = bp.fontMetrics().horizontalAdvance(BannerText);
        const int length = h - reserved;
        int along; // distance of the text's start from the bottom
        switch (BannerJustification) {
        case TBannerJustification::bjTop: along = length - tw; break;
        case TBannerJustification::bjBottom: along = 0; break;
        default: along = (length - tw) / 2; break;
        }
        // After the turn by -90 degrees the text runs upwards from this point. With nothing
        // reserved, a height of 200 and a text of 80, it starts at 200 for bjBottom, at 80 for
        // bjTop and at 140 when centred. Half the ascent puts the letters roughly in the middle of
        // the width.
        bp.translate(pic.width() / 2 + bp.fontMetrics().ascent() / 2, h - reserved - along);
        bp.rotate(-90);
        bp.setPen(BannerFontColor);
        bp.drawText(0, 0, BannerText);
        bp.end();
        m_bannerPicture = pic;
    }
    p.drawPixmap(bannerRect.topLeft(), m_bannerPicture);
}

// Drawn on a transparent ground, so that the row's fill or highlight shows around the mark.
QPixmap TPopupMenus97::markBitmap(bool radio) const
{
    QPixmap pm(CheckBitmap, CheckBitmap);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    if (radio) {
        p.drawEllipse(QPointF(8.5, 8.5), 3, 3);
    } else {
        QPainterPath tick;
        tick.moveTo(4.5, 8.5);
        tick.lineTo(7.5, 11.5);
        tick.lineTo(12.5, 5.5);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(Qt::black, 2));
        p.drawPath(tick);
    }
    return pm;
}

// Opens the menu and returns at once, while exec waits for it to close. An earlier menu is closed
// first, and nothing opens when no menu is set.
void TPopupMenus97::popup(const QPoint &globalPos)
{
    close();
    if (!m_menu)
        return;
    // Comes before the window is built, so that handlers can still add, hide or disable items.
    emit m_menu->aboutToShow();
    // Has to precede openView, which measures the rows in m_font.
    if (m_defaultFont)
        followSystemFont();
    openView(m_menu, globalPos);
}

void TPopupMenus97::openView(QMenu *menu, const QPoint &globalPos)
{
    m_bannerPicture = QPixmap();
    auto *v = new TMenus97View(this, menu, nullptr);
    m_view = v;
    QPoint pos = globalPos;
    if (QScreen *s = QGuiApplication::screenAt(globalPos)) {
        const QRect avail = s->availableGeometry();
        // Moves the menu back onto the screen: with x from 0 to 1919 and a width of 200, a request
        // for 1900 becomes 1719. A menu wider than the screen starts at its left edge.
        pos.setX(qBound(avail.left(), pos.x(), qMax(avail.left(), avail.right() - v->width())));
        pos.setY(qBound(avail.top(), pos.y(), qMax(avail.top(), avail.bottom() - v->height())));
    }
    v->move(pos);
    v->show();
    v->setFocus();
}

// Waits in a local event loop until the root window is destroyed, then returns the chosen action,
// or null if the menu was dismissed. Deletion is deferred, so the chosen action has already been
// activated when this returns.
QAction *TPopupMenus97::exec(const QPoint &globalPos)
{
    popup(globalPos);
    if (!m_view)
        return nullptr;
    QPointer<QAction> result;
    QEventLoop loop;
    TMenus97View *v = m_view;
    connect(v, &QObject::destroyed, &loop, &QEventLoop::quit);
    // The choice is copied while the window still exists; by the time destroyed ends the loop it
    // can no longer be read.
    const auto conn = connect(this, &TPopupMenus97::aboutToHide, this, [&result, v] { result = v->chosen; });
    loop.exec();
    // The lambda refers to the local result, so it must not stay connected after this function
    // returns.
    disconnect(conn);
    return result;
}

// Closing the root is enough: its hideEvent closes the submenus and emits aboutToHide.
void TPopupMenus97::close()
{
    if (m_view)
        m_view->close();
}

QWidget *TPopupMenus97::view() const
{
    return m_view;
}

// The rectangle is relative to the window that shows the item, which for a submenu's item is not
// the root. It is empty when no open window has the item.
QRect TPopupMenus97::itemRect(const QAction *item) const
{
    for (TMenus97View *v = m_view; v; v = v->child)
        for (const auto &it : v->items)
            if (it.action == item)
                return it.rect;
    return {};
}

// Null when the menu is not open at the moment.
QWidget *TPopupMenus97::viewOf(const QMenu *menu) const
{
    for (TMenus97View *v = m_view; v; v = v->child)
        if (v->menu == menu)
            return v;
    return nullptr;
}
