#include "terminal/FontChoice.h"
#include "terminal/FontLoader.h"
#include "terminal/SessionTerminalView.h"
#include "terminal/SessionTerminalHost.h"
#include "terminal/ShellSweeps.h"
#include "terminal/TerminalDesktop.h"

#include <set>
#include <gtest/gtest.h>

using namespace zorvik;

namespace {

TEST(FontChoice, TheConfiguredFamilyThenTheFallbackThenTheSystemMonospace) {
    auto only = [](std::set<std::string> families) {
        return [families](const std::string& f) { return families.count(f) > 0; };
    };
    EXPECT_EQ(FontChoice::chooseFamily("Fira Code", only({"Fira Code", "MesloLGS NF"})), "Fira Code");
    EXPECT_EQ(FontChoice::chooseFamily("Fira Code", only({"MesloLGS NF"})), "MesloLGS NF");
    EXPECT_EQ(FontChoice::chooseFamily("Fira Code", only({})), std::nullopt);
}

// The session hands over the family the settings name; the terminal draws
// with an installed one instead of a missing one.
TEST(FontChoice, ATerminalNeverDrawsWithAMissingFamily) {
    TerminalDesktop desktop;
    OutputTurns turns = PtyProcess::makeOutputTurns();
    ShellSweeps sweeps;
    SessionTerminalHost terminal(SessionTerminalOptions{}, desktop, turns, sweeps);
    SessionTerminalSettings settings;
    settings.fontName = "No Such Font Family 12345";
    settings.fontSize = 17;
    terminal.applyLiveSettings(settings);
    const QFont font = terminal.view().terminalFont();
    EXPECT_NE(font.family().toStdString(), settings.fontName);
    EXPECT_EQ(font.pointSizeF(), 17);
}

} // namespace
