#pragma once

#include "telemetry/CaseNames.h"

#include <cstdint>
#include <string_view>

namespace zorvik {

// The coarse classes usage events carry in place of exact numbers, and the
// tags of three event kinds. Every enumeration's text value is its case
// name; the case order is part of the wire format (a class travels as its
// position), so cases are only ever appended.

// A count of things.
enum class Bucket { none, one, twoToThree, fourToSix, sevenToTwelve, thirteenPlus };
template <>
struct CaseNames<Bucket> {
    static constexpr std::array<std::string_view, 6> names{"none",     "one",           "twoToThree",
                                                           "fourToSix", "sevenToTwelve", "thirteenPlus"};
};

// An uptime or a session's lifetime; each bound belongs to the next class.
enum class DurationBucket { underMinute, underTenMinutes, underHour, underDay, overDay };
template <>
struct CaseNames<DurationBucket> {
    static constexpr std::array<std::string_view, 5> names{"underMinute", "underTenMinutes", "underHour",
                                                           "underDay", "overDay"};
};

// How long a live-update trial ran before it ended; bounds as above.
enum class TrialElapsed { underFiveSeconds, underThirtySeconds, underTwoMinutes, underTenMinutes, underHour, longer };
template <>
struct CaseNames<TrialElapsed> {
    static constexpr std::array<std::string_view, 6> names{"underFiveSeconds", "underThirtySeconds",
                                                           "underTwoMinutes",  "underTenMinutes",
                                                           "underHour",        "longer"};
};

// What "feature_used" names.
enum class Feature {
    quickSwitcher,
    commandPalette,
    searchAllSessions,
    missionControl,
    globalSummon,
    sessionRenamed,
    sessionColoured,
    sessionGrouped,
    sessionMuted,
    jumpToNextWaiting,
    hoverPreview,
    clearScrollback,
    profileLaunched,
    profileCreated,
    notificationAction,
    sessionWalked,
    groupWalked,
    checkedForUpdates,
    resumeCommandCopied,
    quickTerminal,
};
template <>
struct CaseNames<Feature> {
    static constexpr std::array<std::string_view, 20> names{
        "quickSwitcher",   "commandPalette",   "searchAllSessions", "missionControl",    "globalSummon",
        "sessionRenamed",  "sessionColoured",  "sessionGrouped",    "sessionMuted",      "jumpToNextWaiting",
        "hoverPreview",    "clearScrollback",  "profileLaunched",   "profileCreated",    "notificationAction",
        "sessionWalked",   "groupWalked",      "checkedForUpdates", "resumeCommandCopied", "quickTerminal"};
};

// What "setting_changed" names: the setting of the same name, except
// closeOnClaudeExit, which is closeSessionOnClaudeExit.
enum class Setting {
    aiSummaries,
    restoreOnLaunch,
    globalSummonEnabled,
    closeOnClaudeExit,
    autoSortWaiting,
    showResourceBar,
    notifyOnStuck,
    notifyOnError,
    updatesCheckAutomatically,
    updatesInstallAutomatically,
    updatesWithoutQuitting,
};
template <>
struct CaseNames<Setting> {
    static constexpr std::array<std::string_view, 11> names{
        "aiSummaries",   "restoreOnLaunch", "globalSummonEnabled",       "closeOnClaudeExit",
        "autoSortWaiting", "showResourceBar", "notifyOnStuck",           "notifyOnError",
        "updatesCheckAutomatically", "updatesInstallAutomatically", "updatesWithoutQuitting"};
};

// Why a session ended.
enum class SessionEndReason { userClosed, shellExited, appQuit, claudeExited };
template <>
struct CaseNames<SessionEndReason> {
    static constexpr std::array<std::string_view, 4> names{"userClosed", "shellExited", "appQuit", "claudeExited"};
};

// The class of a count: below 1 none, 1 one, up to 3, up to 6, up to 12,
// then thirteenPlus.
Bucket bucket(std::int64_t count);
// The class of a number of seconds: below 60, 600, 3600, 86400, or more.
DurationBucket durationBucket(double seconds);
// The class of a trial's seconds: below 5, 30, 120, 600, 3600, or longer.
TrialElapsed trialElapsed(double seconds);

} // namespace zorvik
