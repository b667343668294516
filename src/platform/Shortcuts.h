#pragma once

#include <QKeySequence>
#include <Qt>

#include <span>
#include <string_view>

namespace zorvik {

// Every keyboard shortcut of the program, in one table. The design names
// shortcuts with the Command, Option and Control keys of another desktop;
// here Ctrl alone belongs to the terminal (^C, ^V, ^A, ^K, ^W …), so:
//   Command               → Ctrl+Shift
//   Shift+Command         → Ctrl+Alt+Shift
//   Option+Command        → Ctrl+Alt
//   Control+Option+Command→ Ctrl+Alt+Super
//   Option                → Alt
// Where the mapped chord collides with what Linux desktops reserve or what
// Linux users expect, the Linux convention wins: Quit is Ctrl+Shift+Q (Ctrl+Q
// is XON and an editor key), and session and group navigation use
// Ctrl+PageDown/PageUp and Ctrl+Shift+PageDown/PageUp, because window
// managers take Ctrl+Alt+arrows for switching workspaces.
// Look shortcuts up by name; never spell a key combination elsewhere.
namespace Shortcuts {

// The design's modifier chords, before mapping.
enum class Chord { command, shiftCommand, optionCommand, controlOptionCommand, option, none, control };

// The Linux modifiers a chord maps to.
constexpr Qt::KeyboardModifiers modifiers(Chord chord) {
    switch (chord) {
    case Chord::command: return Qt::ControlModifier | Qt::ShiftModifier;
    case Chord::shiftCommand: return Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier;
    case Chord::optionCommand: return Qt::ControlModifier | Qt::AltModifier;
    case Chord::controlOptionCommand: return Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    case Chord::option: return Qt::AltModifier;
    case Chord::none: return Qt::NoModifier;
    case Chord::control: return Qt::ControlModifier;
    }
    return Qt::NoModifier;
}

struct Entry {
    std::string_view name;
    Chord chord;
    Qt::Key key;
};

// Named entries. Names are stable; other parts of the program add theirs here.
inline constexpr Entry table[] = {
    {"copy", Chord::command, Qt::Key_C},
    {"paste", Chord::command, Qt::Key_V},
    // The main menu.
    {"cut", Chord::command, Qt::Key_X},
    {"selectAll", Chord::command, Qt::Key_A},
    {"newSession", Chord::command, Qt::Key_T},
    {"newAgentSession", Chord::shiftCommand, Qt::Key_T},
    {"closeWindow", Chord::command, Qt::Key_W},
    {"findInSession", Chord::command, Qt::Key_F},
    {"searchAllSessions", Chord::shiftCommand, Qt::Key_F},
    {"clearScrollback", Chord::shiftCommand, Qt::Key_K},
    {"quickTerminal", Chord::control, Qt::Key_QuoteLeft},
    {"scrollBack", Chord::shiftCommand, Qt::Key_Up},
    {"scrollForward", Chord::shiftCommand, Qt::Key_Down},
    {"scrollToTop", Chord::shiftCommand, Qt::Key_Home},
    {"scrollToBottom", Chord::shiftCommand, Qt::Key_End},
    {"increaseFontSize", Chord::command, Qt::Key_Equal},
    {"decreaseFontSize", Chord::command, Qt::Key_Minus},
    {"resetFontSize", Chord::command, Qt::Key_0},
    // F11, as every Linux desktop application toggles full screen, rather
    // than the other desktop's Control+Command+F.
    {"fullScreen", Chord::none, Qt::Key_F11},
    {"commandPalette", Chord::shiftCommand, Qt::Key_P},
    {"quickSwitcher", Chord::command, Qt::Key_K},
    {"sessionOverview", Chord::command, Qt::Key_Return},
    {"nextSessionNeedingYou", Chord::shiftCommand, Qt::Key_J},
    {"spawnCommand", Chord::controlOptionCommand, Qt::Key_N},
    // The global summon hot key, pressed inside the program's own windows.
    {"summon", Chord::controlOptionCommand, Qt::Key_Return},
    {"nextSession", Chord::control, Qt::Key_PageDown},
    {"previousSession", Chord::control, Qt::Key_PageUp},
    {"nextGroup", Chord::command, Qt::Key_PageDown},
    {"previousGroup", Chord::command, Qt::Key_PageUp},
    {"session1", Chord::command, Qt::Key_1},
    {"session2", Chord::command, Qt::Key_2},
    {"session3", Chord::command, Qt::Key_3},
    {"session4", Chord::command, Qt::Key_4},
    {"session5", Chord::command, Qt::Key_5},
    {"session6", Chord::command, Qt::Key_6},
    {"session7", Chord::command, Qt::Key_7},
    {"session8", Chord::command, Qt::Key_8},
    {"session9", Chord::command, Qt::Key_9},
    // The application menu.
    {"settings", Chord::control, Qt::Key_Comma},
    {"quit", Chord::command, Qt::Key_Q},
};

// The entry called `name`; none when the table has no such entry.
const Entry* find(std::string_view name);

// The key sequence of an entry (empty when the name is unknown).
QKeySequence keySequence(std::string_view name);

// Whether a key pressed with `modifiers` (the keypad flag aside) is one of
// the table's chords. Such a key belongs to the program's commands: a
// terminal never passes it on to the program running in it.
bool claims(Qt::KeyboardModifiers modifiers, int key);

// A sequence as menus and hints write it on this desktop: Qt's own words,
// but the logo key is "Super", as the desktop and the settings call it,
// and stands after the other modifiers ("Ctrl+Alt+Super+N").
QString displayText(const QKeySequence& sequence);
QString displayText(std::string_view name);

// The pointer modifier that opens links. A click with Ctrl is how Linux
// terminals open links; Command+Shift would collide with Shift-click, which
// extends the selection and bypasses mouse reporting. Extra Shift is allowed
// so a link can be opened while a program tracks the mouse.
inline constexpr Qt::KeyboardModifier linkClickModifier = Qt::ControlModifier;
// How hint texts name that click ("Ctrl-click to open this file").
inline constexpr std::string_view linkClickLabel = "Ctrl";

// True when `mods` open a link on click.
constexpr bool opensLink(Qt::KeyboardModifiers mods) { return mods.testFlag(linkClickModifier); }

} // namespace Shortcuts
} // namespace zorvik
