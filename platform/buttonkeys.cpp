/*
 * An event filter on the application sees key presses before the focused button does and turns a
 * plain Return or Enter into a click. The application owns the filter, and its object name keeps a
 * second call from installing another.
 */
#include "platform/buttonkeys.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPushButton>

namespace ui {

namespace {

class ReturnPressesButton : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        auto *button = qobject_cast<QPushButton *>(watched);
        // A button that is its dialog's default or auto-default takes Return
        // itself; one with a menu opens it on its own keys.
        if (!button || button->autoDefault() || button->isDefault() || button->menu() || !button->hasFocus()
            || !button->isEnabled())
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
            return false;
        // Enter on the number pad carries KeypadModifier, so that flag alone is let through.
        if (key->modifiers() & ~Qt::KeypadModifier)
            return false;
        // A held key clicks once; its repeats are swallowed without another click.
        if (!key->isAutoRepeat())
            button->animateClick();
        return true;
    }
};

} // namespace

void installReturnPressesFocusedButton(QCoreApplication &app)
{
    const QString name = QStringLiteral("ReturnPressesButton");
    if (app.findChild<QObject *>(name, Qt::FindDirectChildrenOnly))
        return;
    auto *filter = new ReturnPressesButton(&app);
    filter->setObjectName(name);
    app.installEventFilter(filter);
}

} // namespace ui
