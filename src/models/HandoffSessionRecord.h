#pragma once

#include "models/SavedConversation.h"
#include "catalog/AgentKind.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace zorvik {

// One session as it travels to a new version of the program during a
// live update, so the receiving side can rebuild it around the same
// terminal.
struct HandoffSessionRecord {
    using Time = std::chrono::system_clock::time_point;

    std::string id;
    std::int64_t number = 0;
    Time createdAt{};
    bool isScratch = false;
    std::optional<std::string> ownerID; // the owning session of a quick terminal
    std::optional<std::string> profileName;
    std::optional<std::string> command;
    std::string title;
    std::optional<std::string> customTitle;
    std::optional<Time> customTitleAt;
    std::string cwd;
    std::optional<std::string> groupID;
    std::optional<std::string> color;
    bool muted = false;
    std::optional<AgentKind> verifiedAgent;
    bool everReported = false;
    std::optional<SavedConversation> lastConversation;
    Time promptAnsweredAt{};
    std::optional<Time> claudeExitedAt;
    bool notified = false; // already notified as needing the user
    // No shell runs for it yet (a restored session not shown since the
    // launch): it travels without a terminal, and the other side keeps it
    // waiting to start its own shell when first shown.
    bool waitingToStart = false;

    bool operator==(const HandoffSessionRecord&) const = default;
};

} // namespace zorvik
