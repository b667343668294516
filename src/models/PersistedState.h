#pragma once

#include "models/SessionGroup.h"
#include "models/catalog/AgentKind.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik {

// The largest state.json read; a bigger one is kept aside as unreadable.
inline constexpr std::size_t maxStateFileBytes = std::size_t(64) << 20;

// One saved session of "state.json".
struct PersistedSession {
    std::string cwd;
    std::optional<std::string> customName;
    bool muted = false;
    std::optional<std::string> groupID;
    std::optional<std::string> colorHex;
    std::optional<std::string> claudeSessionID; // the conversation to resume, any agent
    std::optional<std::string> agent;           // its agent kind's name, as written

    bool operator==(const PersistedSession&) const = default;
};

// The saved session list, "state.json": the sessions in display order, the
// collapsed group ids (sorted), the groups in sidebar order.
struct PersistedState {
    std::vector<PersistedSession> sessions;
    std::vector<std::string> collapsedGroups;
    std::optional<std::vector<SessionGroup>> groups; // absent in files of older versions

    bool operator==(const PersistedState&) const = default;

    // Compact JSON; absent values are left out.
    std::string encoded() const;
    // None when the text is not JSON, a required key is missing or a value
    // has the wrong type. Nulls count as absent; unknown keys are ignored.
    static std::optional<PersistedState> decode(std::string_view text);
};

namespace ResumeCommands {

// A conversation id an agent can be asked to resume: 1 to 64 characters,
// each an ASCII letter or digit, ".", "_" or "-".
bool isValidConversationID(std::string_view id);

// "claude --resume <id>", "codex resume <id>", "agy --conversation <id>";
// none for an id that is not valid.
std::optional<std::string> forConversation(AgentKind kind, std::string_view id);

} // namespace ResumeCommands
} // namespace zorvik
