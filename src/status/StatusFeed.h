#pragma once

#include "catalog/StatusSnapshot.h"
#include "status/ClaudeExit.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace zorvik {

// Live status of every terminal session, as the store receives it: the
// complete session -> snapshot map after each scan, then any agent exits.
// Both callbacks run on the main thread. Owned by whoever started it.
class StatusFeed {
public:
    using OnChange = std::function<void(const std::map<std::string, StatusSnapshot>&)>;
    using OnClaudeExit = std::function<void(const std::vector<ClaudeExit>&)>;

    virtual ~StatusFeed() = default;
    virtual void start() = 0;
    // Returns at once; looks again at the transcripts it caches.
    virtual void pollTranscripts() = 0;
    virtual void stop() = 0;
};

} // namespace zorvik
