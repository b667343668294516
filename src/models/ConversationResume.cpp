#include "models/ConversationResume.h"

#include "models/Session.h"
#include "models/SessionList.h"
#include "models/WindowState.h"
#include "status/Agents.h"
#include "telemetry/TelemetryEvent.h"

namespace zorvik {

std::optional<std::string> ConversationResume::command(const Session& session) const {
    const std::optional<AgentKind> kind = session.agent().record().verifiedAgent() ? session.agent().record().verifiedAgent() : session.agent().status().agent;
    const std::optional<std::string> conversation = session.agent().conversationID();
    if (!kind || !conversation)
        return std::nullopt;
    return agents_.resumeCommand(*kind, *conversation);
}

void ConversationResume::copy(const std::string& sessionID) {
    Session* s = sessions_.session(sessionID);
    if (!s)
        return;
    auto command = this->command(*s);
    if (!command)
        return;
    window_.copyToClipboard(*command);
    windowState_.flash(*command);
    record_.record(TelemetryEvent::FeatureUsed{Feature::resumeCommandCopied});
}

} // namespace zorvik
