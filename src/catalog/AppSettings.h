#pragma once

#include "catalog/ModelNameStyle.h"
#include "catalog/NotificationSound.h"
#include "catalog/Profile.h"
#include "catalog/RowLayout.h"
#include "catalog/SettingsEnums.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zorvik {

// Every user setting as a plain value, with its default. The settings
// object keeps one of these; the settings file is read into and written
// from it. `defaultShell` and `defaultDirectory` have machine defaults,
// filled in by the load.
struct AppSettings {
    std::string themeID = "zorvik-dark";
    std::string fontName = "MesloLGS NF";
    double fontSize = 13.0;
    vt::CursorShape cursorStyle = vt::CursorShape::SteadyBlock; // steady form; see cursorBlink
    bool cursorBlink = true;
    RowDensity rowDensity = RowDensity::comfortable;
    std::string defaultShell;
    std::string defaultDirectory;
    std::int64_t scrollbackLines = 10000;
    bool optionAsMeta = true;
    bool copyOnSelect = false;
    BellMode bell = BellMode::audible;
    NotificationSound bellSound = NotificationSound::systemDefault;
    bool confirmCloseRunning = true;
    bool closeSessionOnClaudeExit = false;
    bool restoreOnLaunch = true;
    bool resumeClaudeOnLaunch = true;
    bool globalSummonEnabled = true;
    std::vector<Profile> profiles;
    RowLayout rowLayout = RowLayout::defaultLayout();
    ModelNameStyle modelNameStyle = ModelNameStyle::familyVersion;
    bool autoSortWaiting = false;
    bool showResourceBar = false;
    bool notifyOnPermission = true;
    bool notifyOnIdle = true;
    bool notifyOnStuck = false;
    bool notifyOnError = true;
    bool soundsEnabled = true;
    NotificationSound soundPermission = NotificationSound::sosumi;
    NotificationSound soundTurn = NotificationSound::glass;
    NotificationSound soundStalled = NotificationSound::funk;
    NotificationSound soundError = NotificationSound::funk;
    bool bounceDock = true;
    bool aiSummaries = true;
    double stuckThresholdSeconds = 90.0;
    bool updatesCheckAutomatically = true;
    bool updatesInstallAutomatically = true;
    bool updatesWithoutQuitting = true;
    std::optional<std::string> updatesSkippedVersion;
    bool controlServerEnabled = true;
    bool controlAllowInput = false;
    bool telemetryEnabled = false; // the load applies the variant's default
    std::optional<std::string> telemetryInstallID;

    // Kept with the settings but shown nowhere.
    std::optional<std::string> telemetryInstallIDDay; // UTC "yyyy-mm-dd"
    bool telemetryDefaultApplied = false;
    std::int64_t updateRolloutBucket = 0; // 0…9999

    bool onboardingSeen = false;
    std::int64_t onboardingStep = 0;
    bool claudeHooksPromptSeen = false;
    bool claudeExitPromptSeen = false;
    bool rowLayoutIntroSeen = false;
    std::vector<std::string> claudeConfigDirs;

    friend bool operator==(const AppSettings&, const AppSettings&) = default;
};

} // namespace zorvik
