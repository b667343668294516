#include "catalog/AppConfig.h"
#include "catalog/AppConfigFile.h"
#include "catalog/ModelNameStyle.h"
#include "catalog/NotificationSound.h"
#include "catalog/PrivateFile.h"
#include "catalog/SettingsEnums.h"

#include "SettingChanges.h"
#include "SettingsSaves.h"
#include "TempHome.h"
#include "TestFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>

// config.json is read by every earlier version of the application and by
// people: whatever changes inside, a file read and written again must come
// out byte for byte as it went in, for every setting and every value.
// tests/fixtures/settings holds two files as the application writes them:
// every default, and every setting changed from its default.

using namespace zorvik;
using json = nlohmann::json;
namespace fs = std::filesystem;
using State = ConfigFileContents::State;

namespace {

const fs::path fixtures = fs::path(ZORVIK_FIXTURES_DIR) / "settings";

std::string fixture(const char* name) {
    std::string bytes = test::readFile(fixtures / name);
    EXPECT_FALSE(bytes.empty()) << name;
    return bytes;
}

// The load's outside values, fixed: the defaults fixture holds them.
ConfigLoadContext fixedContext() {
    ConfigLoadContext c;
    c.variant = AppVariant::release;
    c.fallbackShell = "/bin/fallback-sh";
    c.homeDirectory = "/home/tester";
    c.today = "2026-12-12";
    c.drawRolloutBucket = [] { return std::int64_t(4242); };
    c.newInstallID = [] { return std::string("11111111-2222-4333-8444-555555555555"); };
    return c;
}

// The file the settings loaded from `bytes` are written back as.
std::string writtenBack(const std::string& bytes) {
    ConfigLoadResult loaded = loadConfig({State::present, bytes, {}, "config.json"}, fixedContext());
    EXPECT_FALSE(loaded.keepAside) << bytes;
    return encodeConfig(persistedConfig(loaded.settings)).value_or("");
}

// The five row flags older versions read instead of the row layout: the
// file still carries them, taken from the layout.
const std::set<std::string> rowFlagKeys = {"showModel", "showContext", "showMode", "showAgents", "showBranch"};

} // namespace

TEST(ConfigRoundTrip, DefaultsAreWrittenAsBefore) {
    ConfigLoadResult loaded = loadConfig({}, fixedContext());
    EXPECT_EQ(encodeConfig(persistedConfig(loaded.settings)).value_or(""), fixture("defaults.json"));
}

TEST(ConfigRoundTrip, EverySettingChangedComesBackByteForByte) {
    const std::string every = fixture("every-setting.json");
    EXPECT_EQ(writtenBack(every), every);
}

// The changed file covers every key a save writes, each with a value other
// than its default, so a key lost or misread on the way shows as a
// difference above.
TEST(ConfigRoundTrip, TheChangedFixtureChangesEveryKeyTheFileHolds) {
    const json defaults = json::parse(fixture("defaults.json"));
    const json every = json::parse(fixture("every-setting.json"));
    for (const auto& [key, value] : defaults.items()) {
        SCOPED_TRACE(key);
        ASSERT_TRUE(every.contains(key));
        // Settled at every load: a release build reports, and says so.
        if (!rowFlagKeys.contains(key) && key != "telemetryEnabled" && key != "telemetryDefaultApplied")
            EXPECT_NE(every[key], value);
    }
    for (const auto& [key, value] : every.items())
        if (!defaults.contains(key))
            EXPECT_EQ(key, "updatesSkippedVersion") << "only an unset optional is missing from the defaults";
}

// Each value of a choice, the bounds and odd forms of numbers, and texts
// that need escaping, one at a time over the defaults.
TEST(ConfigRoundTrip, EachValueOfEachSettingComesBackByteForByte) {
    // Merged into the defaults (a null removes the key).
    std::vector<json> cases;
    auto add = [&cases](const std::string& key, json value) { cases.push_back({{key, std::move(value)}}); };
    for (auto v : allCursorShapes())
        add("cursorStyle", std::string(toString(v)));
    for (auto v : allRowDensities())
        add("rowDensity", std::string(toString(v)));
    for (auto v : allBellModes())
        add("bell", std::string(toString(v)));
    for (auto v : allModelNameStyles())
        add("modelNameStyle", std::string(toString(v)));
    for (auto v : allNotificationSounds())
        for (const char* key : {"bellSound", "soundPermission", "soundTurn", "soundStalled", "soundError"})
            add(key, std::string(toString(v)));
    // The ranged numbers at their bounds and in odd forms within them; a
    // number outside its range comes back at its bound (see ConfigLoad).
    for (double v : {9.0, 24.0, 13.25, 10.5, 23.999999})
        add("fontSize", v);
    for (double v : {10.0, 3600.0, 13.25, 90.125, 3599.999999})
        add("stuckThresholdSeconds", v);
    for (std::int64_t v : {std::int64_t(200), std::int64_t(200000), std::int64_t(201), std::int64_t(199999)})
        add("scrollbackLines", v);
    for (std::int64_t v : {std::int64_t(200), std::int64_t(200000), std::int64_t(0), std::int64_t(-3),
                           std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min()})
        add("onboardingStep", v);
    for (std::int64_t v : {0, 9999})
        add("updateRolloutBucket", v);
    for (const char* text : {"quote \" and backslash \\", "caf\xc3\xa9 \xf0\x9f\x90\x9a", "/slash/</script>"})
        for (const char* key : {"themeID", "fontName", "defaultShell", "defaultDirectory", "updatesSkippedVersion"})
            add(key, text);
    for (const char* key : {"themeID", "fontName", "updatesSkippedVersion"})
        add(key, "");
    add("claudeConfigDirs", json::array({"/a", "caf\xc3\xa9", ""}));
    add("profiles", json::array({{{"id", "6F9619FF-8B86-4011-B42D-00C04FC964FF"},
                                  {"name", ""},
                                  {"cwd", ""},
                                  {"command", "printf '\\t%s' \"$x\""}}}));
    // Telemetry switched off keeps no install id.
    cases.push_back({{"telemetryEnabled", false}, {"telemetryInstallID", nullptr}, {"telemetryInstallIDDay", nullptr}});

    const json defaults = json::parse(fixture("defaults.json"));
    for (const json& patch : cases) {
        json file = defaults;
        file.merge_patch(patch);
        const std::string bytes = file.dump();
        SCOPED_TRACE(patch.dump());
        EXPECT_EQ(writtenBack(bytes), bytes);
    }

    // A text holding a control character is left out, with a sentence, and
    // the rest of the file comes back: as if the file held its default.
    for (const char* text : {"tab\there", "\x01\x1f control"})
        for (const char* key : {"themeID", "fontName", "defaultShell", "defaultDirectory", "updatesSkippedVersion"}) {
            json file = defaults;
            file[key] = text;
            SCOPED_TRACE(file[key].dump() + " in " + key);
            EXPECT_EQ(writtenBack(file.dump()), defaults.dump());
        }
}

// The same through the settings object over a real file: the file it
// loads at start is what its next save writes, and an edit that swaps every
// value is written back as it was edited.
TEST(ConfigRoundTrip, TheSettingsObjectWritesBackTheFileItRead) {
    test::TempHome home;
    const fs::path path = home.path() / ".config" / "zorvik-terminal" / "config.json";
    const std::string every = fixture("every-setting.json");
    test::writeFile(path, every);
    fs::permissions(path.parent_path(), fs::perms::owner_all, fs::perm_options::replace);
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);

    AppConfig::Options o;
    o.configPath = path;
    o.variant = AppVariant::release;
    {
        AppConfig config(o);
        ASSERT_FALSE(config.loadProblem()) << *config.loadProblem();
        config.setCursorBlink(config.cursorBlink()); // unchanged: only asks for a save
        test::saveSettingsNow(config);
        EXPECT_EQ(test::readFile(path), every);
    }

    // Edited outside while the settings object runs: every value is taken,
    // every key reported, and the next save keeps the edit byte for byte.
    PrivateFile::write(R"({"themeID":"zorvik-dark"})", path);
    AppConfig config(o);
    test::SettingChanges changes(config);
    test::writeFile(path, every);
    config.reloadFromDisk();
    const std::set<SettingId> changed(changes.ids.begin(), changes.ids.end());
    const std::set<SettingId> unchanged = {SettingId::telemetryEnabled, SettingId::telemetryInstallID,
                                           SettingId::telemetryInstallIDDay, SettingId::telemetryDefaultApplied,
                                           SettingId::updateRolloutBucket};
    const json edited = json::parse(every);
    for (const auto& [key, value] : edited.items())
        if (const std::optional<SettingId> id = settingId(key); id && !unchanged.contains(*id))
            EXPECT_TRUE(changed.contains(*id)) << key;
        else if (!id)
            EXPECT_TRUE(rowFlagKeys.contains(key)) << key << " is neither a setting nor a row flag";
    config.setCursorBlink(config.cursorBlink());
    test::saveSettingsNow(config);
    EXPECT_EQ(test::readFile(path), every);
}
