#include "components/menus/menubarkeys.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenuBar>
#include <QProxyStyle>
#include <QStyleOptionMenuItem>

namespace menus {

namespace {

// The application's style with two changes for the bar: it takes Alt, and
// the title selected from the keyboard shows as selected. Fusion, the style
// of a desktop without a theme of its own, marks a title only while its
// menu is open, so that after Alt nothing showed where the keyboard was.
class AltNavigationStyle : public QProxyStyle
{
public:
    using QProxyStyle::QProxyStyle;

    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (hint == SH_MenuBar_AltKeyNavigation)
            return 1;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }

    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override
    {
        if (element == CE_MenuBarItem && widget && widget->hasFocus() && (option->state & State_Selected)) {
            if (const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option)) {
                QStyleOptionMenuItem selected(*item);
                selected.state |= State_Sunken;
                QProxyStyle::drawControl(element, &selected, painter, widget);
                return;
            }
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }
};

// The menu bar takes an Alt press only when it reports the Alt modifier, as
// the window system's does. An input method that lets the key through
// (ibus-hangul in Hangul mode) hands it back built from the modifiers held
// after the press, which an Alt key event reports as no modifier at all.
// The press gets its modifier back before anything sees it.
class AltModifierRestorer : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::ShortcutOverride || e->type() == QEvent::KeyPress) {
            auto *k = static_cast<QKeyEvent *>(e);
            if (k->key() == Qt::Key_Alt && !(k->modifiers() & Qt::AltModifier)) {
                // A key event of Alt reports its stored modifiers with Alt
                // flipped (they are those from before the press).
                const Qt::KeyboardModifiers want = k->modifiers() | Qt::AltModifier;
                k->setModifiers(want ^ Qt::AltModifier);
                if (k->modifiers() != want)
                    k->setModifiers(want);
            }
        }
        return false;
    }
};

} // namespace

void enableAltKeyNavigation(QMenuBar *bar)
{
    const QString name = QStringLiteral("AltModifierRestorer");
    if (!qApp->findChild<QObject *>(name, Qt::FindDirectChildrenOnly)) {
        auto *restorer = new AltModifierRestorer(qApp);
        restorer->setObjectName(name);
        qApp->installEventFilter(restorer);
    }
    if (dynamic_cast<AltNavigationStyle *>(bar->style()))
        return;
    auto *style = new AltNavigationStyle(QApplication::style()->name());
    // Owned by the bar's window, which outlives the bar it holds.
    style->setParent(bar->window());
    bar->setStyle(style);
}

} // namespace menus
