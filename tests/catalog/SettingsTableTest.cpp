#include "catalog/AppConfig.h"
#include "catalog/AppConfigFile.h"
#include "catalog/AppSettings.h"

#include "SettingChanges.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <type_traits>

// The settings table's rows hold together: what the file, the control
// socket and the UI derive from a row must make sense for its type.

using namespace zorvik;

// Every id has its own key, which names that id back: what the file and
// the control socket name is the setting the code names.
TEST(SettingsTable, EachIdHasOneKeyThatNamesItBack) {
    std::set<std::string_view> keys;
    forEachSetting([&](auto field) {
        constexpr SettingId id = decltype(field)::id;
        const std::string_view key = settingKey(id);
        EXPECT_FALSE(key.empty());
        EXPECT_TRUE(keys.insert(key).second) << key;
        EXPECT_EQ(settingId(key), id) << key;
        EXPECT_EQ(&settingDescriptor(id), &setting::all[static_cast<std::size_t>(id)]) << key;
    });
    EXPECT_EQ(keys.size(), setting::all.size());
    EXPECT_EQ(settingKey(SettingId::themeID), "themeID");
    EXPECT_EQ(settingKey(SettingId::claudeConfigDirs), "claudeConfigDirs");
    for (const LegacyRowFlag& flag : legacyRowFlags)
        EXPECT_EQ(settingId(flag.key), std::nullopt) << flag.key << " is a view of rowLayout, not a setting";
    for (std::string_view other : {"FontSize", "", "themeID ", "fontsize"})
        EXPECT_EQ(settingId(other), std::nullopt) << other;
}

TEST(SettingsTable, EachRowFitsItsType) {
    const AppSettings defaults;
    forEachSetting([&](auto field) {
        using Field = decltype(field);
        using T = typename Field::ValueType;
        const SettingDescriptor& row = settingDescriptor(Field::id);
        SCOPED_TRACE(std::string(row.key));
        // A number the socket sets has a range, and its default lies in it.
        if constexpr (std::is_same_v<T, double> || std::is_same_v<T, std::int64_t>) {
            if (row.control == setting::sets) {
                ASSERT_LT(row.lower, row.upper);
                const double value = static_cast<double>(defaults.*Field::member);
                EXPECT_GE(value, row.lower);
                EXPECT_LE(value, row.upper);
            }
        } else {
            EXPECT_GE(row.lower, row.upper) << "only a number has a range";
        }
        // A refusal names the text it is about.
        if (row.text == setting::name || row.text == setting::path)
            EXPECT_NE(row.label, nullptr);
        // "setting_changed" carries a switch's new state.
        if (row.telemetry)
            EXPECT_TRUE((std::is_same_v<T, bool>));
        // The socket checks only a text against a theme, program or folder.
        if (row.check != setting::unchecked)
            EXPECT_TRUE((std::is_same_v<T, std::string>));
        if (Field::kept)
            EXPECT_EQ(row.control, setting::unexposed);
    });
}

// What the settings object's setters do by a setting's row and type: a
// cursor shape kept steady, a real that is not finite ignored, a text past
// its limit refused with its sentence, the telemetry switch written only
// when it changes. Each write but the ignored ones is published.
TEST(SettingsTable, SettersFollowTheirRows) {
    test::TempHome home;
    AppConfig::Options o;
    o.configPath = home.path() / "config.json";
    o.variant = AppVariant::local; // telemetry off
    AppConfig config(o);
    test::SettingChanges published(config);

    config.setCursorStyle(vt::CursorShape::BlinkBar);
    EXPECT_EQ(config.cursorStyle(), vt::CursorShape::SteadyBar);
    config.setFontSize(std::nan(""));
    config.set<SettingId::stuckThresholdSeconds>(INFINITY);
    EXPECT_EQ(config.fontSize(), 13.0);
    EXPECT_EQ(config.stuckThresholdSeconds(), 90.0);
    const AppConfig::Refusal refusal = config.setFontName(std::string(maxSettingNameBytes + 1, 'x'));
    EXPECT_EQ(refusal, "The font name is too long: 1025 bytes, at most 1024.");
    EXPECT_EQ(config.fontName(), "MesloLGS NF");
    config.setTelemetryEnabled(false);
    EXPECT_EQ(published.ids, std::vector<SettingId>{SettingId::cursorStyle});

    config.set<SettingId::telemetryEnabled>(true);
    EXPECT_TRUE(config.get<SettingId::telemetryEnabled>());
    EXPECT_TRUE(config.telemetryInstallID());
    EXPECT_EQ(published.ids, (std::vector<SettingId>{SettingId::cursorStyle, SettingId::telemetryEnabled,
                                                      SettingId::telemetryInstallID}));
}
