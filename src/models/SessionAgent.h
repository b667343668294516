#pragma once

#include "models/AgentRecord.h"
#include "catalog/AgentKind.h"
#include "catalog/StatusSnapshot.h"
#include "vt/input/KeyEvent.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zorvik {

// A session's agent as the session sees it: the status its records give
// (with the prompt answers typed since), the AI summary, the shell probe's
// waiting agent, the stuck mark, and the record kept beyond them. Owned by
// its session; a change of an observed value (status, summary, waiting
// probe, stuck mark) is a change of the session. Main thread only.
class SessionAgent final {
public:
    using Clock = std::chrono::system_clock;
    using Time = Clock::time_point;

    // `changed` is called after every change of an observed value.
    explicit SessionAgent(std::function<void()> changed) : changed_(std::move(changed)) {}
    SessionAgent(const SessionAgent&) = delete;
    SessionAgent& operator=(const SessionAgent&) = delete;

    // ---- observed ----
    const StatusSnapshot& status() const { return status_; }
    // Assigns the agent's status and runs the status bookkeeping.
    void setStatus(StatusSnapshot status);
    const std::optional<std::string>& aiSummary() const { return aiSummary_; }
    void setAiSummary(std::optional<std::string> summary);
    bool agentWaiting() const { return agentWaiting_; }
    // Also stamps agentWaitingSince when it becomes true, clears it when false.
    void setAgentWaiting(bool waiting);
    const std::optional<AgentKind>& waitingAgent() const { return waitingAgent_; }
    void setWaitingAgent(std::optional<AgentKind> agent);
    bool stuck() const { return stuck_; }
    void setStuck(bool stuck);

    // ---- bookkeeping ----
    // What is kept about the agent beyond the live status; it changes
    // silently.
    AgentRecord& record() { return record_; }
    const AgentRecord& record() const { return record_; }
    const std::optional<Time>& agentWaitingSince() const { return agentWaitingSince_; }
    // Where the last answer left the agent: `working`, or `idle` when it
    // dismissed a Claude Code dialog, which ends the agent's turn.
    SessionState promptAnswerState() const { return promptAnswerState_; }

    // ---- derived ----
    std::optional<std::string> statusDetail() const;
    std::optional<std::string> conversationID() const;
    bool isAgentSession() const;
    // An agent reports status, or waits in the foreground.
    bool isActive() const { return status_.state.has_value() || agentWaiting_; }
    // `kind` shows itself: a status it reports (a record that names no
    // agent counts), or the shell's foreground program.
    bool reportsAs(AgentKind kind) const;

    // Typed input reaching the terminal: an answer to the prompt on show is
    // noted (the key itself when it was a key press, else the bytes).
    void noteTerminalInput(std::string_view bytes, const vt::KeyEvent* pressed);

private:
    void answerPrompt(char answer);
    void statusDidChange();
    template <class T>
    void publish(T& field, T value);

    std::function<void()> changed_;
    StatusSnapshot status_;
    std::optional<std::string> aiSummary_;
    bool agentWaiting_ = false;
    std::optional<AgentKind> waitingAgent_;
    std::optional<Time> agentWaitingSince_;
    bool stuck_ = false;
    AgentRecord record_;
    // The record time of the prompt on show, from when its state began.
    Time promptOpenedAt_{};
    SessionState promptAnswerState_ = SessionState::working;
};

} // namespace zorvik
