#pragma once
// The main window's command table. Each feature of the window declares its
// commands once: the control that runs it (a menu item or a button, or a
// panel that only follows the state), its handler, the interface states it
// is enabled in and whether it writes to the card file. The table connects
// each control to its handler and is the only thing that enables or
// disables them: for a state it enables exactly the controls declared for
// it, and none that writes while the card file is open read-only. No
// control is ever looked up by its caption.

#include <QKeyCombination>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class QAction;

// The interface states of the main window.
enum class UiState {
    Normal,   // "정상": browsing
    Input,    // "DB입력": adding or editing a record
    Closed,   // "파일닫힘": no card file open
    Designer, // "RTD": the input-screen designer is on
};
// The Korean word of a state, as the window names it.
QString uiStateName(UiState state);

// A set of interface states.
class States
{
public:
    constexpr States() = default;
    constexpr States(UiState state) : m_bits(1u << unsigned(state)) {}
    static constexpr States all() { return States(0xfu); }
    constexpr States operator|(States other) const { return States(m_bits | other.m_bits); }
    constexpr bool contains(UiState state) const { return (m_bits & States(state).m_bits) != 0; }

private:
    constexpr explicit States(unsigned bits) : m_bits(bits) {}
    unsigned m_bits = 0;
};
constexpr States operator|(UiState a, UiState b) { return States(a) | States(b); }

// Whether a command changes the open card file.
enum class Access { Reads, Writes };

struct Command {
    // A QAction, a QMenu (its item in the parent menu) or a widget.
    QObject *control = nullptr;
    // Runs on the action's trigger or the button's click; empty for a
    // control that only follows the states.
    std::function<void()> handler;
    States states;
    Access access = Access::Reads;
    // Empty when the command is always there; otherwise asked at every
    // change of state (the print commands once handed over, the web page
    // once its address is set).
    std::function<bool()> available;
};

class CommandTable
{
public:
    // Handlers are connected in the context of owner: they go with it.
    explicit CommandTable(QObject *owner) : m_owner(owner) {}

    void declare(std::initializer_list<Command> commands);
    bool declares(const QObject *control) const;

    // Whether command is enabled in state.
    static bool enabledIn(const Command &command, UiState state, bool readOnly);
    // Enables and disables every declared control for state.
    void apply(UiState state, bool readOnly) const;

    // A declared menu item that is off and whose shortcut is key: its key
    // is the window's, not text for the control that has the focus.
    QAction *disabledShortcut(QKeyCombination key) const;

private:
    QObject *m_owner;
    QList<Command> m_commands;
};
