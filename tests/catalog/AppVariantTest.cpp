/*
 * Checks how a bundle identifier selects an application variant and how that variant selects its
 * configuration folder. Identifiers go through fromBundleIdentifier, and the variant that comes
 * back is handed to configDir, whose path is compared with one built under a temporary home. The
 * folder tests create that home first, because their expected paths start from it. The last test
 * ties the running binary's own identifier to the same mapping.
 */
#include "catalog/AppVariant.h"
#include "TempHome.h"

#include <gtest/gtest.h>

using namespace zorvik;

struct VariantCase {
    std::optional<std::string> id;
    AppVariant variant;
    const char* dir;
};

TEST(AppVariant, FromBundleIdentifierAndItsDirectory) {
    // Matching is exact: a change of case, a trailing dot or an unknown suffix gives local, just
    // as an empty or absent identifier does.
    const VariantCase cases[] = {
        {"com.zorvik.terminal", AppVariant::release, "zorvik-terminal"},
        {"com.zorvik.terminal.prerelease", AppVariant::prerelease, "zorvik-terminal-prerelease"},
        {"com.zorvik.terminal.test", AppVariant::test, "zorvik-terminal-test"},
        {"com.zorvik.terminal.local", AppVariant::local, "zorvik-terminal-local"},
        {"COM.ZORVIK.TERMINAL", AppVariant::local, "zorvik-terminal-local"},
        {"com.zorvik.terminal.", AppVariant::local, "zorvik-terminal-local"},
        {"com.zorvik.terminal.beta", AppVariant::local, "zorvik-terminal-local"},
        {"", AppVariant::local, "zorvik-terminal-local"},
        {std::nullopt, AppVariant::local, "zorvik-terminal-local"},
    };
    test::TempHome home;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id.value_or("<none>"));
        // Stays nullopt for the last row, so an absent identifier is tested apart from an empty
        // one. Otherwise it views the string held in cases, which outlives the call.
        std::optional<std::string_view> id;
        if (c.id)
            id = *c.id;
        AppVariant v = AppVariants::fromBundleIdentifier(id);
        EXPECT_EQ(v, c.variant);
        EXPECT_EQ(AppVariants::configDir(v), home.path() / ".config" / c.dir);
    }
}

TEST(AppVariant, ConfigDirCreatesNothing) {
    test::TempHome home;
    auto dir = AppVariants::configDir(AppVariant::release);
    EXPECT_FALSE(std::filesystem::exists(dir));
    EXPECT_FALSE(std::filesystem::exists(home.path() / ".config"));
}

// XDG_CONFIG_HOME moves the folder only when it holds an absolute path;
// unset, empty or relative leaves it in ~/.config.
TEST(AppVariant, ConfigDirFollowsAnAbsoluteXdgConfigHomeOnly) {
    test::TempHome home;
    const std::filesystem::path dotfiles = home.path() / "dotfiles" / "config";
    struct Case {
        std::optional<std::string> value;
        std::filesystem::path expected;
    };
    const Case cases[] = {
        {std::nullopt, home.path() / ".config" / "zorvik-terminal"},
        {"", home.path() / ".config" / "zorvik-terminal"},
        {"dotfiles/config", home.path() / ".config" / "zorvik-terminal"},
        {"./config", home.path() / ".config" / "zorvik-terminal"},
        {"~/config", home.path() / ".config" / "zorvik-terminal"},
        {dotfiles.string(), dotfiles / "zorvik-terminal"},
        {dotfiles.string() + "/", dotfiles / "zorvik-terminal"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.value_or("<unset>"));
        // An empty value is still set, so it reaches configDir as a different state from an unset
        // variable.
        if (c.value)
            ::setenv("XDG_CONFIG_HOME", c.value->c_str(), 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
        EXPECT_EQ(AppVariants::configDir(AppVariant::release).lexically_normal(), c.expected.lexically_normal());
        // Variants differ only in the last path component, so local must share release's parent:
        // for "~/config" that is .config under the temporary home.
        EXPECT_EQ(AppVariants::configDir(AppVariant::local).parent_path().lexically_normal(),
                  c.expected.parent_path().lexically_normal());
    }
}

TEST(AppVariant, DeveloperBuildIsLocal) {
    EXPECT_EQ(AppVariants::current(), AppVariants::fromBundleIdentifier(AppVariants::bundleIdentifier()));
    EXPECT_EQ(AppVariants::name(AppVariants::current()), "local");
}
