#pragma once
// TMainMenus97 and TMenuBar97: the owner-drawn menus for a window's main menu.
//
// TMainMenus97 draws a main menu, given as a QMenu whose actions are the
// top-level items and whose submenus are their drop-downs, in the same look as
// TPopupMenus97: the drop-downs through the pop-up engine, the top-level items
// through DrawTopItem. TMenuBar97 is the flat menu bar that shows them: a panel
// with one TMenuSpeedButton per top-level item, each opening its drop-down
// under it, with the keyboard and mouse behaviour of a menu bar (Left and
// Right move between the drop-downs, the pointer follows from button to
// button, F10 or Alt alone selects the buttons from the keyboard, Alt and an
// accelerator opens one). The bar never builds or changes the menu itself.
//
// Tags: taking a menu gives every item whose Tag is 0 the Tag -1 (a top-level
// item without image) or -2 (an item below the top level without image); a
// top-level item with Tag 256 or more shows image Tag - 256 of Images.

#include "components/menus/menus97.h"

#include <QAbstractButton>
#include <QFrame>
#include <QPointer>

class TMenuBar97;

class TMainMenus97 : public TPopupMenus97
{
    Q_OBJECT
public:
    explicit TMainMenus97(QObject *owner = nullptr);

    QMenu *Menu() const { return PopupMenu(); }
    // Takes menu as the main menu and gives its items their default tags.
    void setMenu(QMenu *menu);
    // Default tags again, for items added since the menu was taken.
    void RefreshTags();
    // Tag 0 becomes -1 at level 0 and -2 below it, through every submenu.
    static void SetDefaultTags(QMenu *menu, int level);

    // The height of the top-level items: ItemHeight, or computed from the
    // first top-level item when that is 0.
    int GetItemHeight();

    // Opens the drop-down of a top-level item with its top-left corner at
    // globalPos (closing any other); the first of its items is selected when
    // selectFirst is set, as when it is opened from the keyboard.
    void popupItem(QAction *top, const QPoint &globalPos, bool selectFirst = false);
    // The top-level item whose drop-down is open, null when none is.
    QAction *openItem() const;

    // The items of the first drop-down carry the banner.
    bool isBannerItem(const QAction *item) const override;
    // A top-level item: the brush, a raised frame when hot (odHotLight), a
    // sunken one while its drop-down is open (odSelected), its image and its
    // caption.
    void DrawTopItem(QAction *item, const QRect &rect, TOwnerDrawState state) override;
    // Paints a top-level item on p as the bar's buttons do.
    void paintTopItem(QPainter &p, QAction *item, const QRect &rect, TOwnerDrawState state);

protected:
    bool mouseOutside(const QPoint &globalPos, bool press) override;
    void moveSideways(int direction) override;

private:
    friend class TMenuBar97;
    QPointer<QAction> m_openItem;
    QPointer<TMenuBar97> m_bar;
};

class TMenuSpeedButton : public QAbstractButton
{
    Q_OBJECT
public:
    TMenuSpeedButton(TMenuBar97 *bar, QAction *item);
    QAction *item() const { return m_item; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void enterEvent(QEnterEvent *e) override;
    void leaveEvent(QEvent *e) override;

private:
    TMenuBar97 *m_bar;
    QPointer<QAction> m_item;
};

class TMenuBar97 : public QFrame
{
    Q_OBJECT
public:
    explicit TMenuBar97(QWidget *parent = nullptr);
    ~TMenuBar97() override;

    TMainMenus97 *Menus() const { return m_menus; }
    // Shows the top-level items of menus' menu as buttons.
    void setMenus(TMainMenus97 *menus);
    // Builds the buttons again from the menu's visible top-level items.
    void rebuild();

    QList<TMenuSpeedButton *> buttons() const { return m_buttons; }
    TMenuSpeedButton *buttonOf(const QAction *item) const;
    // The button shown hot (under the pointer or selected by keys), -1 none.
    int hotIndex() const { return m_hot; }
    // True while the buttons are selected from the keyboard (F10, Alt).
    bool keyboardMode() const { return m_keyboard; }

    // Opens the drop-down of button i under it.
    void openButton(int i, bool selectFirst);
    void closeMenus();

protected:
    bool eventFilter(QObject *watched, QEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void focusOutEvent(QFocusEvent *e) override;

private:
    friend class TMenuSpeedButton;
    friend class TMainMenus97;
    int indexAt(const QPoint &globalPos) const;
    int indexOfAccelerator(QChar c) const;
    void setHot(int i);
    void enterKeyboardMode();
    void leaveKeyboardMode();
    void dropDownClosed();
    bool pointerOutside(const QPoint &globalPos, bool press);
    void sideways(int direction);

    QPointer<TMainMenus97> m_menus;
    QList<TMenuSpeedButton *> m_buttons;
    int m_hot = -1;
    int m_open = -1;
    bool m_keyboard = false;
    bool m_switching = false; // closing one drop-down to open another
    bool m_altAlone = false;  // Alt went down and nothing else since
    QPointer<QWidget> m_focusBefore;
};
