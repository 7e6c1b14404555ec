/*
 * Keeps a flat list of commands that declare() fills and apply() walks. declare() wires and stores
 * but sets no enabled flag, so a control keeps its own until apply() runs with a state.
 * disabledShortcut() reads those live flags instead of working out the rules again.
 */
#include "cardfile/mainwindow/commandtable.h"

#include <QAbstractButton>
#include <QAction>
#include <QKeySequence>
#include <QMenu>

QString uiStateName(UiState state)
{
    switch (state) {
    case UiState::Normal: return QStringLiteral("정상");
    case UiState::Input: return QStringLiteral("DB입력");
    case UiState::Closed: return QStringLiteral("파일닫힘");
    case UiState::Designer: return QStringLiteral("RTD");
    }
    return QString();
}

void CommandTable::declare(std::initializer_list<Command> commands)
{
    for (Command c : commands) {
        Q_ASSERT(c.control);
        // A menu is swapped for its action first, so the duplicate check, the connection and
        // apply() all see the same QAction.
        if (auto *menu = qobject_cast<QMenu *>(c.control))
            c.control = menu->menuAction();
        Q_ASSERT_X(!declares(c.control), "CommandTable::declare", "a control is declared once");
        if (c.handler) {
            // The lambda holds its own copy of the handler, since c is moved into the list below,
            // and drops the signal's checked flag.
            if (auto *a = qobject_cast<QAction *>(c.control))
                QObject::connect(a, &QAction::triggered, m_owner, [h = c.handler] { h(); });
            else if (auto *b = qobject_cast<QAbstractButton *>(c.control))
                QObject::connect(b, &QAbstractButton::clicked, m_owner, [h = c.handler] { h(); });
        }
        m_commands.append(std::move(c));
    }
}

bool CommandTable::declares(const QObject *control) const
{
    for (const Command &c : m_commands)
        if (c.control == control)
            return true;
    return false;
}

bool CommandTable::enabledIn(const Command &command, UiState state, bool readOnly)
{
    if (!command.states.contains(state))
        return false;
    if (readOnly && command.access == Access::Writes)
        return false;
    // Asked last, so the callback runs only when state and access already allow the command.
    return !command.available || command.available();
}

void CommandTable::apply(UiState state, bool readOnly) const
{
    for (const Command &c : m_commands) {
        const bool on = enabledIn(c, state, readOnly);
        if (auto *a = qobject_cast<QAction *>(c.control))
            a->setEnabled(on);
        else if (auto *w = qobject_cast<QWidget *>(c.control))
            w->setEnabled(on);
    }
}

QAction *CommandTable::disabledShortcut(QKeyCombination key) const
{
    // Keypad keys carry an extra modifier: Ctrl with keypad 5 is compared as Ctrl+5.
    const QKeySequence typed(QKeyCombination(key.keyboardModifiers() & ~Qt::KeypadModifier, key.key()));
    for (const Command &c : m_commands) {
        auto *a = qobject_cast<QAction *>(c.control);
        if (a && !a->isEnabled() && a->shortcuts().contains(typed))
            return a;
    }
    return nullptr;
}
