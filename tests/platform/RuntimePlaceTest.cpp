#include "ScopedEnv.h"
#include "TempHome.h"
#include "platform/RuntimePlace.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <unistd.h>

namespace zorvik {
namespace {

namespace fs = std::filesystem;

// One folder has one place whatever the spelling that reaches it (a link,
// a trailing "/.", a folder not made yet), and two folders two places.
TEST(RuntimePlace, OneFolderHasOnePlaceWhateverItsSpelling) {
    test::TempHome home;
    const test::ScopedEnv runtime("XDG_RUNTIME_DIR", (home.path() / "run").string());
    const fs::path real = home.path() / "settings" / "zorvik-terminal-local";
    const fs::path beforeMade = RuntimePlace::of(real, "control.sock");
    fs::create_directories(real);
    fs::create_directory_symlink(home.path() / "settings", home.path() / "linked");

    EXPECT_EQ(RuntimePlace::of(real, "control.sock"), beforeMade);
    EXPECT_EQ(RuntimePlace::of(home.path() / "linked" / "zorvik-terminal-local", "control.sock"), beforeMade);
    EXPECT_EQ(RuntimePlace::of(real / ".", "control.sock"), beforeMade);
    EXPECT_EQ(beforeMade.parent_path(), home.path() / "run" / "zorvik");
    EXPECT_EQ(beforeMade.filename().string().size(), 16 + 1 + std::string("control.sock").size());
    EXPECT_TRUE(beforeMade.filename().string().ends_with("-control.sock"));

    EXPECT_NE(RuntimePlace::of(home.path() / "settings" / "zorvik-terminal-test", "control.sock"), beforeMade);
    EXPECT_EQ(RuntimePlace::of(real, "instance.sock").filename().string().substr(0, 17),
              beforeMade.filename().string().substr(0, 17));
    EXPECT_FALSE(fs::exists(home.path() / "run")) << "nothing is made";
}

// Only an absolute XDG_RUNTIME_DIR is the runtime folder, as the XDG base
// directory rules say; otherwise a folder of this user's in /tmp.
TEST(RuntimePlace, ARelativeOrMissingRuntimeFolderFallsBackToOneOfThisUsersInTmp) {
    const std::string own = "/tmp/zorvik-" + std::to_string(::getuid());
    for (const std::optional<std::string>& value : {std::optional<std::string>(), std::optional<std::string>(""),
                                                     std::optional<std::string>("run/user")}) {
        const test::ScopedEnv runtime("XDG_RUNTIME_DIR", value);
        EXPECT_EQ(RuntimePlace::folder(), own) << value.value_or("(unset)");
    }
    const test::ScopedEnv runtime("XDG_RUNTIME_DIR", "/run/user/42");
    EXPECT_EQ(RuntimePlace::folder(), "/run/user/42/zorvik");
}

} // namespace
} // namespace zorvik
