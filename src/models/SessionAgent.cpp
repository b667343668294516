#include "models/SessionAgent.h"

#include "status/integrations/AgentTranscriptRegistry.h"
#include "models/ObservedValue.h"
#include "models/PromptAnswer.h"

namespace zorvik {

namespace {

bool isPromptState(const std::optional<SessionState>& state) {
    return state == SessionState::perm || state == SessionState::ask || state == SessionState::plan;
}

// Claude Code drops the keys that reach one of its dialogs in the first
// moments after it opens (so that typing ahead cannot answer it by
// accident). A key sent before the dialog's record is this old is no answer.
constexpr std::chrono::milliseconds kClaudeDialogSettle{500};

} // namespace

template <class T>
void SessionAgent::publish(T& field, T value) {
    if (assignIfChanged(field, std::move(value)) && changed_)
        changed_();
}

void SessionAgent::setStatus(StatusSnapshot status) {
    const std::optional<SessionState> before = status_.state;
    publish(status_, std::move(status));
    if (isPromptState(status_.state) && status_.state != before)
        promptOpenedAt_ = status_.writtenAt;
    statusDidChange();
}

void SessionAgent::setAiSummary(std::optional<std::string> summary) { publish(aiSummary_, std::move(summary)); }

void SessionAgent::setAgentWaiting(bool waiting) {
    if (waiting && !agentWaiting_)
        agentWaitingSince_ = Clock::now();
    else if (!waiting)
        agentWaitingSince_.reset();
    publish(agentWaiting_, waiting);
}

void SessionAgent::setWaitingAgent(std::optional<AgentKind> agent) { publish(waitingAgent_, agent); }

void SessionAgent::setStuck(bool stuck) { publish(stuck_, stuck); }

bool SessionAgent::reportsAs(AgentKind kind) const {
    if (status_.state && (!status_.agent || *status_.agent == kind))
        return true;
    return agentWaiting_ && waitingAgent_ == kind;
}

std::optional<std::string> SessionAgent::statusDetail() const {
    if (!status_.state)
        return std::nullopt;
    return status_.detail(aiSummary_);
}

std::optional<std::string> SessionAgent::conversationID() const {
    if (!status_.transcriptPath)
        return std::nullopt;
    const std::optional<AgentKind>& verified = record_.verifiedAgent();
    std::optional<AgentKind> kind = verified ? verified : status_.agent;
    if (!kind)
        return std::nullopt;
    return AgentTranscriptRegistry::conversationID(*kind, *status_.transcriptPath);
}

bool SessionAgent::isAgentSession() const {
    if (status_.transcriptPath)
        return true;
    if (status_.state)
        return true;
    return agentWaiting_;
}

void SessionAgent::statusDidChange() {
    if (!record_.verifiedAgent() && status_.transcriptPath)
        record_.setVerifiedAgent(AgentTranscriptRegistry::agentForTranscript(*status_.transcriptPath));
    if (status_.state)
        record_.setEverReported(true);
    if (auto conversation = conversationID())
        record_.setLastConversation(SavedConversation{*conversation, record_.verifiedAgent()});
}

void SessionAgent::noteTerminalInput(std::string_view bytes, const vt::KeyEvent* pressed) {
    if (!isPromptState(status_.state))
        return;
    if (pressed) {
        if (auto answer = keyAnswer(*pressed))
            answerPrompt(*answer);
    } else if (resolvesPrompt(bytes)) {
        answerPrompt(bytes[0]);
    }
}

void SessionAgent::answerPrompt(char answer) {
    const Time now = Clock::now();
    const auto agent = record_.verifiedAgent() ? record_.verifiedAgent() : status_.agent;
    const bool claude = agent == AgentKind::claude;
    // Too early for the dialog: the agent drops the key and still waits. Its
    // next record, or a later key, tells when it was answered.
    if (claude && now < promptOpenedAt_ + kClaudeDialogSettle)
        return;
    record_.setPromptAnsweredAt(now);
    // Escape dismisses a Claude Code dialog and ends the turn, and the agent
    // runs no hook for that: it waits for the user now. Codex offers its plan
    // once its turn has ended: its first two choices (1, 2, or Return on the
    // highlighted first) start the new turn at once; Escape and 3 ("keep
    // planning") leave it waiting for the user. Any other answer sets the
    // agent working again, and its hooks report from there.
    const bool planOffered = agent == AgentKind::codex && status_.state == SessionState::plan;
    const bool implementsPlan = answer == '\r' || answer == '\n' || answer == '1' || answer == '2';
    const bool dismissed = (answer == '\x1b' && claude) || (planOffered && !implementsPlan);
    promptAnswerState_ = dismissed ? SessionState::idle : SessionState::working;
    StatusSnapshot answered = status_;
    answered.state = promptAnswerState_;
    setStatus(std::move(answered));
}

} // namespace zorvik
