#pragma once
// TPopupMenus97: owner-drawn pop-up menus in the look of office menus.
//
// The component takes an ordinary QMenu (PopupMenu) and shows its actions in
// a pop-up window of its own: items are measured (ItemHeight, ItemWidth, or
// computed from the captions) and painted by the component, or item by item
// by the owner through OnMeasureItem and OnDrawItem. Items can start a new
// column (setBreak: Column, or Bar with an etched line between the columns),
// as colour palettes and the like need. The menu itself is built as usual;
// every opening takes its actions afresh, so items added later are drawn the
// next time the menu opens. An item with a submenu shows an arrow and opens
// the submenu, drawn the same way, in a window of its own beside it (on the
// pointer, Right, Enter or its accelerator); a typed character chooses the
// first enabled item with that accelerator in the open menu or, failing
// that, in its enabled submenus. The item chosen with the keys is focused and
// framed. While DefaultFont is on, Font follows the desktop's menu font, also
// when the desktop's settings change.
//
// Per-item data kept on the QAction: its Tag (an image index 0..255 of
// Images; -1 or above 255 means an item the component does not paint
// itself) and its break. A checked item of an exclusive QActionGroup shows a
// radio mark, any other checked item a tick. The hint of an item is its
// statusTip.

#include <QAction>
#include <QColor>
#include <QFont>
#include <QList>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QRect>

#include <functional>

class QMenu;
class QPainter;
class TMenus97View;

enum class TMenuBreak { None, Column, Bar };
enum class TBannerJustification { bjCenter, bjTop, bjBottom };
enum class TMenus97Look { mlOffice97Look, mlIE4Look };

enum TOwnerDrawFlag {
    odSelected = 1,
    odGrayed = 2,
    odDisabled = 4,
    odChecked = 8,
    odFocused = 16,
    odHotLight = 64, // a menu-bar button under the pointer or the keyboard selection
};
using TOwnerDrawState = int;

namespace menus97 {
// The item's Tag (0 when none was set).
qint64 tag(const QAction *a);
void setTag(QAction *a, qint64 tag);
TMenuBreak breakOf(const QAction *a);
void setBreak(QAction *a, TMenuBreak b);
bool isRadioItem(const QAction *a);
} // namespace menus97

class TPopupMenus97 : public QObject
{
    Q_OBJECT
public:
    // Draw handler: true when it painted the item itself (on Canvas()).
    using TDrawMenuItemEvent = std::function<bool(QMenu *control, QAction *item, const QRect &rect, TOwnerDrawState state)>;
    using TMeasureMenuItemEvent = std::function<void(QMenu *control, QAction *item, int &height, int &width)>;
    using THintEvent = std::function<QString(QMenu *control, QAction *item, const QString &hint)>;

    explicit TPopupMenus97(QObject *owner = nullptr);
    ~TPopupMenus97() override;

    QMenu *PopupMenu() const;
    void setPopupMenu(QMenu *menu);

    int ItemHeight = 0; // 0 = computed
    int ItemWidth = 0;  // 0 = computed
    QList<QPixmap> Images;
    QColor Brush;     // item background; default the button face colour
    QColor HiliteBar; // selection bar; default the highlight colour
    TMenus97Look Menus97Look = TMenus97Look::mlOffice97Look;

    bool Banner = false;
    QString BannerText;
    QFont BannerFont;
    QColor BannerFontColor = Qt::white;
    int BannerWidth = 20;
    QColor BannerColor;
    QColor BannerEndColor = Qt::black;
    int BannerNumColors = 16;
    TBannerJustification BannerJustification = TBannerJustification::bjCenter;
    int BannerImage = -1;

    const QFont &Font() const { return m_font; }
    void setFont(const QFont &f);
    const QFont &HiliteFont() const { return m_hiliteFont; }
    void setHiliteFont(const QFont &f);
    QColor HiliteFontColor;
    bool DefaultFont() const { return m_defaultFont; }
    void setDefaultFont(bool on);

    TDrawMenuItemEvent OnDrawItem;
    TMeasureMenuItemEvent OnMeasureItem;
    THintEvent OnHint;

    // The painter of the item being measured or drawn; null otherwise.
    QPainter *Canvas() const { return m_canvas; }

    // Measured height and width of an item (before the mark column the menu
    // adds to every item's width, like the system does for owner-drawn items).
    QSize measureItem(QAction *item);
    // Width the menu adds to each measured item width.
    static constexpr int MarkAllowance = 16;

    // Opens the menu with its top-left corner at globalPos (kept on screen).
    // The QMenu's aboutToShow runs first, so that its owner can update the
    // items. popup() returns at once; exec() waits and returns the chosen
    // action (null when the menu was closed without a choice).
    void popup(const QPoint &globalPos);
    QAction *exec(const QPoint &globalPos);
    void close();
    // The open pop-up window, null while closed.
    QWidget *view() const;
    // Where an item stands in the open window that shows it, the pop-up
    // window or an open submenu's window (empty when not shown).
    QRect itemRect(const QAction *item) const;
    // The open window that shows menu (the pop-up menu or one of its
    // submenus); null when that menu is not open.
    QWidget *viewOf(const QMenu *menu) const;
    // The menu that holds item: the pop-up menu or one of its submenus.
    QMenu *menuOf(const QAction *item) const;

    // Default painting of a drop-down item (used when OnDrawItem does not
    // paint it).
    void DrawItem(QAction *item, const QRect &rect, TOwnerDrawState state);
    // Default sizes.
    int defaultItemHeight(QAction *item) const;
    int defaultItemWidth(QAction *item) const;
    // A banner item is measured BannerWidth wider and, where it starts at the
    // banner strip, drawn beside it. In a pop-up menu these are the items of
    // the menu itself, not those of its submenus.
    virtual bool isBannerItem(const QAction *item) const;
    // Painting of an item whose Tag is -1 or above 255 (the top-level items
    // of a main menu): nothing here.
    virtual void DrawTopItem(QAction *item, const QRect &rect, TOwnerDrawState state);

Q_SIGNALS:
    void aboutToHide();

protected:
    // Paints one item on p: prepares the canvas, runs DrawItem, and frames a
    // focused item.
    void paintItem(QPainter &p, QAction *item, const QRect &rect, TOwnerDrawState state);
    // Follows a change of the system's menu font while DefaultFont is on.
    bool eventFilter(QObject *watched, QEvent *e) override;
    // Opens a window showing menu with its top-left corner at globalPos.
    void openView(QMenu *menu, const QPoint &globalPos);
    // Mouse over (press false) or a press on (press true) a point outside
    // every open window of the menu; true when taken, so that a press does
    // not close the menu.
    virtual bool mouseOutside(const QPoint &globalPos, bool press);
    // Left (-1) or Right (+1) where the open menu has nowhere to go.
    virtual void moveSideways(int direction);

private:
    friend class TMenus97View;
    void followSystemFont();
    void drawBanner(QPainter &p, const QRect &bannerRect);
    QPixmap markBitmap(bool radio) const;
    int markWidth() const;
    int markHeight() const;

    QPointer<QMenu> m_menu;
    QPointer<TMenus97View> m_view;
    QPainter *m_canvas = nullptr;
    QFont m_font;
    QFont m_hiliteFont;
    bool m_defaultFont = true;
    QPixmap m_bannerPicture;
    QRect m_bannerRect; // the strip of the window being painted, if it has one
};
