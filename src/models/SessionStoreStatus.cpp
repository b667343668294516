/*
 * Turns agent status snapshots into session state, and that state into notifications, a badge
 * count and attention requests. The watcher delivers snapshots to applyStatus and exit reports to
 * noteClaudeExits, while a repeating timer runs tick for work that depends on time passing, such
 * as finding stalled sessions, confirming exits and saving. An exit goes through three stages: it
 * is stored as pending on the session, probed on a separate thread, and settled by claudeHasLeft.
 */
#include "models/BannerText.h"
#include "models/DockAttention.h"
#include "models/ForegroundCommand.h"
#include "models/SessionNotification.h"
#include "models/SessionStore.h"
#include "status/integrations/AgentIntegration.h"
#include "catalog/AppConfig.h"
#include "platform/MainQueue.h"
#include "telemetry/Telemetry.h"

#include <QPointer>

#include <atomic>
#include <thread>

namespace zorvik {

namespace {

// Puts a clock time on the scale of writtenAt, fractional seconds since the epoch, so that the two
// can be compared.
double secondsSince1970(std::chrono::system_clock::time_point t) {
    return std::chrono::duration<double>(t.time_since_epoch()).count();
}

enum class WaitKind { problem, prompt, other };

// Lets applyStatus tell a wait that goes on from a new one. An issue outranks the state, so a
// snapshot in perm that also has an issue counts as a problem.
WaitKind waitKind(const StatusSnapshot& s) {
    if (s.issue)
        return WaitKind::problem;
    if (s.state == SessionState::perm || s.state == SessionState::ask || s.state == SessionState::plan)
        return WaitKind::prompt;
    return WaitKind::other;
}

// An empty optional equals none of these values, so a session without a state is not at a prompt.
bool isPrompt(const std::optional<SessionState>& state) {
    return state == SessionState::perm || state == SessionState::ask || state == SessionState::plan;
}

// The agents of a store given none: nothing is watched, no agent has an
// integration, conversations resume with the built-in commands.
class QuietAgents final : public Agents {
public:
    std::unique_ptr<StatusFeed> watchStatus(StatusFeed::OnChange, StatusFeed::OnClaudeExit) override {
        return nullptr;
    }
    std::optional<std::string> resumeCommand(AgentKind kind, const std::string& conversationID) const override {
        return ResumeCommands::forConversation(kind, conversationID);
    }
    const AgentIntegration* integration(AgentKind) const override { return nullptr; }
    std::vector<AgentKind> agentsNeedingSetup() const override { return {}; }
    void reconcileInBackground() override {}
};

} // namespace

std::shared_ptr<Agents> SessionStore::agentsShared() const {
    if (services_.agents)
        return services_.agents;
    // One instance is created on first use and shared by every store that was given no agents.
    static const auto quiet = std::make_shared<QuietAgents>();
    return quiet;
}

// ---- watching ----

void SessionStore::startWatching() {
    if (watcher_)
        return;
    {
        // The feed's callbacks hold a guarded pointer, so a call that comes after the store is
        // destroyed does nothing.
        QPointer<SessionStore> self(this);
        watcher_ = agents().watchStatus(
            [self](const std::map<std::string, StatusSnapshot>& map) {
                if (self)
                    self->applyStatus(map);
            },
            [self](const std::vector<ClaudeExit>& exits) {
                if (self)
                    self->noteClaudeExits(exits);
            });
    }
    // The feed can be null, as it is with QuietAgents. The timer below starts all the same, so the
    // parts of tick that need no watcher still run.
    if (watcher_)
        watcher_->start();
    if (!summaryTimer_) {
        summaryTimer_ = std::make_unique<QTimer>();
        summaryTimer_->setInterval(tickInterval);
        connect(summaryTimer_.get(), &QTimer::timeout, this, [this] { MainQueue::post(this, [this] { tick(); }); });
        summaryTimer_->start();
    }
}

void SessionStore::stopWatching() {
    if (watcher_) {
        watcher_->stop();
        watcher_.reset();
    }
    summaryTimer_.reset();
}

// ---- status application ----

void SessionStore::applyStatus(const std::map<std::string, StatusSnapshot>& map) {
    for (const auto& session : sessions_) {
        Session& s = *session;
        auto found = map.find(s.id());
        // A session absent from the map gets an empty snapshot, which wipes its earlier status.
        // The map must therefore describe all sessions, not just those that changed.
        StatusSnapshot next = found == map.end() ? StatusSnapshot{} : found->second;
        const StatusSnapshot& old = s.status();

        // A prompt record written before the user answered it from the
        // keyboard is stale: the agent is working again, or waiting for the
        // user after a dismissed dialog.
        if (isPrompt(next.state) && next.writtenAt < s.promptAnsweredAt())
            next.state = s.promptAnswerState();

        // The start of a wait survives updates of the same kind. If perm was written at 100 and
        // ask follows at 130, both needing the user, waitingSince stays 100, since both are
        // prompts. If an issue with issueAt 150 then appears, the kind changes to problem and the
        // wait starts again at 150.
        if (!next.needsYou())
            next.waitingSince.reset();
        else if (old.needsYou() && waitKind(old) == waitKind(next) && old.waitingSince)
            next.waitingSince = old.waitingSince;
        else if (next.issue && next.issueAt)
            next.waitingSince = next.issueAt;
        else
            next.waitingSince = next.writtenAt;

        // The summary belongs to the turn before. This check needs the old status, so it has to
        // come before setStatus.
        if (next.startsNewTurn(old) && s.aiSummary())
            s.setAiSummary(std::nullopt);

        if (!(next == old))
            s.setStatus(next);

        if (next.cwd && !next.cwd->empty())
            if (auto dir = Session::trustedDirectory(*next.cwd); dir && *dir != s.cwd())
                s.updateReportedCwd(*dir);
    }
    // These read the statuses stored by the loop, so they run once after all sessions are updated.
    evaluateNotifications();
    updateBadge();
    refreshSummaries();
}

void SessionStore::noteClaudeExits(const std::vector<ClaudeExit>& exits) {
    for (const auto& exit : exits) {
        // Other exit reasons are ignored, so they never lead to a session being closed.
        if (exit.reason != "prompt_input_exit")
            continue;
        if (Session* s = session(exit.zorvikSession)) {
            const auto at = Clock::time_point(std::chrono::duration_cast<Clock::duration>(
                std::chrono::duration<double>(exit.at)));
            // Nothing is closed yet. The pending mark is picked up by considerClaudeExits on a
            // later tick.
            s->setClaudeExitPending(Session::ExitPending{exit.reason, at});
        }
    }
}

// ---- the tick ----

void SessionStore::tick() {
    refreshSummaries();
    computeStuck();
    agentSetup_.consider(sessions_, now());
    considerClaudeExits();
    if (watcher_)
        watcher_->pollTranscripts();
    if (handoffRole() == HandoffRole::none)
        agents().reconcileInBackground();
    // Comes last so that changes made earlier in this tick are included. It writes nothing when
    // the state equals the one last saved.
    save();
}

void SessionStore::refreshSummaries() {
    if (!services_.considerSummaries)
        return;
    std::vector<Session*> all;
    for (const auto& s : sessions_)
        all.push_back(s.get());
    // Quick terminals are not in sessions_, so they have to be added separately to get summaries.
    for (const auto& [owner, quick] : quickTerminals_)
        all.push_back(quick.get());
    services_.considerSummaries(all, config_.aiSummaries());
}

void SessionStore::computeStuck() {
    const auto current = now();
    const double threshold = config_.stuckThresholdSeconds();
    const bool active = services_.applicationActive ? services_.applicationActive() : true;
    for (const auto& session : sessions_) {
        Session& s = *session;
        const double silent =
            std::chrono::duration<double>(current - s.terminalView().lastOutputAt()).count();
        // Silence counts only while the agent is working without an issue. With a threshold of 60,
        // a working session whose last output was 75 seconds ago is stuck; one waiting at a prompt
        // is not.
        const bool stuck = s.status().state == SessionState::working && !s.status().issue && silent > threshold;
        // Only a change goes further, so one stall notifies at most once. If the session is muted
        // or in view at that moment, the flag is still set but the notification is skipped for
        // good, because later ticks see no change.
        if (stuck == s.stuck())
            continue;
        s.setStuck(stuck);
        if (!stuck || !config_.notifyOnStuck())
            continue;
        if (active && focusedSessionID_ == s.id())
            continue;
        if (!s.muted())
            notifyStuck(s);
    }
}

void SessionStore::notifyStuck(Session& s) {
    if (!services_.postNotification)
        return;
    SessionNotification n;
    n.identifier = "zorvik-stuck-" + s.id();
    n.sessionID = s.id();
    n.title = bannerText(s.displayTitle());
    n.body = "Stalled \u2014 no output for a while";
    if (config_.soundsEnabled() && config_.soundStalled() != NotificationSound::silent)
        n.sound = config_.soundStalled();
    services_.postNotification(n);
}

void SessionStore::considerClaudeExits() {
    const auto current = now();
    for (const auto& session : sessions_) {
        Session& s = *session;
        if (!s.claudeExitPending())
            continue;
        const auto at = s.claudeExitPending()->at;
        // A status written after the exit shows that the agent is reporting again, so the pending
        // exit no longer applies.
        if (s.status().state && s.status().writtenAt > secondsSince1970(at)) {
            s.setClaudeExitPending(std::nullopt);
            continue;
        }
        // An exit that could not be confirmed within the window is dropped and the session stays
        // open.
        if (std::chrono::duration<double>(current - at).count() > exitConfirmationWindow) {
            s.setClaudeExitPending(std::nullopt);
            continue;
        }
        const std::string id = s.id();
        // Allows one probe at a time for each session; ticks that arrive before it is settled skip
        // the session.
        if (claudeExitProbing_.count(id))
            continue;
        claudeExitProbing_.insert(id);

        // The probe reads other processes' state, which can hang (a stuck
        // /proc entry, a slow outside program in the application's probe):
        // it runs on its own thread and has a time limit; whichever of the
        // answer and the limit comes first is taken.
        auto answered = std::make_shared<std::atomic<bool>>(false);
        QPointer<SessionStore> self(this);
        // The detached thread can outlive both the session and the store, so it gets copies of the
        // pid and the probe function. The store is reached only from the posted callback, after
        // the pointer is checked.
        const pid_t pid = s.terminalView().shellPid();
        auto probe = services_.foregroundCommand;
        std::thread([self, id, pid, probe, answered] {
            const auto command = probe ? probe(pid) : ForegroundCommand::of(pid);
            const bool confirmed = AgentKinds::forCommand(command) != AgentKind::claude;
            // exchange returns the previous value, so only the first side to arrive sees false and
            // reports. A probe that finishes after the limit sees true and posts nothing.
            if (answered->exchange(true))
                return;
            MainQueue::post([self, id, confirmed] {
                if (self)
                    self->claudeHasLeft(id, confirmed);
            });
        }).detach();
        // Running out of time counts as not confirmed. The pending exit is kept, so a later tick
        // can probe again while the confirmation window lasts.
        QTimer::singleShot(probeTimeLimit, this, [this, id, answered] {
            if (!answered->exchange(true))
                claudeHasLeft(id, false);
        });
    }
}

void SessionStore::claudeHasLeft(const std::string& sessionID, bool confirmed) {
    // Erased for either answer; otherwise the session could not be probed again.
    claudeExitProbing_.erase(sessionID);
    if (!confirmed)
        return;
    Session* s = session(sessionID);
    // Time has passed since the probe began, so everything is checked again: the session may be
    // gone, its pending exit may have been cleared, or a newer status may have arrived.
    if (!s || !s->claudeExitPending())
        return;
    if (s->status().state && s->status().writtenAt > secondsSince1970(s->claudeExitPending()->at))
        return;
    s->setClaudeExitPending(std::nullopt);
    s->setClaudeExitedAt(now());
    if (config_.closeSessionOnClaudeExit())
        close(sessionID, true, false);
}

void SessionStore::offerCloseOnClaudeExit() {
    // Set before the question is asked, so it holds whatever the user answers.
    config_.setClaudeExitPromptSeen(true);
    MainQueue::post(this, [this] {
        StoreAlert alert;
        alert.message = "Close the session when Claude exits?";
        alert.informative = "You quit Claude and then closed this session. Zorvik can do both in one, so /exit is "
                            "all it takes. Only quitting Claude yourself counts \u2014 /clear and /resume never "
                            "close a session.";
        alert.buttons = {"Turn On", "Not Now"};
        // Zero stands for the first button, "Turn On"; any other result leaves the setting as it
        // is.
        if (ask(alert) != 0)
            return;
        config_.setCloseSessionOnClaudeExit(true);
        recordEvent(TelemetryEvent::SettingChanged{Setting::closeOnClaudeExit, true});
    });
}

// ---- notifications ----

void SessionStore::evaluateNotifications() {
    std::vector<NotificationLedger::Candidate> candidates;
    for (const auto& s : sessions_)
        candidates.push_back(notificationCandidate(NotificationSubject::of(*s), focusedSessionID_ == s->id(),
                                                   s->muted(), config_));
    const bool active = services_.applicationActive ? services_.applicationActive() : true;
    // notifiedNeedsYou_ lives on between calls and chooses which candidates are due. It is
    // consulted even when no notification service is set.
    for (const auto& id : notifiedNeedsYou_.pending(candidates, active)) {
        Session* s = session(id);
        if (s && services_.postNotification)
            services_.postNotification(sessionNotification(NotificationSubject::of(*s), config_));
    }
}

void SessionStore::updateBadge() {
    std::vector<AttentionCandidate> candidates;
    for (const auto& s : sessions_)
        candidates.push_back(AttentionCandidate{s->id(), s->status().needsYou(), s->status().needsAttention(),
                                                s->muted()});
    if (services_.setBadgeCount)
        services_.setBadgeCount(badgeCount(candidates, focusedSessionID_));
    // The stored record is lent to a temporary object, updated and taken back below, so the next
    // call knows what was already asked for. This happens even when no requestAttention service is
    // set.
    AttentionRequests requests{bouncedForAttention_};
    const bool ask = requests.update(candidates, focusedSessionID_, config_.bounceDock());
    bouncedForAttention_ = std::move(requests.bounced);
    if (ask && services_.requestAttention)
        services_.requestAttention();
}

void SessionStore::activateApplication(const std::string& activationToken) {
    if (services_.activateApplication)
        services_.activateApplication(activationToken);
}

bool SessionStore::hasSession(const std::string& id) const { return session(id) != nullptr; }

bool SessionStore::awaitsPermissionAnswer(const std::string& id) const {
    Session* s = session(id);
    // A perm status left over from a session that no longer runs does not count, since nothing is
    // there to take the answer.
    return s && s->isRunning() && s->status().state == SessionState::perm;
}

void SessionStore::typeIntoSession(const std::string& id, std::string_view bytes) {
    // Bytes for an unknown ID are dropped silently.
    if (Session* s = session(id))
        s->terminalView().sendAsTyped(bytes);
}

} // namespace zorvik
