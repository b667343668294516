#include "TempHome.h"
#include "models/Profiles.h"
#include "catalog/AppConfig.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace zorvik::test {
namespace {

// The settings of a temporary home, and nothing else.
struct ProfilesInSettings : ::testing::Test {
    TempHome home;
    std::unique_ptr<AppConfig> config;
    ProfilesInSettings() {
        AppConfig::Options options;
        options.configPath = home.path() / "config" / "config.json";
        config = std::make_unique<AppConfig>(options);
    }
};

TEST_F(ProfilesInSettings, CreateCleansNamesAndMakesThemUnique) {
    std::filesystem::create_directories(home.path() / "proj");
    Profiles profiles(*config);
    const Uuid first = profiles.create(std::string("   "), "~/proj", std::string("  "));
    const Uuid second = profiles.create(std::nullopt, "~/proj", std::string(" make test\n"));
    const Uuid third = profiles.create(std::string("proj"), "/srv", std::nullopt);
    const auto& all = config->profiles();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].id, first);
    EXPECT_EQ(all[0].name, "proj");
    EXPECT_EQ(all[0].cwd, (home.path() / "proj").string());
    EXPECT_FALSE(all[0].command.has_value());
    EXPECT_EQ(all[1].id, second);
    EXPECT_EQ(all[1].name, "proj 2");
    EXPECT_EQ(all[1].command, "make test");
    EXPECT_EQ(all[2].id, third);
    EXPECT_EQ(all[2].name, "proj 3");
}

TEST_F(ProfilesInSettings, RemovingNamesTheProfileNowInItsPlace) {
    Profiles profiles(*config);
    const Uuid a = profiles.create(std::string("a"), "/", std::nullopt);
    const Uuid b = profiles.create(std::string("b"), "/", std::nullopt);
    const Uuid c = profiles.create(std::string("c"), "/", std::nullopt);
    struct Case {
        Uuid removing;
        bool removed;
        std::optional<Uuid> inItsPlace;
    } cases[] = {
        {b, true, c},              // the next one
        {c, true, a},              // the last one left
        {Uuid::random(), false, std::nullopt},
        {a, true, std::nullopt},   // none left
    };
    for (const auto& step : cases) {
        const Profiles::Removal r = profiles.remove(step.removing);
        EXPECT_EQ(r.removed, step.removed);
        EXPECT_EQ(r.inItsPlace, step.inItsPlace);
    }
    EXPECT_TRUE(config->profiles().empty());
}

} // namespace
} // namespace zorvik::test
