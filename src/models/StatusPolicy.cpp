#include "models/StatusPolicy.h"

#include "models/BannerText.h"
#include "models/LauncherAttention.h"
#include "models/Session.h"
#include "models/SessionNotification.h"
#include "models/SessionList.h"
#include "catalog/AppConfig.h"
#include "platform/MainQueue.h"
#include "telemetry/Telemetry.h"

#include <algorithm>

namespace zorvik {

namespace {

enum class WaitKind { problem, prompt, other };

WaitKind waitKind(const StatusSnapshot& s) {
    if (s.issue)
        return WaitKind::problem;
    if (s.state == SessionState::perm || s.state == SessionState::ask || s.state == SessionState::plan)
        return WaitKind::prompt;
    return WaitKind::other;
}

bool isPrompt(const std::optional<SessionState>& state) {
    return state == SessionState::perm || state == SessionState::ask || state == SessionState::plan;
}

} // namespace

StatusPolicy::StatusPolicy(SessionList& sessions, AppConfig& config, const StoreWindowPort& window,
                           const StoreNotificationPort& notifications, Scheduler& scheduler, ForegroundProbe foreground,
                           UsageRecorder& record)
    : sessions_(sessions), config_(config), window_(window), notifications_(notifications), scheduler_(scheduler),
      foreground_(std::move(foreground)), record_(record) {
    // The user looks at the session now: no notification for this wait;
    // once it ends, the next wait notifies again.
    connect(&sessions, &SessionList::focusGiven, this, [this](const std::string& sessionID) {
        if (const Session* s = sessions_.session(sessionID))
            sessionFocused(*s);
        updateBadge();
    });
}

StatusPolicy::Clock::time_point StatusPolicy::now() const { return scheduler_.now(); }

// ---- readings ----

void StatusPolicy::applyStatus(const std::map<std::string, StatusSnapshot>& map) {
    for (const auto& session : sessions_.sessions()) {
        Session& s = *session;
        auto found = map.find(s.id());
        StatusSnapshot next = found == map.end() ? StatusSnapshot{} : found->second;
        const StatusSnapshot& old = s.agent().status();

        // A prompt record written before the user answered it from the
        // keyboard is stale: the agent is working again, or waiting for the
        // user after a dismissed dialog.
        // A record older than the reading that found its agent gone belongs
        // to an agent that has ended.
        if (next.writtenAt < s.agent().record().agentEndedAt())
            next = StatusSnapshot{};

        if (isPrompt(next.state) && next.writtenAt < s.agent().record().promptAnsweredAt())
            next.state = s.agent().promptAnswerState();

        if (!next.needsYou())
            next.waitingSince.reset();
        else if (old.needsYou() && waitKind(old) == waitKind(next) && old.waitingSince)
            next.waitingSince = old.waitingSince;
        else if (next.issue && next.issueAt)
            next.waitingSince = next.issueAt;
        else
            next.waitingSince = next.writtenAt;

        if (next.startsNewTurn(old) && s.agent().aiSummary())
            s.agent().setAiSummary(std::nullopt);

        if (!(next == old))
            s.agent().setStatus(next);

        if (next.cwd && !next.cwd->empty())
            s.updateReportedCwd(*next.cwd); // only a trusted folder, and only a change, is taken
    }
    evaluateNotifications();
    updateBadge();
    emit statusApplied();
}

void StatusPolicy::noteClaudeExits(const std::vector<ClaudeExit>& exits) {
    for (const auto& exit : exits) {
        if (exit.reason != "prompt_input_exit")
            continue;
        if (Session* s = sessions_.session(exit.zorvikSession)) {
            s->agent().record().setClaudeExitPending(AgentRecord::ExitPending{exit.reason, exit.at});
        }
    }
}

// ---- the tick ----

void StatusPolicy::computeStuck() {
    const auto current = now();
    const double threshold = config_.stuckThresholdSeconds();
    const bool active = window_.isApplicationActive();
    for (const auto& session : sessions_.sessions()) {
        Session& s = *session;
        const double silent =
            std::chrono::duration<double>(current - s.terminal().lastOutputAt()).count();
        const bool stuck = s.agent().status().state == SessionState::working && !s.agent().status().issue && silent > threshold;
        if (stuck == s.agent().stuck())
            continue;
        s.agent().setStuck(stuck);
        if (!stuck)
            withdrawShown(std::string(NotificationIDs::stalledPrefix) + s.id());
        if (!stuck || !config_.notifyOnStuck())
            continue;
        if (active && sessions_.focusedSessionID() == s.id())
            continue;
        if (!s.muted())
            notifyStuck(s);
    }
}

void StatusPolicy::notifyStuck(Session& s) {
    SessionNotification n;
    n.identifier = std::string(NotificationIDs::stalledPrefix) + s.id();
    n.sessionID = s.id();
    n.title = bannerText(s.displayTitle());
    n.body = "Stalled \u2014 no output for a while";
    if (config_.soundsEnabled() && config_.soundStalled() != NotificationSound::silent)
        n.sound = config_.soundStalled();
    notifications_.post(n);
    shown_.insert(n.identifier);
}

void StatusPolicy::considerClaudeExits() {
    const auto current = now();
    for (const auto& session : sessions_.sessions()) {
        Session& s = *session;
        if (!s.agent().record().claudeExitPending())
            continue;
        const auto at = s.agent().record().claudeExitPending()->at;
        if (s.agent().status().state && s.agent().status().writtenAt > at) {
            s.agent().record().setClaudeExitPending(std::nullopt);
            continue;
        }
        if (current - at > exitConfirmationWindow) {
            s.agent().record().setClaudeExitPending(std::nullopt);
            continue;
        }
        const std::string id = s.id();
        if (claudeExitProbing_.count(id))
            continue;
        claudeExitProbing_.insert(id);

        // The probe reads other processes' state, which can hang (a stuck
        // /proc entry, a slow outside program in the application's probe):
        // it runs off the main thread and has a time limit; whichever of the
        // answer and the limit comes first is taken, and drops the other.
        const pid_t pid = s.terminal().shellPid();
        ExitProbe& probe = exitProbes_[id];
        probe.answer = scheduler_.offMain(
            [foreground = foreground_, pid] {
                return AgentKinds::forCommand(foreground(pid)) != AgentKind::claude;
            },
            [this, id](bool confirmed) { claudeHasLeft(id, confirmed); });
        probe.limit = scheduler_.after(probeTimeLimit, [this, id] { claudeHasLeft(id, false); });
    }
}

void StatusPolicy::claudeHasLeft(const std::string& sessionID, bool confirmed) {
    claudeExitProbing_.erase(sessionID);
    exitProbes_.erase(sessionID);
    if (!confirmed)
        return;
    Session* s = sessions_.session(sessionID);
    if (!s || !s->agent().record().claudeExitPending())
        return;
    if (s->agent().status().state && s->agent().status().writtenAt > s->agent().record().claudeExitPending()->at)
        return;
    s->agent().record().setClaudeExitPending(std::nullopt);
    s->agent().record().setClaudeExitedAt(now());
    if (config_.closeSessionOnClaudeExit())
        emit closeRequested(sessionID);
}

void StatusPolicy::considerAgentExits() {
    if (!agentExitProbing_.empty())
        return;
    std::vector<std::pair<std::string, AgentProcesses::Query>> sessions;
    for (const auto& session : sessions_.sessions()) {
        const Session& s = *session;
        const pid_t pid = s.terminal().shellPid();
        if (s.isRunning() && pid > 0)
            sessions.emplace_back(s.id(), AgentProcesses::Query{pid, s.agent().status().agentPid});
    }
    // Closed sessions are forgotten.
    std::erase_if(agentsSeen_, [&](const auto& e) { return !sessions_.session(e.first); });
    std::erase_if(writersSeen_, [&](const auto& e) { return !sessions_.session(e.first); });
    if (sessions.empty())
        return;
    for (const auto& entry : sessions)
        agentExitProbing_.insert(entry.first);

    // Read off the main thread with a time limit, as the Claude exit probe.
    const WallTime probedAt = now();
    agentProbe_.answer = scheduler_.offMain(
        [sessions] {
            std::vector<AgentProcesses::Query> queries;
            for (const auto& entry : sessions)
                queries.push_back(entry.second);
            auto byShell = AgentProcesses::read(queries);
            std::map<std::string, AgentProcesses::Reading> readings;
            for (const auto& [id, query] : sessions)
                readings[id] = byShell[query.shellPid];
            return readings;
        },
        [this, probedAt](const std::map<std::string, AgentProcesses::Reading>& readings) {
            agentsRead(readings, probedAt);
        });
    agentProbe_.limit = scheduler_.after(probeTimeLimit, [this] {
        agentExitProbing_.clear();
        agentProbe_ = {};
    });
}

void StatusPolicy::agentsRead(const std::map<std::string, AgentProcesses::Reading>& readings, WallTime probedAt) {
    agentExitProbing_.clear();
    agentProbe_.limit.cancel();
    bool ended = false;
    for (const auto& [id, reading] : readings) {
        Session* s = sessions_.session(id);
        if (!s)
            continue;
        auto& seen = agentsSeen_[id];
        const StatusSnapshot& status = s->agent().status();
        // Only a record that was there before the reading began can be one
        // whose agent the reading found gone.
        const bool older = status.writtenAt > WallTime{} && status.writtenAt < probedAt;
        bool gone = false;
        if (status.agentPid) {
            // The writer the reading looked for: seen running before, and
            // now nothing, or another process under its id. One never seen
            // running may not have recorded its id yet (the hooks write it
            // after the record), so its absence proves nothing.
            const auto was = writersSeen_.find(id);
            if (reading.writerPid == status.agentPid && was != writersSeen_.end() && was->second.pid == *status.agentPid)
                gone = reading.writer != was->second;
            if (reading.writerPid == status.agentPid && reading.writer)
                writersSeen_[id] = *reading.writer;
        } else {
            gone = !reading.shellIsAgent && !seen.empty() && reading.agents.empty();
        }
        seen = reading.agents;
        if (!older || !gone)
            continue;
        s->agent().record().setAgentEndedAt(probedAt);
        s->agent().setStatus(StatusSnapshot{});
        ended = true;
    }
    if (!ended)
        return;
    evaluateNotifications();
    updateBadge();
}

void StatusPolicy::offerCloseOnClaudeExit() {
    config_.setClaudeExitPromptSeen(true);
    MainQueue::post(this, [this] {
        StoreAlert alert;
        alert.message = "Close the session when Claude exits?";
        alert.informative = "You quit Claude and then closed this session. Zorvik can do both in one, so /exit is "
                            "all it takes. Only quitting Claude yourself counts \u2014 /clear and /resume never "
                            "close a session.";
        alert.buttons = {"Turn On", "Not Now"};
        if (window_.askUser(alert) != 0)
            return;
        config_.setCloseSessionOnClaudeExit(true);
        record_.record(TelemetryEvent::SettingChanged{Setting::closeOnClaudeExit, true});
    });
}

// ---- notifications ----

void StatusPolicy::toggleMute(const std::string& sessionID) {
    Session* s = sessions_.session(sessionID);
    if (!s)
        return;
    s->setMuted(!s->muted());
    if (s->muted())
        sessionMuted(sessionID);
    updateBadge();
    sessions_.requestSave();
}

std::int64_t StatusPolicy::workingCount() const {
    const auto& all = sessions_.sessions();
    return std::count_if(all.begin(), all.end(), [](const auto& s) { return s->agent().status().isWorking(); });
}

std::int64_t StatusPolicy::stuckCount() const {
    const auto& all = sessions_.sessions();
    return std::count_if(all.begin(), all.end(), [](const auto& s) { return s->agent().stuck(); });
}

void StatusPolicy::evaluateNotifications() {
    std::vector<NotificationLedger::Candidate> candidates;
    for (const auto& s : sessions_.sessions())
        candidates.push_back(notificationCandidate(NotificationSubject::of(*s), sessions_.focusedSessionID() == s->id(),
                                                   s->muted(), config_));
    const bool active = window_.isApplicationActive();
    // A session that no longer needs the user (answered in the window,
    // working again, closed) takes its notification off the screen.
    for (const auto& c : candidates)
        if (!c.needsYou)
            withdrawShown(std::string(NotificationIDs::requestPrefix) + c.id);
    for (const auto& id : notifiedNeedsYou_.pending(candidates, active)) {
        Session* s = sessions_.session(id);
        if (s) {
            const SessionNotification n = sessionNotification(NotificationSubject::of(*s), config_);
            notifications_.post(n);
            shown_.insert(n.identifier);
        }
    }
}

void StatusPolicy::withdrawShown(const std::string& identifier) {
    if (!shown_.erase(identifier))
        return;
    notifications_.withdraw(identifier);
}

void StatusPolicy::updateBadge() {
    std::vector<AttentionCandidate> candidates;
    for (const auto& s : sessions_.sessions())
        candidates.push_back(AttentionCandidate{s->id(), s->agent().status().needsYou(), s->agent().status().needsAttention(),
                                                s->muted()});
    notifications_.badge(badgeCount(candidates, sessions_.focusedSessionID()));
    AttentionRequests requests{bouncedForAttention_};
    const bool ask = requests.update(candidates, sessions_.focusedSessionID(), config_.bounceDock());
    bouncedForAttention_ = std::move(requests.bounced);
    if (ask)
        notifications_.askForAttention();
}

void StatusPolicy::sessionFocused(const Session& session) {
    if (session.agent().status().needsYou())
        notifiedNeedsYou_.notified.insert(session.id());
    else
        notifiedNeedsYou_.notified.erase(session.id());
}

void StatusPolicy::sessionMuted(const std::string& sessionID) { notifiedNeedsYou_.forget(sessionID); }

void StatusPolicy::sessionClosed(const std::string& sessionID) {
    notifiedNeedsYou_.forget(sessionID);
    withdrawShown(std::string(NotificationIDs::requestPrefix) + sessionID);
    withdrawShown(std::string(NotificationIDs::stalledPrefix) + sessionID);
    bouncedForAttention_.erase(sessionID);
}

} // namespace zorvik
