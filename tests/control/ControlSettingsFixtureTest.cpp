#include "catalog/AppConfig.h"
#include "control/ControlSettings.h"

#include "TempHome.h"
#include "TestFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

// What get_settings answers for a settings file in which every setting
// differs from its default: the keys, the read-only ones and each value's
// form (tests/fixtures/settings/get-settings.json, a reply as agents read
// it; the file's values are the socket's values for every exposed key).
namespace zorvik::test {
namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

TEST(ControlSettingsFixture, GetSettingsAnswersEveryExposedKeyAsBefore) {
    const fs::path fixtures = fs::path(ZORVIK_FIXTURES_DIR) / "settings";
    TempHome home;
    const fs::path path = home.path() / "config" / "config.json";
    writeFile(path, readFile(fixtures / "every-setting.json"));
    fs::permissions(path.parent_path(), fs::perms::owner_all, fs::perm_options::replace);

    AppConfig::Options o;
    o.configPath = path;
    o.variant = AppVariant::release;
    AppConfig config(o);
    ASSERT_FALSE(config.loadProblem()) << *config.loadProblem();

    const json expected = json::parse(readFile(fixtures / "get-settings.json"));
    const json reply = ControlCommands::Settings::readable(config);
    EXPECT_EQ(reply, expected) << reply.dump(1);
    for (const auto& [key, value] : expected["settings"].items())
        EXPECT_EQ(ControlCommands::Settings::read(key, config), value) << key;
    for (const auto& [key, value] : expected["readOnly"].items())
        EXPECT_EQ(ControlCommands::Settings::read(key, config), value) << key;
    EXPECT_EQ(ControlCommands::Settings::read("profiles", config), std::nullopt);
    EXPECT_EQ(ControlCommands::Settings::read("telemetryInstallID", config), std::nullopt);
}

} // namespace
} // namespace zorvik::test
