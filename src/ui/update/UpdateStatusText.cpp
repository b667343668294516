/*
 * Turns the updater's state into one line of English, as a full sentence or as a shorter, optional
 * one. Both forms ask about a waiting copy in the same order: handing over, then updating without
 * quitting, then installing on quit; the first that holds decides the wording. They differ in
 * where they start: settings goes by the phase, while trayLine looks for a staged version first.
 */
#include "ui/update/UpdateStatusText.h"

#include <cmath>

namespace zorvik::UpdateStatusText {

// Cuts off instead of rounding, so a download at 0.999 shows 99 and not yet 100.
int percent(double fraction) { return int(std::trunc(fraction * 100)); }

std::string settings(const Updater& u) {
    const UpdatePhase p = u.phase();
    // A phase without a release gives an empty version here, so the optional is not read when it
    // holds nothing.
    const std::string v = p.release ? p.release->version : std::string();
    using K = UpdatePhase::Kind;
    switch (p.kind) {
    case K::idle:
        if (u.disabled())
            return "Updates are off for this build.";
        return u.lastCheck() ? "No update pending." : "Not checked yet.";
    case K::checking: return "Checking…";
    case K::available: return "Zorvik " + v + " is available.";
    case K::downloading: return "Downloading… " + std::to_string(percent(p.fraction)) + "%";
    case K::ready:
        if (u.handingOver())
            return "Installing Zorvik " + v + "…";
        if (u.canUpdateWithoutQuitting())
            return "Zorvik " + v + " installs in the background.";
        if (u.willInstallOnQuit())
            return "Zorvik " + v + " installs when you quit.";
        return "Zorvik " + v + " is ready, waiting for a restart.";
    case K::held:
        return p.reason == HoldReason::paused ? "Zorvik " + v + " is on hold — its rollout is paused."
                                              : "Zorvik " + v + " was rolled back on this computer.";
    // The message is shown as it stands; trayLine has a fixed short sentence for the same phase.
    case K::failed: return p.message;
    case K::upToDate: return "Zorvik is up to date.";
    }
    // The switch has no default, which lets the compiler warn when a new kind is left out.
    return {};
}

std::optional<std::string> trayLine(const Updater& u) {
    // A staged version outranks the phase, so a later check, even a failed one, does not hide that
    // a copy is waiting.
    if (const auto v = u.stagedVersion()) {
        if (u.handingOver())
            return "Installing Zorvik " + *v + "…";
        if (u.canUpdateWithoutQuitting())
            return "Zorvik " + *v + " installs in the background";
        if (u.willInstallOnQuit())
            return "Zorvik " + *v + " installs when you quit";
        return "Zorvik " + *v + " is downloaded and ready";
    }
    const UpdatePhase p = u.phase();
    const std::string v = p.release ? p.release->version : std::string();
    using K = UpdatePhase::Kind;
    switch (p.kind) {
    case K::available: return "Zorvik " + v + " is available";
    case K::downloading: return "Downloading… " + std::to_string(percent(p.fraction)) + "%";
    case K::held:
        return p.reason == HoldReason::paused ? "Zorvik " + v + " is on hold" : "Zorvik " + v + " was rolled back";
    case K::failed: return "Last check failed";
    case K::checking: return "Checking…";
    case K::upToDate:
        if (u.showUpToDate())
            return "Zorvik is up to date";
        return std::nullopt;
    case K::idle:
    case K::ready: return std::nullopt;
    }
    return std::nullopt;
}

} // namespace zorvik::UpdateStatusText
