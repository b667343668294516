#include "status/integrations/AgentTranscriptRegistry.h"

namespace zorvik::AgentTranscriptRegistry {

namespace {
std::vector<AgentTranscriptRecogniser>& registry() {
    static std::vector<AgentTranscriptRecogniser> r;
    return r;
}
} // namespace

void install(std::vector<AgentTranscriptRecogniser> recognisers) { registry() = std::move(recognisers); }

const std::vector<AgentTranscriptRecogniser>& all() { return registry(); }

std::optional<AgentKind> agentForTranscript(const std::string& path) {
    for (const auto& r : registry())
        if (r.isTranscript && r.isTranscript(path))
            return r.kind;
    return std::nullopt;
}

std::optional<std::string> conversationID(AgentKind kind, const std::string& path) {
    for (const auto& r : registry())
        if (r.kind == kind)
            return r.conversationID ? r.conversationID(path) : std::nullopt;
    return std::nullopt;
}

} // namespace zorvik::AgentTranscriptRegistry
