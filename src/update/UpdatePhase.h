#pragma once

#include "telemetry/RollbackReason.h"
#include "update/Appcast.h"

#include <QUrl>

#include <algorithm>
#include <optional>
#include <string>

namespace zorvik {

// Why an offered release is held back from this installation.
enum class HoldReason { paused, rolledBack };

// What the updater is doing or has found. Each kind carries only its own
// values: `available`, `ready` and `held` a release, `downloading` the
// fraction done (0…1), `held` its reason, `failed` the sentence for the
// user. Two phases are equal when kind and carried values are. A plain
// value, any thread.
struct UpdatePhase {
    enum class Kind { idle, checking, available, downloading, ready, held, failed, upToDate };
    Kind kind = Kind::idle;
    std::optional<Appcast::Release> release;
    double fraction = 0;
    HoldReason reason = HoldReason::paused;
    std::string message;

    bool operator==(const UpdatePhase&) const = default;

    static UpdatePhase idle() { return {}; }
    static UpdatePhase checking() { return {Kind::checking}; }
    static UpdatePhase available(Appcast::Release r) { return {Kind::available, std::move(r)}; }
    static UpdatePhase downloading(double fraction) { return {Kind::downloading, std::nullopt, fraction}; }
    static UpdatePhase ready(Appcast::Release r) { return {Kind::ready, std::move(r)}; }
    static UpdatePhase held(Appcast::Release r, HoldReason why) { return {Kind::held, std::move(r), 0, why}; }
    static UpdatePhase failed(std::string sentence) {
        return {Kind::failed, std::nullopt, 0, HoldReason::paused, std::move(sentence)};
    }
    static UpdatePhase upToDate() { return {Kind::upToDate}; }

    // This phase after a download's progress report (0…1, clamped): only
    // `downloading` moves; a report that comes late changes nothing.
    UpdatePhase withProgress(double done) const {
        return kind == Kind::downloading ? downloading(std::clamp(done, 0.0, 1.0)) : *this;
    }

    // The release of `available`, `ready` and `held`; none otherwise.
    const std::optional<Appcast::Release>& offered() const { return release; }
};

// How the last live update went, kept until the user dismisses it:
// `updated` (this process runs `version` and took over `sessions`
// sessions), `rolledBack` (the trial of `version` failed and this version
// took everything back; `reportURL` is the prefilled issue link when one
// could be built) or `couldNotStart` (`reasonText` says why). A plain
// value, any thread.
struct HandoffNotice {
    enum class Kind { updated, rolledBack, couldNotStart };
    Kind kind = Kind::updated;
    std::string version;
    int sessions = 0;
    RollbackReason reason = RollbackReason::handoffFailed;
    std::optional<QUrl> reportURL;
    std::string reasonText;
    // Rolled back: the sessions whose output of the handoff may be lost.
    int outputLost = 0;
    // Updated: the version the sessions came from; empty when that version
    // did not say.
    std::string fromVersion;
    // Updated: the sessions whose screen came without its oldest lines, or
    // not at all (each says so in its terminal).
    int screensNotWhole = 0;

    bool operator==(const HandoffNotice&) const = default;

    static HandoffNotice updated(std::string version, int sessions, std::string fromVersion = {},
                                 int screensNotWhole = 0) {
        return {Kind::updated, std::move(version), sessions, RollbackReason::handoffFailed, std::nullopt, {}, 0,
                std::move(fromVersion), screensNotWhole};
    }
    static HandoffNotice rolledBack(std::string version, RollbackReason reason, std::optional<QUrl> link,
                                    int outputLost = 0) {
        return {Kind::rolledBack, std::move(version), 0, reason, std::move(link), {}, outputLost, {}, 0};
    }
    static HandoffNotice couldNotStart(std::string version, std::string why) {
        return {Kind::couldNotStart, std::move(version), 0, RollbackReason::handoffFailed, std::nullopt, std::move(why),
                0, {}, 0};
    }
};

} // namespace zorvik
