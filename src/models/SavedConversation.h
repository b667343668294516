#pragma once

#include "catalog/AgentKind.h"

#include <optional>
#include <string>

namespace zorvik {

// The agent conversation a session may resume after a restart.
struct SavedConversation {
    std::string id;
    std::optional<AgentKind> agent;

    bool operator==(const SavedConversation&) const = default;
};

} // namespace zorvik
