#include "models/ConversationResume.h"

#include "models/SessionStore.h"
#include "telemetry/Telemetry.h"


namespace zorvik {

std::optional<std::string> ConversationResume::command(const Session& session) const {
    const std::optional<AgentKind> kind = session.agent().record().verifiedAgent() ? session.agent().record().verifiedAgent() : session.agent().status().agent;
    const std::optional<std::string> conversation = session.agent().conversationID();
    if (!kind || !conversation)
        return std::nullopt;
    return store_.agents().resumeCommand(*kind, *conversation);
}

void ConversationResume::copy(const std::string& sessionID) {
    Session* s = store_.session(sessionID);
    if (!s)
        return;
    auto command = this->command(*s);
    if (!command)
        return;
    if (const auto& copyToClipboard = store_.services().window.copyToClipboard)
        copyToClipboard(*command);
    store_.window().flash(*command);
    store_.recordEvent(TelemetryEvent::FeatureUsed{Feature::resumeCommandCopied});
}

} // namespace zorvik
