#pragma once

#include "catalog/AgentKind.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zorvik {

// What a session needs from the agent integrations: which agent wrote a
// transcript, and the conversation a transcript holds. The integrations
// install their recognisers at start-up; until then nothing is recognised.
struct AgentTranscriptRecogniser {
    AgentKind kind;
    std::function<bool(const std::string& path)> isTranscript;
    std::function<std::optional<std::string>(const std::string& path)> conversationID;
};

namespace AgentTranscriptRegistry {

// Replaces the recognisers, in registry order. Main thread.
void install(std::vector<AgentTranscriptRecogniser> recognisers);
const std::vector<AgentTranscriptRecogniser>& all();

// The first recogniser, in registry order, that accepts the path.
std::optional<AgentKind> agentForTranscript(const std::string& path);
// The conversation id the kind's integration finds in the path; none
// without an integration for the kind.
std::optional<std::string> conversationID(AgentKind kind, const std::string& path);

} // namespace AgentTranscriptRegistry
} // namespace zorvik
