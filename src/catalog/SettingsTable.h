#pragma once

#include "catalog/ModelNameStyle.h"
#include "catalog/NotificationSound.h"
#include "catalog/Profile.h"
#include "catalog/RowLayout.h"
#include "catalog/SettingsEnums.h"
#include "telemetry/TelemetryClasses.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace zorvik {

// The columns of the settings table below, besides key, type and default.
namespace setting {

// What the control socket may do with the setting (get_settings,
// set_setting): nothing, read it, or read and set it.
enum Control { unexposed, reads, sets };
// The text a setting keeps and the longest it may be (AppConfigFile.h):
// a name, a path, or each profile's name, folder and command. A setting
// with a text limit refuses a change past it, and its setter says why.
enum Text { notText, name, path, profiles };
// What the control socket checks a text against besides its length: a
// theme's id, an executable's absolute path, a folder on this machine.
enum Check { unchecked, theme, program, folder };
// What applies a change beyond whoever listens to settingChanged: the
// Claude configuration folders and their agents' hooks, the telemetry
// switch (a new install id when on, unsent events forgotten when off),
// the control socket starting or stopping.
enum Live { listeners, claudeFolders, telemetrySwitch, controlServer };

} // namespace setting

// One row of the table: everything about a setting but its C++ type and
// default, which the row holds as code.
struct SettingDescriptor {
    // The setting's name in config.json and on the control socket: one
    // name everywhere text names it (in code, its SettingId names it).
    std::string_view key;
    setting::Control control = setting::unexposed;
    // The range a number is offered in (the UI's controls) and accepted in
    // (the control socket); none when upper is not above lower.
    double lower = 0;
    double upper = 0;
    setting::Text text = setting::notText;
    const char* label = nullptr; // how a refusal names the text: "The font name"
    setting::Check check = setting::unchecked;
    std::optional<Setting> telemetry; // the name a "setting_changed" event gives it
    setting::Live live = setting::listeners;
};

// Every setting, once, in the file's order. Each row is
//   SETTING(key, Key, type, default, (SettingDescriptor{…}))
// for a setting with a setter, or KEPT(…) for what is kept with the
// settings but shown nowhere and written only by the settings object. From
// this table come AppSettings, AppConfig's accessors, the file's record,
// its encoding and decoding, the control socket's get_settings and
// set_setting, and the bounds the UI offers. A new setting is a row here
// and its row in the Settings window.
#define ZORVIK_SETTINGS(SETTING, KEPT)                                                                              \
    SETTING(themeID, ThemeID, std::string, "zorvik-dark",                                                           \
            (SettingDescriptor{.control = setting::sets, .text = setting::name, .label = "The theme id",              \
                               .check = setting::theme}))                                                           \
    SETTING(fontName, FontName, std::string, "MesloLGS NF",                                                         \
            (SettingDescriptor{.control = setting::sets, .text = setting::name, .label = "The font name"}))           \
    SETTING(fontSize, FontSize, double, 13.0, (SettingDescriptor{.control = setting::sets, .lower = 9, .upper = 24})) \
    /* Kept in its steady form; cursorBlink says whether it blinks. */                                              \
    SETTING(cursorStyle, CursorStyle, vt::CursorShape, vt::CursorShape::SteadyBlock,                                \
            (SettingDescriptor{.control = setting::sets}))                                                          \
    SETTING(cursorBlink, CursorBlink, bool, true, (SettingDescriptor{.control = setting::sets}))                     \
    SETTING(rowDensity, RowDensity, RowDensity, RowDensity::comfortable, (SettingDescriptor{.control = setting::sets})) \
    /* Every later session runs this program. Filled in by the load when the file has none. */                      \
    SETTING(defaultShell, DefaultShell, std::string, {},                                                            \
            (SettingDescriptor{.control = setting::sets, .text = setting::path, .label = "The default shell",         \
                               .check = setting::program}))                                                         \
    SETTING(defaultDirectory, DefaultDirectory, std::string, {},                                                    \
            (SettingDescriptor{.control = setting::sets, .text = setting::path,                                     \
                               .label = "The folder new sessions start in", .check = setting::folder}))             \
    SETTING(scrollbackLines, ScrollbackLines, std::int64_t, 10000,                                                  \
            (SettingDescriptor{.control = setting::sets, .lower = 200, .upper = 200000}))                           \
    SETTING(optionAsMeta, OptionAsMeta, bool, true, (SettingDescriptor{.control = setting::sets}))                   \
    SETTING(copyOnSelect, CopyOnSelect, bool, false, (SettingDescriptor{.control = setting::sets}))                  \
    SETTING(bell, Bell, BellMode, BellMode::audible, (SettingDescriptor{.control = setting::sets}))                  \
    SETTING(bellSound, BellSound, NotificationSound, NotificationSound::systemDefault, (SettingDescriptor{}))         \
    SETTING(confirmCloseRunning, ConfirmCloseRunning, bool, true, (SettingDescriptor{.control = setting::sets}))     \
    SETTING(closeSessionOnClaudeExit, CloseSessionOnClaudeExit, bool, false,                                        \
            (SettingDescriptor{.control = setting::sets, .telemetry = Setting::closeOnClaudeExit}))                 \
    SETTING(restoreOnLaunch, RestoreOnLaunch, bool, true,                                                           \
            (SettingDescriptor{.control = setting::sets, .telemetry = Setting::restoreOnLaunch}))                   \
    SETTING(resumeClaudeOnLaunch, ResumeClaudeOnLaunch, bool, true, (SettingDescriptor{.control = setting::sets}))   \
    SETTING(globalSummonEnabled, GlobalSummonEnabled, bool, true,                                                   \
            (SettingDescriptor{.control = setting::sets, .telemetry = Setting::globalSummonEnabled}))               \
    SETTING(profiles, Profiles, std::vector<Profile>, {},                                                           \
            (SettingDescriptor{.text = setting::profiles}))                                 \
    /* The control socket also reads and sets its parts one at a time through the legacy row flags. */              \
    SETTING(rowLayout, RowLayout, RowLayout, RowLayout::defaultLayout(), (SettingDescriptor{.control = setting::sets})) \
    SETTING(modelNameStyle, ModelNameStyle, ModelNameStyle, ModelNameStyle::familyVersion,                          \
            (SettingDescriptor{.control = setting::sets}))                                                          \
    SETTING(autoSortWaiting, AutoSortWaiting, bool, false,                                                          \
            (SettingDescriptor{.control = setting::sets, .telemetry = Setting::autoSortWaiting}))                   \
    SETTING(showResourceBar, ShowResourceBar, bool, false,                                                          \
            (SettingDescriptor{.control = setting::sets, .telemetry = Setting::showResourceBar}))                   \
    SETTING(notifyOnPermission, NotifyOnPermission, bool, true, (SettingDescriptor{.control = setting::sets}))       \
    SETTING(notifyOnIdle, NotifyOnIdle, bool, true, (SettingDescriptor{.control = setting::sets}))                   \
    SETTING(notifyOnStuck, NotifyOnStuck, bool, false,                                                              \
            (SettingDescriptor{.control = setting::sets, .telemetry = Setting::notifyOnStuck}))                     \
    SETTING(notifyOnError, NotifyOnError, bool, true,                                                               \
            (SettingDescriptor{.control = setting::sets, .telemetry = Setting::notifyOnError}))                     \
    SETTING(soundsEnabled, SoundsEnabled, bool, true, (SettingDescriptor{.control = setting::sets}))                 \
    SETTING(soundPermission, SoundPermission, NotificationSound, NotificationSound::sosumi, (SettingDescriptor{}))    \
    SETTING(soundTurn, SoundTurn, NotificationSound, NotificationSound::glass, (SettingDescriptor{}))                \
    SETTING(soundStalled, SoundStalled, NotificationSound, NotificationSound::funk, (SettingDescriptor{}))           \
    SETTING(soundError, SoundError, NotificationSound, NotificationSound::funk, (SettingDescriptor{}))               \
    SETTING(bounceDock, BounceDock, bool, true, (SettingDescriptor{.control = setting::sets}))                       \
    SETTING(aiSummaries, AiSummaries, bool, true,                                                                   \
            (SettingDescriptor{.control = setting::sets, .telemetry = Setting::aiSummaries}))                       \
    SETTING(stuckThresholdSeconds, StuckThresholdSeconds, double, 90.0,                                             \
            (SettingDescriptor{.control = setting::sets, .lower = 10, .upper = 3600}))                              \
    SETTING(updatesCheckAutomatically, UpdatesCheckAutomatically, bool, true,                                       \
            (SettingDescriptor{.control = setting::sets, .telemetry = Setting::updatesCheckAutomatically}))         \
    SETTING(updatesInstallAutomatically, UpdatesInstallAutomatically, bool, true,                                   \
            (SettingDescriptor{.control = setting::sets, .telemetry = Setting::updatesInstallAutomatically}))       \
    SETTING(updatesWithoutQuitting, UpdatesWithoutQuitting, bool, true,                                             \
            (SettingDescriptor{.control = setting::sets, .telemetry = Setting::updatesWithoutQuitting}))            \
    SETTING(updatesSkippedVersion, UpdatesSkippedVersion, std::optional<std::string>, std::nullopt,                 \
            (SettingDescriptor{.text = setting::name, .label = "The skipped version"}))                             \
    SETTING(controlServerEnabled, ControlServerEnabled, bool, true,                                                 \
            (SettingDescriptor{.control = setting::reads, .live = setting::controlServer}))                         \
    SETTING(controlAllowInput, ControlAllowInput, bool, false, (SettingDescriptor{.control = setting::reads}))       \
    /* Switching off forgets the install id and telemetry's unsent events; switching on always starts a new id.     \
       Writing the current value does nothing at all. The load applies the variant's default. */                   \
    SETTING(telemetryEnabled, TelemetryEnabled, bool, false,                                                        \
            (SettingDescriptor{.control = setting::reads, .live = setting::telemetrySwitch}))                       \
    SETTING(telemetryInstallID, TelemetryInstallID, std::optional<std::string>, std::nullopt, (SettingDescriptor{})) \
    KEPT(telemetryInstallIDDay, TelemetryInstallIDDay, std::optional<std::string>, std::nullopt,                    \
         (SettingDescriptor{})) /* UTC "yyyy-mm-dd" */                                                              \
    KEPT(telemetryDefaultApplied, TelemetryDefaultApplied, bool, false, (SettingDescriptor{}))                      \
    KEPT(updateRolloutBucket, UpdateRolloutBucket, std::int64_t, 0, (SettingDescriptor{})) /* 0…9999 */            \
    SETTING(onboardingSeen, OnboardingSeen, bool, false, (SettingDescriptor{}))                                     \
    SETTING(onboardingStep, OnboardingStep, std::int64_t, 0, (SettingDescriptor{}))                                 \
    SETTING(claudeHooksPromptSeen, ClaudeHooksPromptSeen, bool, false, (SettingDescriptor{}))                       \
    SETTING(claudeExitPromptSeen, ClaudeExitPromptSeen, bool, false, (SettingDescriptor{}))                         \
    SETTING(rowLayoutIntroSeen, RowLayoutIntroSeen, bool, false, (SettingDescriptor{}))                             \
    /* Handed to the Claude configuration at once; the agents' hooks are reconciled with them straight away. */    \
    SETTING(claudeConfigDirs, ClaudeConfigDirs, std::vector<std::string>, {},                                       \
            (SettingDescriptor{.text = setting::path, .label = "A Claude configuration folder",                     \
                               .live = setting::claudeFolders}))

// Each setting's name as a value, in the table's order.
enum class SettingId {
#define ZORVIK_SETTING_ID(key, Key, Type, value, row) key,
    ZORVIK_SETTINGS(ZORVIK_SETTING_ID, ZORVIK_SETTING_ID)
#undef ZORVIK_SETTING_ID
};

namespace setting {

constexpr SettingDescriptor keyed(std::string_view key, SettingDescriptor row) {
    row.key = key;
    return row;
}

// Every row names only the columns it sets; the rest keep their defaults
// (which GCC 12 would warn about for designated initialisers).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
inline constexpr std::array all{
#define ZORVIK_SETTING_ROW(key, Key, Type, value, row) keyed(#key, row),
    ZORVIK_SETTINGS(ZORVIK_SETTING_ROW, ZORVIK_SETTING_ROW)
#undef ZORVIK_SETTING_ROW
};
#pragma GCC diagnostic pop

} // namespace setting

// The row of a setting.
constexpr const SettingDescriptor& settingDescriptor(SettingId id) { return setting::all[static_cast<int>(id)]; }
// A setting's name where text names it: config.json, the control socket, the log.
constexpr std::string_view settingKey(SettingId id) { return settingDescriptor(id).key; }
// The setting named `key`; none for a name that is no setting.
std::optional<SettingId> settingId(std::string_view key);

// Whether a row's number has a range. Every number that enters from outside
// is held to it: the control socket refuses a value outside it with its
// rule, the Settings window offers none, and config.json and a handoff's
// message take the nearer bound. The settings object itself keeps what it
// is given.
constexpr bool hasRange(const SettingDescriptor& row) { return row.upper > row.lower; }

// `value` at the nearer bound of the row's range when outside it; as given
// when the row has none.
template <class T>
    requires std::is_arithmetic_v<T>
constexpr T withinRange(const SettingDescriptor& row, T value) {
    if (!hasRange(row))
        return value;
    const T lower = static_cast<T>(row.lower), upper = static_cast<T>(row.upper);
    return value < lower ? lower : value > upper ? upper : value;
}

// A row's range as the sentences about it say it, without their end:
// "scrollbackLines must be between 200 and 200000". Ranges hold whole
// numbers.
std::string rangeRule(const SettingDescriptor& row);
// A bound or a whole value as the sentences write it: 200000, not 2e+05.
std::string wholeNumberText(double value);

} // namespace zorvik
