/*
 * Provides a main menu bar with drop-downs. TMenuBar97 builds a TMenuSpeedButton for every visible
 * top-level action that is not a separator, and TMainMenus97 opens the drop-down and paints the
 * items. m_open and m_hot are indexes into the bar's buttons, with -1 for none, and the buttons
 * paint themselves from them. Keys reach the bar through an application-wide event filter or, in
 * keyboard mode, through its own focus. When a drop-down hides, dropDownClosed resets this state.
 */
#include "components/menus/mainmenus97.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

namespace {

// Returns the upper-case letter after the first single ampersand, or a null QChar. A doubled
// ampersand is a literal one and is skipped as a pair: "A&&B&C" gives C, not B.
QChar acceleratorOf(const QString &caption)
{
    for (qsizetype i = 0; i + 1 < caption.size(); ++i) {
        if (caption[i] == QLatin1Char('&')) {
            if (caption[i + 1] != QLatin1Char('&'))
                return caption[i + 1].toUpper();
            ++i;
        }
    }
    return {};
}

} // namespace

// ---- TMainMenus97 -----------------------------------------------------------------

TMainMenus97::TMainMenus97(QObject *owner) : TPopupMenus97(owner)
{
    connect(this, &TPopupMenus97::aboutToHide, this, [this] {
        // Cleared before the bar is told, so openItem already answers null while dropDownClosed
        // runs.
        m_openItem = nullptr;
        if (m_bar)
            m_bar->dropDownClosed();
    });
}

void TMainMenus97::setMenu(QMenu *menu)
{
    setPopupMenu(menu);
    RefreshTags();
}

// Needed again after actions are added or removed, because the bar makes its buttons from the list
// as it stands at this moment.
void TMainMenus97::RefreshTags()
{
    SetDefaultTags(Menu(), 0);
    if (m_bar)
        m_bar->rebuild();
}

void TMainMenus97::SetDefaultTags(QMenu *menu, int level)
{
    // The depth limit ends the recursion when a menu is reachable from one of its own submenus.
    if (!menu || level > 32)
        return;
    for (QAction *a : menu->actions()) {
        // Only a zero tag is filled in, so tags set elsewhere survive and a second run changes
        // nothing. Top-level items get -1, deeper ones -2.
        if (menus97::tag(a) == 0)
            menus97::setTag(a, level == 0 ? -1 : -2);
        if (a->menu())
            SetDefaultTags(a->menu(), level + 1);
    }
}

int TMainMenus97::GetItemHeight()
{
    // A nonzero ItemHeight overrides the measuring. Otherwise the first action sets the height,
    // and a menu without actions falls back on the font.
    if (ItemHeight != 0)
        return ItemHeight;
    QMenu *m = Menu();
    if (!m || m->actions().isEmpty())
        return QFontMetrics(Font()).height() + 6;
    return defaultItemHeight(m->actions().first());
}

void TMainMenus97::popupItem(QAction *top, const QPoint &globalPos, bool selectFirst)
{
    // An item without a menu returns after this with nothing open; openButton recognises that
    // through openItem and runs the item as a command.
    close();
    if (!top || !top->menu())
        return;
    // Emitted by hand before the view is opened, so that slots which fill or update the menu on
    // aboutToShow have done so by then.
    emit top->menu()->aboutToShow();
    // Set after close, since hiding the previous drop-down runs the handler that clears
    // m_openItem.
    m_openItem = top;
    openView(top->menu(), globalPos);
    if (selectFirst && view()) {
        // The same as Down in the fresh drop-down.
        QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
        QCoreApplication::sendEvent(view(), &down);
    }
}

QAction *TMainMenus97::openItem() const
{
    // The view decides: without one, a remembered item does not count as open.
    return view() ? m_openItem.data() : nullptr;
}

// True for the direct entries of the first top-level menu; entries of its submenus do not count.
bool TMainMenus97::isBannerItem(const QAction *item) const
{
    QMenu *m = Menu();
    if (!m || m->actions().isEmpty() || !m->actions().first()->menu())
        return false;
    return m->actions().first()->menu()->actions().contains(item);
}

void TMainMenus97::DrawTopItem(QAction *item, const QRect &rect, TOwnerDrawState state)
{
    QPainter &p = *Canvas();
    const QPalette pal = QApplication::palette();
    p.fillRect(rect, Brush);
    // An open item gets a sunken frame and a hot one a raised frame, by swapping the dark and
    // light edges.
    const bool open = state & odSelected;
    if (open || (state & odHotLight)) {
        p.setPen(pal.color(open ? QPalette::Dark : QPalette::Light));
        p.drawLine(rect.topLeft(), rect.topRight());
        p.drawLine(rect.topLeft(), rect.bottomLeft());
        p.setPen(pal.color(open ? QPalette::Light : QPalette::Dark));
        p.drawLine(rect.bottomLeft(), rect.bottomRight());
        p.drawLine(rect.topRight(), rect.bottomRight());
    }
    QRect r = rect;
    const qint64 t = menus97::tag(item);
    // Tags from 256 up carry a picture number: 258 means Images[2]. A smaller tag, or a number
    // past the end of Images, draws no picture.
    const int image = t >= 256 ? int(t - 256) : -1;
    if (image >= 0 && image < Images.size()) {
        p.drawPixmap(r.left() + 3, r.top() + 1, Images[image]);
        // The text starts 2 pixels after the picture: a 16 pixel wide one moves it 3 + 16 + 2 = 21
        // pixels from the left edge.
        r.setLeft(r.left() + 3 + Images[image].width() + 2);
    } else {
        r.setLeft(r.left() + 5);
    }
    // Shifts the text of an open item for the pressed look; the picture is already drawn and stays
    // put.
    if (open)
        r.translate(1, 1);
    p.setFont(Font());
    const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic | Qt::TextSingleLine;
    // Disabled text is drawn twice, light one pixel down and right, then dark on top, which gives
    // the engraved look.
    if (!item->isEnabled()) {
        p.setPen(pal.color(QPalette::Light));
        p.drawText(r.translated(1, 1), flags, item->text());
        p.setPen(pal.color(QPalette::Dark));
    } else {
        p.setPen(pal.color(QPalette::WindowText));
    }
    p.drawText(r, flags, item->text());
}

void TMainMenus97::paintTopItem(QPainter &p, QAction *item, const QRect &rect, TOwnerDrawState state)
{
    paintItem(p, item, rect, state);
}

bool TMainMenus97::mouseOutside(const QPoint &globalPos, bool press)
{
    return m_bar && m_bar->pointerOutside(globalPos, press);
}

void TMainMenus97::moveSideways(int direction)
{
    if (m_bar)
        m_bar->sideways(direction);
}

// ---- TMenuSpeedButton ---------------------------------------------------------------

TMenuSpeedButton::TMenuSpeedButton(TMenuBar97 *bar, QAction *item) : QAbstractButton(bar), m_bar(bar), m_item(item)
{
    // A click on a button must not take the focus away from the control the user is working in.
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
    // No button text: a button's mnemonic would take Alt and the accelerator
    // as a shortcut of its own, before the bar sees the key.
    setAccessibleName(QString(item->text()).remove(QLatin1Char('&')));
    // Copied once at construction; a later change of the action reaches the button's own state
    // with the next rebuild. Painting and openButton ask the action itself.
    setEnabled(item->isEnabled());
}

QSize TMenuSpeedButton::sizeHint() const
{
    TMainMenus97 *m = m_bar->Menus();
    if (!m || !m_item)
        return {10, 10};
    return QSize(m->defaultItemWidth(m_item) + 5, m->GetItemHeight());
}

void TMenuSpeedButton::paintEvent(QPaintEvent *)
{
    TMainMenus97 *m = m_bar->Menus();
    if (!m || !m_item)
        return;
    const int i = int(m_bar->m_buttons.indexOf(this));
    TOwnerDrawState state = 0;
    // openButton sets m_open and m_hot to the same index, so the open state has to be tested
    // first.
    if (i == m_bar->m_open)
        state |= odSelected;
    else if (i == m_bar->m_hot)
        state |= odHotLight;
    if (!m_item->isEnabled())
        state |= odGrayed | odDisabled;
    QPainter p(this);
    m->paintTopItem(p, m_item, rect(), state);
}

void TMenuSpeedButton::mousePressEvent(QMouseEvent *e)
{
    // The drop-down opens on the press, without waiting for the release.
    if (e->button() != Qt::LeftButton || !m_item || !m_item->isEnabled())
        return;
    m_bar->openButton(int(m_bar->m_buttons.indexOf(this)), false);
}

// Left empty to keep QAbstractButton's own click handling out, as the press has already done the
// work.
void TMenuSpeedButton::mouseReleaseEvent(QMouseEvent *) {}

void TMenuSpeedButton::enterEvent(QEnterEvent *)
{
    // In keyboard mode the arrow keys own the highlight, and with a drop-down open the open button
    // does, so the pointer leaves it alone.
    if (!m_bar->m_keyboard && m_bar->m_open < 0)
        m_bar->setHot(int(m_bar->m_buttons.indexOf(this)));
}

void TMenuSpeedButton::leaveEvent(QEvent *)
{
    // Clears the highlight only if it is still on this button; another one may have taken it over.
    if (!m_bar->m_keyboard && m_bar->m_hot == m_bar->m_buttons.indexOf(this))
        m_bar->setHot(-1);
}

// ---- TMenuBar97 -----------------------------------------------------------------------

TMenuBar97::TMenuBar97(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("MenuBar97"));
    setFrameShape(QFrame::NoFrame);
    setAutoFillBackground(true);
    setFocusPolicy(Qt::NoFocus);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(2, 1, 2, 1);
    row->setSpacing(0);
    // The stretch stays last, because rebuild inserts the buttons before it, and so keeps them
    // packed to the left.
    row->addStretch(1);
    // Keys for the menu bar arrive at whatever has the focus in its window.
    qApp->installEventFilter(this);
}

TMenuBar97::~TMenuBar97()
{
    if (m_menus) {
        // The link is cut before closing, otherwise the hide handler would call dropDownClosed on
        // a bar that is being destroyed.
        m_menus->m_bar = nullptr;
        m_menus->close();
    }
}

void TMenuBar97::setMenus(TMainMenus97 *menus)
{
    if (m_menus)
        m_menus->m_bar = nullptr;
    m_menus = menus;
    if (menus)
        menus->m_bar = this;
    rebuild();
}

void TMenuBar97::rebuild()
{
    // Closing comes before the deletion because dropDownClosed walks m_buttons, and the indexes
    // are reset once their buttons are gone.
    closeMenus();
    qDeleteAll(m_buttons);
    m_buttons.clear();
    m_hot = m_open = -1;
    auto *row = static_cast<QHBoxLayout *>(layout());
    if (m_menus && m_menus->Menu()) {
        if (m_menus->Brush.isValid()) {
            QPalette pal = palette();
            pal.setColor(QPalette::Window, m_menus->Brush);
            setPalette(pal);
        }
        int at = 0;
        for (QAction *a : m_menus->Menu()->actions()) {
            // Skipped actions make button indexes differ from positions in the menu, so an item
            // has to be reached through its button.
            if (!a->isVisible() || a->isSeparator())
                continue;
            auto *b = new TMenuSpeedButton(this, a);
            b->setFixedSize(b->sizeHint());
            row->insertWidget(at++, b);
            m_buttons << b;
        }
    }
    updateGeometry();
}

TMenuSpeedButton *TMenuBar97::buttonOf(const QAction *item) const
{
    for (TMenuSpeedButton *b : m_buttons)
        if (b->item() == item)
            return b;
    return nullptr;
}

void TMenuBar97::setHot(int i)
{
    if (m_hot == i)
        return;
    m_hot = i;
    for (TMenuSpeedButton *b : m_buttons)
        b->update();
}

void TMenuBar97::openButton(int i, bool selectFirst)
{
    if (!m_menus || i < 0 || i >= m_buttons.size() || !m_buttons[i]->item())
        return;
    QAction *item = m_buttons[i]->item();
    if (!item->isEnabled())
        return;
    // Closing the old drop-down calls dropDownClosed, which would leave keyboard mode and move the
    // focus. The flag suppresses that while one drop-down replaces another.
    m_switching = true;
    m_menus->close();
    m_switching = false;
    // Set before popupItem, so that focusOutEvent sees a drop-down in progress if the opening view
    // takes the focus, and keeps keyboard mode.
    m_open = i;
    m_hot = i;
    for (TMenuSpeedButton *b : m_buttons)
        b->update();
    TMenuSpeedButton *b = m_buttons[i];
    if (item->menu())
        m_menus->popupItem(item, b->mapToGlobal(QPoint(0, b->height())), selectFirst);
    if (!m_menus->openItem()) {
        // A top-level item without a drop-down is a command of its own.
        m_open = -1;
        // The focus goes back first, so the command runs with the user's own control focused, not
        // the bar.
        leaveKeyboardMode();
        item->activate(QAction::Trigger);
    }
}

void TMenuBar97::closeMenus()
{
    if (m_menus && m_menus->openItem())
        m_menus->close();
}

void TMenuBar97::dropDownClosed()
{
    if (m_switching)
        return;
    m_open = -1;
    leaveKeyboardMode();
    const int under = indexAt(QCursor::pos());
    // Comes after leaveKeyboardMode, which clears the highlight. With the pointer off the bar the
    // index is -1 and nothing is lit.
    setHot(under);
    // setHot repaints on a change of m_hot only, but m_open has changed as well.
    for (TMenuSpeedButton *b : m_buttons)
        b->update();
}

int TMenuBar97::indexAt(const QPoint &globalPos) const
{
    for (int i = 0; i < m_buttons.size(); ++i) {
        TMenuSpeedButton *b = m_buttons[i];
        if (b->isVisible() && b->rect().contains(b->mapFromGlobal(globalPos)))
            return i;
    }
    return -1;
}

// c must be upper case, as acceleratorOf returns it. When two enabled items share a letter the
// first wins; disabled ones are passed over.
int TMenuBar97::indexOfAccelerator(QChar c) const
{
    for (int i = 0; i < m_buttons.size(); ++i)
        if (m_buttons[i]->item() && m_buttons[i]->item()->isEnabled() && acceleratorOf(m_buttons[i]->item()->text()) == c)
            return i;
    return -1;
}

// Handles the pointer over the bar on behalf of an open drop-down. True means it was over a button
// and has been dealt with.
bool TMenuBar97::pointerOutside(const QPoint &globalPos, bool press)
{
    const int i = indexAt(globalPos);
    if (i < 0)
        return false;
    if (press) {
        // The open drop-down's own button closes it; another opens its own.
        if (i == m_open)
            closeMenus();
        else
            openButton(i, false);
        return true;
    }
    // Moving along the bar switches drop-downs. Testing against m_open avoids reopening the same
    // one on every move, and a disabled button leaves the current one open.
    if (i != m_open && m_buttons[i]->isEnabled())
        openButton(i, false);
    return true;
}

void TMenuBar97::sideways(int direction)
{
    const int n = int(m_buttons.size());
    if (n == 0 || m_open < 0)
        return;
    for (int k = 1; k <= n; ++k) {
        // Adding n again corrects the negative remainder of C++: with 4 buttons, m_open 0 and
        // direction -1, -1 % 4 is -1 and the result is 3. At k = n the search is back at the open
        // button itself.
        const int i = ((m_open + direction * k) % n + n) % n;
        if (m_buttons[i]->isEnabled()) {
            openButton(i, true);
            return;
        }
    }
}

void TMenuBar97::enterKeyboardMode()
{
    if (m_buttons.isEmpty())
        return;
    m_keyboard = true;
    // Must be read before setFocus, which makes the bar the focus widget. The NoFocus policy
    // blocks clicks and Tab but not this call.
    m_focusBefore = QApplication::focusWidget();
    setFocus(Qt::MenuBarFocusReason);
    setHot(0);
}

void TMenuBar97::leaveKeyboardMode()
{
    if (!m_keyboard)
        return;
    // Cleared before the focus moves, because setFocus leads to focusOutEvent, which calls this
    // method again; the guard above then stops it.
    m_keyboard = false;
    // Also while a drop-down is closing: the focus then returns to what
    // its window names as focused, which this sets.
    QWidget *back = m_focusBefore;
    m_focusBefore = nullptr;
    if (back && back != this)
        back->setFocus(Qt::MenuBarFocusReason);
    else if (hasFocus())
        clearFocus();
    setHot(-1);
}

bool TMenuBar97::eventFilter(QObject *watched, QEvent *e)
{
    if (e->type() != QEvent::KeyPress && e->type() != QEvent::KeyRelease)
        return QFrame::eventFilter(watched, e);
    auto *w = qobject_cast<QWidget *>(watched);
    // Keys for other windows pass through untouched, as do keys pressed while a drop-down is open.
    if (!w || !isVisible() || w->window() != window() || m_open >= 0)
        return QFrame::eventFilter(watched, e);
    // Only the first receiver of a key: Qt passes an unused key on to the
    // parents, and each of them would come through here again.
    QWidget *first = QApplication::focusWidget() ? QApplication::focusWidget() : window();
    if (w != first)
        return QFrame::eventFilter(watched, e);
    auto *k = static_cast<QKeyEvent *>(e);
    if (e->type() == QEvent::KeyPress) {
        if (k->key() == Qt::Key_Alt) {
            // A first press arms the flag, while an auto-repeat keeps its value. After Alt and
            // another key, a repeating Alt therefore cannot arm it again.
            m_altAlone = !k->isAutoRepeat() || m_altAlone;
            return false;
        }
        m_altAlone = false;
        if (k->key() == Qt::Key_F10 && k->modifiers() == Qt::NoModifier) {
            if (m_keyboard)
                leaveKeyboardMode();
            else
                enterKeyboardMode();
            return true;
        }
        if (k->modifiers() == Qt::AltModifier && k->key() >= Qt::Key_0 && k->key() <= Qt::Key_Z) {
            // Qt's key codes for digits and letters equal their upper-case ASCII codes, so the
            // code converts directly to the accelerator character.
            const int i = indexOfAccelerator(QChar(k->key()).toUpper());
            if (i >= 0) {
                openButton(i, true);
                return true;
            }
        }
        // An Alt combination that fits no item is passed on, so the focused control can still use
        // it.
        return false;
    }
    // Alt pressed and released alone.
    if (k->key() == Qt::Key_Alt && m_altAlone && !k->isAutoRepeat()) {
        // Disarmed at once, so one press of Alt toggles keyboard mode a single time.
        m_altAlone = false;
        if (m_keyboard)
            leaveKeyboardMode();
        else
            enterKeyboardMode();
        return true;
    }
    return false;
}

void TMenuBar97::keyPressEvent(QKeyEvent *e)
{
    if (!m_keyboard) {
        QFrame::keyPressEvent(e);
        return;
    }
    const int n = int(m_buttons.size());
    switch (e->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right: {
        const int by = e->key() == Qt::Key_Left ? -1 : 1;
        // Adding n keeps the index from going negative: with 3 buttons, Left from 0 gives (0 - 1 +
        // 3) % 3 = 2. Disabled buttons can be highlighted here, but openButton refuses them.
        setHot(((m_hot < 0 ? 0 : m_hot) + by + n) % n);
        return;
    }
    case Qt::Key_Down:
    case Qt::Key_Up:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        openButton(m_hot < 0 ? 0 : m_hot, true);
        return;
    case Qt::Key_Escape: leaveKeyboardMode(); return;
    default: break;
    }
    // In keyboard mode the accelerator works without Alt. Keys that yield no single character go
    // to the base class.
    const QString t = e->text().toUpper();
    if (t.size() == 1) {
        const int i = indexOfAccelerator(t[0]);
        if (i >= 0) {
            openButton(i, true);
            return;
        }
    }
    QFrame::keyPressEvent(e);
}

void TMenuBar97::focusOutEvent(QFocusEvent *e)
{
    // Opening a drop-down takes the focus too; anything else ends the
    // keyboard selection.
    if (e->reason() != Qt::PopupFocusReason && m_open < 0)
        leaveKeyboardMode();
    QFrame::focusOutEvent(e);
}
