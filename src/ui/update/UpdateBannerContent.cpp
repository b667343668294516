/*
 * Turns the updater's state into at most one banner, and a clicked button's effect into a call on
 * the updater. The sources are tried in a fixed order: a dismissed banner shows nothing, a
 * hand-over notice comes before the phase, and "Later" hides the phase alone. Content is built
 * from scratch on each call and nothing is stored here. Buttons carry only an Effect, not the
 * release they were made for, so run asks the updater again for the offered release. What run
 * changes becomes visible with the next call to content.
 */
#include "ui/update/UpdateBannerContent.h"

#include "telemetry/RollbackReason.h"
#include "update/SemanticVersion.h"

#include <array>

namespace zorvik::UpdateBannerContent {

namespace {

std::string plural(int n) { return n == 1 ? "" : "s"; }

std::optional<Action> whatsNew(const Appcast::Release& r) {
    if (!r.notesURL)
        return std::nullopt;
    return Action{"What's New", "Read the release notes for " + r.version + " in your browser", false, Effect::whatsNew};
}

// Lets optional buttons be added in line: an absent one, such as What's New for a release without
// notes, leaves the list as it was.
void add(std::vector<Action>& actions, std::optional<Action> a) {
    if (a)
        actions.push_back(std::move(*a));
}

// What went wrong with the new version, said once: "Zorvik 1.5.0 " + this +
// ", so Zorvik took them back."
std::string_view whatWentWrong(RollbackReason reason) {
    // Indexed by the reason's numeric value, so the clauses must stand in the enum's order. The
    // length follows the enum's list of names: a name added without a clause here would leave an
    // empty string and a gap in the sentence.
    static constexpr std::array<std::string_view, CaseNames<RollbackReason>::names.size()> clauses{
        "never finished taking over your sessions",                   // neverConfirmed
        "crashed while taking over your sessions",                    // crashed
        "stopped responding while taking over your sessions",         // mainThreadHung
        "stopped reading a terminal while taking over your sessions", // terminalStalled
        "could not take over your sessions",                          // handoffFailed
    };
    return clauses[static_cast<std::size_t>(reason)];
}

// Whether the sessions moved to a version older than the one they left:
// then the banner says they moved, not that Zorvik was updated.
bool movedToOlder(const HandoffNotice& n) {
    // A move from 1.5.0 to 1.4.2 gives true. Equal versions, or one that does not parse, give
    // false, and the banner then says "Updated".
    const auto to = SemanticVersion::parse(n.version);
    const auto from = SemanticVersion::parse(n.fromVersion);
    return to && from && *to < *from;
}

// The sessions whose screen did not come whole, said after the count.
std::string notWhole(int screens) {
    if (screens <= 0)
        return {};
    // Starts with a space because it is appended to a finished sentence.
    return screens == 1 ? " The screen of 1 session could not be carried over whole (marked in the session)."
                        : " The screens of " + std::to_string(screens) +
                              " sessions could not be carried over whole (marked in each session).";
}

Action later(const std::string& help) { return {"Later", help, false, Effect::later}; }
Action ok() { return {"OK", "Hide this", false, Effect::ok}; }

std::optional<Content> forNotice(const HandoffNotice& n, const std::string& appVersion) {
    switch (n.kind) {
    case HandoffNotice::Kind::updated:
        // With 3 sessions and 1 incomplete screen the detail reads "3 sessions carried over
        // without a restart." followed by the sentence about the screen of 1 session. With no
        // sessions it says only that the install needed no restart, plus any note on screens.
        return Content{"checkmark.circle",
                       Tint::amber,
                       (movedToOlder(n) ? "Moved to Zorvik " : "Updated to Zorvik ") + n.version,
                       (n.sessions >= 1 ? std::to_string(n.sessions) + " session" + plural(n.sessions) +
                                              " carried over without a restart."
                                        : std::string("Installed without restarting.")) +
                           notWhole(n.screensNotWhole),
                       {ok()}};
    case HandoffNotice::Kind::rolledBack: {
        // Says what was kept: the sessions that may have lost output show a
        // line saying so.
        const std::string kept =
            n.outputLost <= 0 ? "Nothing was lost"
                              : std::to_string(n.outputLost) + " session" + plural(n.outputLost) +
                                    " may have lost some output (marked in the session)";
        // Two versions appear here: appVersion is the one still running, n.version the one that
        // was given up.
        Content c{"arrow.uturn.backward.circle", Tint::amber, "Stayed on Zorvik " + appVersion,
                  "Zorvik " + n.version + " " + std::string(whatWentWrong(n.reason)) + ", so Zorvik took them back. " +
                      kept + ", and " + n.version + " will not install on its own."};
        if (n.reportURL)
            c.actions.push_back(
                {"Report…", "Open a prefilled issue about " + n.version + " in your browser", false, Effect::report});
        c.actions.push_back(ok());
        return c;
    }
    case HandoffNotice::Kind::couldNotStart:
        // reasonText has to be a complete sentence, since another one follows it directly.
        return Content{"exclamationmark.triangle",
                       Tint::muted,
                       "Zorvik " + n.version + " could not install yet",
                       n.reasonText + " It will install the next time you quit Zorvik instead.",
                       {ok()}};
    }
    return std::nullopt;
}

std::optional<Content> forPhase(const Updater& u, int running, const std::string& appVersion) {
    // A local copy, so the references to its release taken below stay valid for the whole call.
    const UpdatePhase p = u.phase();
    using K = UpdatePhase::Kind;
    switch (p.kind) {
    case K::idle:
    case K::checking: return std::nullopt;
    case K::upToDate:
        // Being up to date is reported only when the updater asks for it; otherwise this phase is
        // as silent as idle and checking.
        if (!u.showUpToDate())
            return std::nullopt;
        return Content{"checkmark.circle", Tint::muted, "Zorvik is up to date",
                       "You are on " + appVersion + ", the newest version."};
    case K::available: {
        // The available, ready and held phases must come with a release, which is read without a
        // test.
        const auto& r = *p.release;
        Content c{"sparkles", Tint::amber, "Zorvik " + r.version + " is available"};
        const UpdateEligibility e = u.eligibility();
        if (e.kind == UpdateEligibility::Kind::eligible) {
            // A setting that was never made counts as on. It changes only the wording: the button
            // has the same effect either way.
            const bool live = u.updatesWithoutQuittingSetting().value_or(true);
            c.detail = live ? "Downloads in the background, then installs without closing your sessions."
                            : "Downloads in the background and installs the next time you quit Zorvik.";
            c.actions.push_back({"Download & Install",
                                 live ? "Download the update and install it without closing any session"
                                      : "Download the update and install it when Zorvik quits",
                                 true, Effect::downloadAndInstall});
        } else {
            // When the updater cannot install the release itself, its reason becomes the detail
            // and the button opens the download in the browser instead.
            c.detail = e.reason;
            c.actions.push_back({"Download…", "Open the download in your browser", true, Effect::openDownload});
        }
        add(c.actions, whatsNew(r));
        c.actions.push_back(later("Hide this for 4 hours"));
        return c;
    }
    case K::downloading: {
        Content c{"arrow.down.circle", Tint::muted, "Downloading update",
                  "Zorvik is fetching the new version in the background."};
        c.progress = true;
        // The fraction takes part in Content's comparison, so each new value counts as a change
        // and makes the banner redraw.
        c.fraction = p.fraction;
        return c;
    }
    case K::ready: {
        const auto& r = *p.release;
        // No buttons while the sessions are moving, so neither a restart nor "Later" can be chosen
        // halfway through.
        if (u.handingOver())
            return Content{"arrow.triangle.2.circlepath", Tint::amber, "Installing Zorvik " + r.version,
                           "Your sessions are moving to the new version and keep running."};
        Content c{"checkmark.circle", Tint::amber, "Zorvik " + r.version + " is ready"};
        // The hand-over is offered whenever it is possible; the restart buttons further down are
        // the fallback, and only they use the running count.
        if (u.canUpdateWithoutQuitting()) {
            c.detail = "Installs in the background — your sessions keep running. Zorvik takes them back if the new "
                       "version has a problem.";
            c.actions.push_back({"Update Now", "Move every session to " + r.version + " now, without closing any", true,
                                 Effect::updateNow});
            add(c.actions, whatsNew(r));
            c.actions.push_back(later("Hide this, and leave your sessions where they are for 4 hours"));
            return c;
        }
        const bool onQuit = u.willInstallOnQuit();
        c.detail = onQuit ? "Downloaded and verified. It installs the next time you quit Zorvik — nothing is interrupted."
                          : "Downloaded and verified. Automatic installs are off, so it waits here until you restart.";
        // The count warns of what a restart closes: 2 running sessions give "Restart Now (2
        // sessions)", and none gives the bare label.
        if (running >= 1)
            c.actions.push_back({"Restart Now (" + std::to_string(running) + " session" + plural(running) + ")",
                                 "Quit Zorvik, install the update, and reopen. This closes " + std::to_string(running) +
                                     " running session" + plural(running) + ".",
                                 true, Effect::restart});
        else
            c.actions.push_back(
                {"Restart Now", "Quit Zorvik, install the update, and reopen", true, Effect::restart});
        add(c.actions, whatsNew(r));
        c.actions.push_back(later(onQuit ? "Hide this for 4 hours. It still installs when you quit Zorvik."
                                         : "Hide this for 4 hours"));
        return c;
    }
    case K::held: {
        const auto& r = *p.release;
        // Only a paused rollout gets this text; every other hold reason is described below as a
        // rollback on this computer.
        if (p.reason == HoldReason::paused) {
            Content c{"pause.circle", Tint::muted, "Zorvik " + r.version + " is on hold",
                      "Its rollout has been paused while a problem is looked into. Zorvik offers it, or the fix, once "
                      "that is done."};
            add(c.actions, whatsNew(r));
            return c;
        }
        Content c{"arrow.uturn.backward.circle", Tint::amber, "Zorvik " + r.version + " was rolled back",
                  "It did not work on this computer, so Zorvik went back to " + appVersion +
                      " and will not install it on its own."};
        if (r.reportURL)
            c.actions.push_back(
                {"Report…", "Tell the Zorvik developers about " + r.version + " in your browser", false, Effect::report});
        c.actions.push_back({"Allow Again", "Let Zorvik offer " + r.version + " again", false, Effect::allowAgain});
        return c;
    }
    case K::failed:
        return Content{"exclamationmark.triangle", Tint::red, "Update failed", p.message,
                       {{"Try Again", "Check again now", true, Effect::tryAgain}}};
    }
    return std::nullopt;
}

} // namespace

std::optional<Content> content(const Updater& u, int runningCount, const std::string& appVersion) {
    // Dismissal is tested first and hides notices too. "Later" is tested after the notice, so the
    // outcome of a hand-over is still shown while the phase is being hidden.
    if (u.bannerDismissed())
        return std::nullopt;
    if (const auto notice = u.handoffNotice())
        return forNotice(*notice, appVersion);
    if (Updater::isLater(u.laterUntil(), u.now()))
        return std::nullopt;
    return forPhase(u, runningCount, appVersion);
}

void run(Effect effect, Updater& u) {
    // Read when the effect runs, not when the button was made. If no release is offered by then,
    // the effects that need one do nothing.
    const auto release = u.offeredRelease();
    switch (effect) {
    case Effect::tryAgain: u.check(true); break;
    case Effect::downloadAndInstall:
        if (release)
            u.install(*release);
        break;
    case Effect::openDownload:
        if (release)
            u.openDownload(*release);
        break;
    case Effect::updateNow: u.updateWithoutQuitting(); break;
    case Effect::restart: u.installAndRelaunch(); break;
    // 14400 seconds are 4 hours, the time the tooltips of the "Later" buttons spell out, so the
    // constant and those texts must change together.
    case Effect::later: u.setLaterUntil(u.now() + laterFor); break;
    case Effect::whatsNew:
        if (release && release->notesURL)
            u.openWebAddress(*release->notesURL);
        break;
    case Effect::report:
        // The notice's link first: it outlives the phase that named it.
        if (const auto notice = u.handoffNotice()) {
            // A notice without a link ends here and does not fall back on the release's link.
            if (notice->reportURL)
                u.openWebAddress(*notice->reportURL);
        } else if (release && release->reportURL) {
            u.openWebAddress(*release->reportURL);
        }
        break;
    case Effect::allowAgain:
        if (release)
            u.allowAgain(release->version);
        break;
    // With the notice cleared, the next call to content can get as far as the phase.
    case Effect::ok: u.clearHandoffNotice(); break;
    }
}

} // namespace zorvik::UpdateBannerContent
