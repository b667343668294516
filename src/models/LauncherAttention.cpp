#include "models/LauncherAttention.h"

namespace zorvik {

int badgeCount(const std::vector<AttentionCandidate>& sessions, const std::optional<std::string>& focusedID) {
    int count = 0;
    for (const AttentionCandidate& s : sessions)
        if (s.needsYou && s.id != focusedID && !s.muted)
            ++count;
    return count;
}

bool AttentionRequests::update(const std::vector<AttentionCandidate>& sessions,
                               const std::optional<std::string>& focusedID, bool enabled) {
    bool ask = false;
    std::set<std::string> present;
    for (const AttentionCandidate& s : sessions) {
        present.insert(s.id);
        if (s.needsAttention && s.id != focusedID && !s.muted) {
            if (bounced.insert(s.id).second && enabled)
                ask = true;
        } else {
            bounced.erase(s.id);
        }
    }
    // Closed sessions leave no trace.
    std::erase_if(bounced, [&](const std::string& id) { return !present.count(id); });
    return ask;
}

} // namespace zorvik
