// window.ini as written on the writing thread reads back the same, here
// and through QSettings (which earlier versions wrote it with, and which
// reads it at a launch of either); a file those versions wrote reads the
// same as before.
#include "TempHome.h"
#include "TestFiles.h"
#include "ui/WindowPlaceFile.h"

#include <QSettings>

#include <gtest/gtest.h>

#include <fstream>

namespace zorvik {
namespace {

namespace fs = std::filesystem;

// Checks the window.ini format in both directions. The text from windowPlaceText goes to a file
// and is read by readWindowPlace and by QSettings; then QSettings writes a file and
// readWindowPlace reads it. Throughout, a field without a value corresponds to a key that is
// absent from the file. This helper opens QSettings on an explicit path in INI format, so the
// tests stay within their temporary directory.
QSettings iniAt(const fs::path& file) { return QSettings(QString::fromStdString(file.string()), QSettings::IniFormat); }

TEST(WindowPlaceFile, WhatIsWrittenReadsBackTheSameHereAndThroughQSettings) {
    test::TempHome home;
    // 0.1 + 0.2 is not the double 0.3 but 0.30000000000000004, so a text with too few digits would
    // read back as another number.
    const WindowPlace full{.sidebarWidth = 312.5,
                           .quickTerminalFraction = 0.1 + 0.2,
                           .windowFrame = QRect(-1910, -4, 1280, 800),
                           .windowMaximized = true,
                           .windowDecoration = QMargins(0, 37, 0, 0),
                           .trayNoteShown = false};
    // An empty rectangle and zero margins are values and must not turn into missing fields. 1e-7
    // covers a very small number.
    const WindowPlace cases[] = {
        {},
        full,
        {.sidebarWidth = 170, .windowMaximized = false},
        {.windowFrame = QRect(0, 0, 0, 0), .windowDecoration = QMargins()},
        {.quickTerminalFraction = 1e-7, .trayNoteShown = true},
    };
    int n = 0;
    for (const WindowPlace& state : cases) {
        const fs::path file = home.path() / ("window-" + std::to_string(n++) + ".ini");
        // The temporary stream is closed at the end of this statement, so the text is on file
        // before it is read.
        std::ofstream(file) << windowPlaceText(state);
        EXPECT_EQ(readWindowPlace(file), state) << windowPlaceText(state);

        const QSettings ini = iniAt(file);
        EXPECT_EQ(ini.contains("sidebarWidth"), state.sidebarWidth.has_value());
        if (state.sidebarWidth)
            EXPECT_DOUBLE_EQ(ini.value("sidebarWidth").toDouble(), *state.sidebarWidth);
        if (state.quickTerminalFraction)
            EXPECT_DOUBLE_EQ(ini.value("quickTerminalFraction").toDouble(), *state.quickTerminalFraction);
        EXPECT_EQ(ini.contains("windowFrame"), state.windowFrame.has_value());
        if (state.windowFrame)
            EXPECT_EQ(ini.value("windowFrame").toRect(), *state.windowFrame);
        EXPECT_EQ(ini.contains("windowMaximized"), state.windowMaximized.has_value());
        if (state.windowMaximized)
            EXPECT_EQ(ini.value("windowMaximized").toBool(), *state.windowMaximized);
        if (state.trayNoteShown)
            EXPECT_EQ(ini.value("trayNoteShown").toBool(), *state.trayNoteShown);
        // Counts the keys to catch surplus ones, and to cover fields without a contains check,
        // such as windowDecoration. The first case expects 0 keys, the fourth 2.
        EXPECT_EQ(ini.allKeys().size(), int(state.sidebarWidth.has_value()) + state.quickTerminalFraction.has_value() +
                                             state.windowFrame.has_value() + state.windowMaximized.has_value() +
                                             state.windowDecoration.has_value() + state.trayNoteShown.has_value());
    }
}

TEST(WindowPlaceFile, AFileQSettingsWroteReadsAsBeforeAndNonsenseIsLeftOut) {
    test::TempHome home;
    const fs::path file = home.path() / "window.ini";
    {
        QSettings ini = iniAt(file);
        ini.setValue("sidebarWidth", 444.0);
        ini.setValue("quickTerminalFraction", "not a number");
        ini.setValue("windowFrame", QRect(20, 30, 900, 700));
        ini.setValue("windowMaximized", false);
        // Four numbers, yet the expected place has no windowDecoration: the field is dropped as a
        // whole, not in part.
        ini.setValue("windowDecoration", "1 900 1 1");
        ini.setValue("trayNoteShown", true);
        // Writes the values out before readWindowPlace opens the file.
        ini.sync();
    }
    const WindowPlace read = readWindowPlace(file);
    // The extra parentheses keep the macro from splitting the braced list at its commas.
    EXPECT_EQ(read, (WindowPlace{.sidebarWidth = 444.0,
                                 .windowFrame = QRect(20, 30, 900, 700),
                                 .windowMaximized = false,
                                 .trayNoteShown = true}))
        << windowPlaceText(read);
    // A missing file gives a place with no fields set, not an error.
    EXPECT_EQ(readWindowPlace(home.path() / "missing.ini"), WindowPlace{});
}

} // namespace
} // namespace zorvik
