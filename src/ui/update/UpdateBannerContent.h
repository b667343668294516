#pragma once

#include "update/Updater.h"

#include <optional>
#include <string>
#include <vector>

namespace zorvik {

// What the update banner at the foot of the sidebar says, worked out from
// the updater alone: at most one piece of content (icon, tint, title,
// detail, buttons), or none. Pure; main thread.
namespace UpdateBannerContent {

enum class Tint { amber, red, muted };

// What a button does.
enum class Effect { tryAgain, downloadAndInstall, openDownload, updateNow, restart, later, whatsNew, report, allowAgain, ok };

struct Action {
    std::string label;
    std::string help;
    bool prominent = false;
    Effect effect = Effect::ok;
    bool operator==(const Action&) const = default;
};

struct Content {
    std::string icon; // a symbol's name
    Tint tint = Tint::muted;
    std::string title;
    std::string detail;
    std::vector<Action> actions;
    bool progress = false; // the downloading bar
    double fraction = 0;
    bool operator==(const Content&) const = default;
};

// `runningCount`: sessions whose program still runs; `appVersion`: the
// running version.
std::optional<Content> content(const Updater& updater, int runningCount, const std::string& appVersion);

// How long "Later" hides the phase's content.
inline constexpr std::chrono::seconds laterFor{14400};

// Runs a button's effect on the updater.
void run(Effect effect, Updater& updater);

} // namespace UpdateBannerContent
} // namespace zorvik
