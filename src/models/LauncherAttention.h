#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zorvik {

// One session as the launcher badge and the attention request see it.
struct AttentionCandidate {
    std::string id;
    bool needsYou = false;
    bool needsAttention = false; // waits for a decision (narrower than needsYou)
    bool muted = false;
};

// The sessions waiting for the user that the user is not already looking
// at: the focused and the muted ones do not count.
int badgeCount(const std::vector<AttentionCandidate>& sessions, const std::optional<std::string>& focusedID);

// Asks for the user's attention once per episode of a session waiting for
// a decision. The episode is recorded even while asking is switched off,
// so switching it on does not ask for a wait already under way; focusing
// a session ends its episode.
struct AttentionRequests {
    std::set<std::string> bounced;

    // Updates the record; true when the window should ask for attention now.
    bool update(const std::vector<AttentionCandidate>& sessions, const std::optional<std::string>& focusedID,
                bool enabled);

    bool operator==(const AttentionRequests&) const = default;
};

} // namespace zorvik
