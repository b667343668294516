#pragma once

#include "catalog/AppSettings.h"
#include "catalog/AppVariant.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zorvik {

// The stored form of the settings: one JSON object, every key optional
// (absent and null both mean "not stored"). Besides the settings it
// holds the five legacy row flags, which older files used instead of
// "rowLayout" and which are still written for them.
struct PersistedConfig {
    std::optional<std::string> themeID;
    std::optional<std::string> fontName;
    std::optional<double> fontSize;
    std::optional<vt::CursorShape> cursorStyle;
    std::optional<bool> cursorBlink;
    std::optional<RowDensity> rowDensity;
    std::optional<std::string> defaultShell;
    std::optional<std::string> defaultDirectory;
    std::optional<std::int64_t> scrollbackLines;
    std::optional<bool> optionAsMeta;
    std::optional<bool> copyOnSelect;
    std::optional<BellMode> bell;
    std::optional<NotificationSound> bellSound;
    std::optional<bool> confirmCloseRunning;
    std::optional<bool> closeSessionOnClaudeExit;
    std::optional<bool> restoreOnLaunch;
    std::optional<bool> resumeClaudeOnLaunch;
    std::optional<bool> globalSummonEnabled;
    std::optional<std::vector<Profile>> profiles;
    std::optional<RowLayout> rowLayout;
    std::optional<ModelNameStyle> modelNameStyle;
    std::optional<bool> showModel;
    std::optional<bool> showContext;
    std::optional<bool> showMode;
    std::optional<bool> showAgents;
    std::optional<bool> showBranch;
    std::optional<bool> autoSortWaiting;
    std::optional<bool> showResourceBar;
    std::optional<bool> notifyOnPermission;
    std::optional<bool> notifyOnIdle;
    std::optional<bool> notifyOnStuck;
    std::optional<bool> notifyOnError;
    std::optional<bool> soundsEnabled;
    std::optional<NotificationSound> soundPermission;
    std::optional<NotificationSound> soundTurn;
    std::optional<NotificationSound> soundStalled;
    std::optional<NotificationSound> soundError;
    std::optional<bool> bounceDock;
    std::optional<bool> aiSummaries;
    std::optional<double> stuckThresholdSeconds;
    std::optional<bool> updatesCheckAutomatically;
    std::optional<bool> updatesInstallAutomatically;
    std::optional<bool> updatesWithoutQuitting;
    std::optional<std::string> updatesSkippedVersion;
    std::optional<bool> controlServerEnabled;
    std::optional<bool> controlAllowInput;
    std::optional<bool> telemetryEnabled;
    std::optional<std::string> telemetryInstallID;
    std::optional<std::string> telemetryInstallIDDay;
    std::optional<bool> telemetryDefaultApplied;
    std::optional<std::int64_t> updateRolloutBucket;
    std::optional<bool> onboardingSeen;
    std::optional<std::int64_t> onboardingStep;
    std::optional<bool> claudeHooksPromptSeen;
    std::optional<bool> claudeExitPromptSeen;
    std::optional<bool> rowLayoutIntroSeen;
    std::optional<std::vector<std::string>> claudeConfigDirs;
};

// All or nothing: a value of the wrong JSON type, an unknown enumeration
// string, an integer that does not fit, a real that is not finite, or a
// profile that cannot be read fails the whole record. Unknown keys are
// ignored; "rowLayout" never fails (unreadable layouts read as the
// default).
std::optional<PersistedConfig> decodeConfig(std::string_view bytes);

// Compact JSON; absent values are left out. None when a real value is not
// finite (JSON cannot hold it).
std::optional<std::string> encodeConfig(const PersistedConfig& record);

// The record a save writes: every setting, the telemetry bookkeeping, the
// rollout bucket and the legacy row flags taken from the row layout.
PersistedConfig persistedConfig(const AppSettings& settings);

// What reading the settings file found. `refused`: the folder holding it
// is not this user's own (OwnFile::folderRefusal), so nothing was read.
struct ConfigFileContents {
    enum class State { missing, unreadable, present, refused };
    State state = State::missing;
    std::string bytes;   // when present
    std::string problem; // when unreadable or refused: why, as a sentence
    std::filesystem::path path;
};

// The longest texts a setting holds, in bytes: a name (theme, font,
// profile, skipped version), a path (shell, start folder, a profile's
// folder, a Claude configuration folder: the system's own path limit) and
// a profile's command (the longest single argument the system passes on).
inline constexpr std::size_t maxSettingNameBytes = 1024;
inline constexpr std::size_t maxSettingPathBytes = 4096;
inline constexpr std::size_t maxProfileCommandBytes = std::size_t(128) << 10;

// The largest settings file read (a bigger one is unreadable), and so the
// most the settings may grow to: settingsRefusal keeps every change within
// it, so the application never writes a file it would refuse to read.
inline constexpr std::size_t maxConfigFileBytes = std::size_t(4) << 20;

// Why the settings cannot change from `now` to `next`, as a sentence for
// the user: a text that changed and is longer than its limit above, or a
// settings file that grows past maxConfigFileBytes. None when they can.
// What `now` already holds (a file edited by hand) never refuses a change
// of something else.
std::optional<std::string> settingsRefusal(const AppSettings& next, const AppSettings& now);

// Reads only a regular file of this user, without blocking or following a
// link, from a folder of this user (OwnFile).
ConfigFileContents readConfigFile(const std::filesystem::path& path);

// Everything outside the file that the load depends on; the process's
// own values come from `forThisProcess`, tests pass their own.
struct ConfigLoadContext {
    AppVariant variant = AppVariant::local;
    bool telemetryOptOut = false;
    std::string fallbackShell; // when no shell is stored
    std::string homeDirectory; // when no start folder is stored
    std::string today;         // UTC day, "yyyy-mm-dd"
    std::function<std::int64_t()> drawRolloutBucket;
    std::function<std::string()> newInstallID;

    static ConfigLoadContext forThisProcess(AppVariant variant, bool telemetryOptOut,
                                            std::chrono::system_clock::time_point now);
};

struct ConfigLoadResult {
    AppSettings settings;
    // Something settled at load (telemetry default, install id, a new
    // rollout bucket, a first launch) must be stored now.
    bool writeBack = false;
    // The file exists but could not be read or decoded: keep it aside
    // before anything overwrites it.
    bool keepAside = false;
    // The folder is not this user's: the settings live in memory only.
    bool savesRefused = false;
    std::optional<std::string> problem; // a sentence for the user
};

ConfigLoadResult loadConfig(const ConfigFileContents& file, const ConfigLoadContext& context);

// The daily install identifier. Returns whether the id or its day changed
// (the caller stores them and saves). With the environment opt-out it
// changes nothing.
bool renewInstallID(AppSettings& settings, std::string_view today, bool telemetryOptOut,
                    const std::function<std::string()>& newInstallID);


// Uniform in 0…9999 from the system's random source.
std::int64_t drawRolloutBucket();

// A new random UUID in its 36-character upper-case form.
std::string newInstallID();

inline constexpr std::int64_t rolloutBucketCount = 10000;

} // namespace zorvik
