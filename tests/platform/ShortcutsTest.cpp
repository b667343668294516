#include "platform/Shortcuts.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace zorvik;

namespace {

std::string portable(std::string_view name) {
    return Shortcuts::keySequence(name).toString(QKeySequence::PortableText).toStdString();
}

} // namespace

// The rows a Linux user relies on from the first day: quitting must not
// take Ctrl+Q from the terminal, and navigation must not use the chords
// window managers keep for switching workspaces.
TEST(Shortcuts, LinuxRowsForQuitSelectAllAndNavigation) {
    const struct {
        const char* name;
        const char* keys;
    } rows[] = {
        {"quit", "Ctrl+Shift+Q"},
        {"selectAll", "Ctrl+Shift+A"},
        {"nextSession", "Ctrl+PgDown"},
        {"previousSession", "Ctrl+PgUp"},
        {"nextGroup", "Ctrl+Shift+PgDown"},
        {"previousGroup", "Ctrl+Shift+PgUp"},
        {"copy", "Ctrl+Shift+C"},
        {"paste", "Ctrl+Shift+V"},
        {"fullScreen", "F11"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(portable(row.name), row.keys) << row.name;
}

// Keys the terminal or the desktop owns never appear in the table, and no
// two entries share a chord.
TEST(Shortcuts, NoEntryTakesATerminalOrDesktopChordOrRepeatsAnother) {
    const std::set<std::string> reserved = {
        "Ctrl+Q", "Ctrl+S", "Ctrl+C", "Ctrl+V", "Ctrl+W", "Ctrl+A", "Ctrl+-",
        "Ctrl+Alt+Up", "Ctrl+Alt+Down", "Ctrl+Alt+Left", "Ctrl+Alt+Right",
    };
    std::set<std::string> seen;
    for (const Shortcuts::Entry& e : Shortcuts::table) {
        const std::string keys = portable(e.name);
        EXPECT_FALSE(reserved.contains(keys)) << e.name << " takes " << keys;
        EXPECT_TRUE(seen.insert(keys).second) << e.name << " repeats " << keys;
    }
}

TEST(Shortcuts, UnknownNameHasNoSequence) { EXPECT_TRUE(Shortcuts::keySequence("noSuchCommand").isEmpty()); }

// Menus and hints name the logo key as this desktop and the settings do.
TEST(Shortcuts, DisplayTextCallsTheLogoKeySuper) {
    EXPECT_EQ(Shortcuts::displayText("spawnCommand").toStdString(), "Ctrl+Alt+Super+N");
    EXPECT_EQ(Shortcuts::displayText("newSession").toStdString(), "Ctrl+Shift+T");
    EXPECT_EQ(Shortcuts::displayText(QKeySequence(QKeyCombination(Qt::MetaModifier, Qt::Key_Plus))).toStdString(),
              "Super++");
    EXPECT_TRUE(Shortcuts::displayText("noSuchCommand").isEmpty());
}

// A terminal asks the table whether a key is the program's command before
// it types it: every chord of the table, with the keypad's Enter as
// Return, and nothing a program needs.
TEST(Shortcuts, ClaimsTheTableChordsAndLeavesTheTerminalItsKeys) {
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier, shift = Qt::ShiftModifier, alt = Qt::AltModifier,
                                super = Qt::MetaModifier;
    const struct {
        Qt::KeyboardModifiers mods;
        int key;
        bool claimed;
    } rows[] = {
        {ctrl | shift, Qt::Key_T, true},
        {ctrl, Qt::Key_PageDown, true},
        {ctrl, Qt::Key_QuoteLeft, true},
        {ctrl, Qt::Key_Comma, true},
        {ctrl | shift, Qt::Key_Q, true},
        {ctrl | alt | super, Qt::Key_Return, true},
        {ctrl | alt | super | Qt::KeypadModifier, Qt::Key_Enter, true},
        {Qt::NoModifier, Qt::Key_F11, true},
        {ctrl, Qt::Key_T, false},
        {ctrl, Qt::Key_Q, false},
        {ctrl, Qt::Key_C, false},
        {shift, Qt::Key_PageDown, false},
        {ctrl | alt, Qt::Key_Return, false},
        {Qt::NoModifier, Qt::Key_Return, false},
        {Qt::NoModifier, Qt::Key_QuoteLeft, false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(Shortcuts::claims(row.mods, row.key), row.claimed)
            << QKeySequence(QKeyCombination(row.mods, Qt::Key(row.key))).toString().toStdString();
    for (const Shortcuts::Entry& e : Shortcuts::table)
        EXPECT_TRUE(Shortcuts::claims(Shortcuts::modifiers(e.chord), e.key)) << e.name;
}
