#include "catalog/AppConfig.h"
#include "catalog/AppConfigFile.h"
#include "catalog/AppSettings.h"

#include "TempHome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <type_traits>

// The settings table's rows hold together: what the file, the control
// socket and the UI derive from a row must make sense for its type.

using namespace zorvik;

TEST(SettingsTable, EachKeyNamesOneRow) {
    std::set<std::string_view> keys;
    for (const SettingDescriptor& row : setting::all) {
        EXPECT_TRUE(keys.insert(row.key).second) << row.key;
        EXPECT_EQ(settingDescriptor(row.key), &row) << row.key;
    }
    for (const LegacyRowFlag& flag : legacyRowFlags)
        EXPECT_FALSE(keys.contains(flag.key)) << flag.key << " is a view of rowLayout, not a setting";
    EXPECT_EQ(settingDescriptor("FontSize"), nullptr);
    EXPECT_EQ(settingDescriptor(""), nullptr);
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
    std::vector<std::string> published;
    QObject::connect(&config, &AppConfig::settingChanged,
                     [&published](const QString& key) { published.push_back(key.toStdString()); });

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
    EXPECT_EQ(published, std::vector<std::string>{"cursorStyle"});

    config.set<SettingId::telemetryEnabled>(true);
    EXPECT_TRUE(config.get<SettingId::telemetryEnabled>());
    EXPECT_TRUE(config.telemetryInstallID());
    EXPECT_EQ(published, (std::vector<std::string>{"cursorStyle", "telemetryEnabled", "telemetryInstallID"}));
}
