#pragma once

// Where the agents keep their transcripts, and the checks that keep an id
// taken from a status record or a path from steering any file name outside
// the agent's own folder.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::AgentPaths {

// 1 to 64 of [A-Za-z0-9._-], and neither "." nor "..": safe as one path
// component.
[[nodiscard]] bool isAgentID(std::string_view id);

// "~/.gemini/antigravity-cli".
[[nodiscard]] std::filesystem::path antigravityRoot();

// The conversation id of an Antigravity transcript path: the first component
// after "<root>/brain/", when the path begins with it and the component is a
// valid id.
[[nodiscard]] std::optional<std::string> antigravityConversationID(std::string_view transcriptPath,
                                                                   const std::filesystem::path& root);

// A transcript for an agent session id whose recorded transcript is missing.
// Claude Code: "<id>.jsonl" in a project folder of any of the "projects"
// folders given, in their order.
[[nodiscard]] std::optional<std::filesystem::path>
relocatedClaudeTranscript(std::string_view sessionID, const std::vector<std::filesystem::path>& projectsDirs);
// Codex: the first file below its "sessions" folder whose name ends in
// "<id>.jsonl".
[[nodiscard]] std::optional<std::filesystem::path>
relocatedCodexTranscript(std::string_view sessionID, const std::filesystem::path& sessionsDir);
// Antigravity: "<root>/brain/<id>/.system_generated/logs/transcript_full.jsonl".
[[nodiscard]] std::optional<std::filesystem::path>
relocatedAntigravityTranscript(std::string_view conversationID, const std::filesystem::path& root);

} // namespace zorvik::AgentPaths
