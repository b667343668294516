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
