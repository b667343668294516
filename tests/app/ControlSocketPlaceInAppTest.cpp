// A control socket that can be made nowhere is said in the window: the
// agents in the sessions would otherwise find nobody on the path they were
// given, and say so one by one.
#include "EventLoop.h"
#include "QuietAppOptions.h"
#include "ScopedEnv.h"
#include "TempHome.h"
#include "control/ControlServer.h"
#include "models/SessionStore.h"
#include "models/WindowState.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace zorvik {
namespace {

namespace fs = std::filesystem;

TEST(ControlSocketPlaceInApp, ASocketThatCanBeMadeNowhereIsSaidInTheWindow) {
    test::TempHome home;
    // A settings folder of 150 characters puts the socket in the runtime
    // folder, and where the runtime folder should be stands a file.
    std::string deep = home.path().string();
    while (deep.size() + 1 + std::string("zorvik-terminal-local").size() < 150)
        deep += (deep.size() - home.path().string().size()) % 40 == 0 ? '/' : 'd';
    if (deep.back() == '/')
        deep.back() = 'd';
    const test::ScopedEnv configHome("XDG_CONFIG_HOME", deep);
    std::ofstream(home.path() / "not-a-folder") << "";
    const test::ScopedEnv runtime("XDG_RUNTIME_DIR", (home.path() / "not-a-folder").string());

    std::vector<std::string> toasts;
    {
        ZorvikTerminalApp app(test::quietOptions());
        QObject::connect(&app.store().window(), &WindowState::changed, &app.store().window(), [&] {
            if (const auto& toast = app.store().window().toast(); toast && (toasts.empty() || toasts.back() != *toast))
                toasts.push_back(*toast);
        });
        app.activate();
        const std::string said = "Agents in the sessions cannot reach this Zorvik: its control socket is off. \u201C" +
                                 (home.path() / "not-a-folder" / "zorvik").string();
        std::string shown;
        EXPECT_TRUE(test::spinUntil([&] {
            for (const std::string& t : toasts)
                if (t.starts_with(said))
                    shown = t;
            return !shown.empty();
        })) << (toasts.empty() ? "no toast" : toasts.back());
        EXPECT_TRUE(shown.ends_with("-control.sock\u201D could not be made: ENOTDIR (Not a directory).")) << shown;
        EXPECT_FALSE(app.controlServer().isListening());
    }
}

} // namespace
} // namespace zorvik
