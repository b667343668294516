#pragma once

#include "update/FeedRequest.h"
#include "update/UpdateLimits.h"

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik {

class TransferThread;

// The rollout feed: for each version (by its canonical text), from which
// moment which share of installations may take it, and whether its
// rollout is paused. Keys it does not know are ignored. Plain values, any
// thread; fetch on the main thread.
struct Rollout {
    using Time = std::chrono::system_clock::time_point;

    struct Stage {
        Time at;
        double percent = 0;
        bool operator==(const Stage&) const = default;
    };

    struct Entry {
        std::vector<Stage> stages;
        bool paused = false;
        bool operator==(const Entry&) const = default;

        // The percentage in force at `moment`: that of the latest stage
        // that has begun (of equal starts, the one listed last), kept
        // within 0…100; 0 before the first stage.
        double percent(Time moment) const;
    };

    std::map<std::string, Entry> releases;

    bool operator==(const Rollout&) const = default;

    // None when the body is not such a document; a stage's "at" must be a
    // date-time with a zone.
    static std::optional<Rollout> decode(std::string_view bytes);
};

// What fetching the rollout feed gave; never an error.
struct RolloutFetch {
    enum class Kind {
        loaded,     // the body decoded
        absent,     // no address, HTTP 404, or a file that does not exist
        malformed,  // the body did not decode
        unreachable // any other status outside 200…299, or the transport failed
    };
    Kind kind = Kind::absent;
    Rollout rollout; // when loaded

    bool operator==(const RolloutFetch&) const = default;

    // Fetches the feed at `address` on `thread` within `limits`, and
    // decodes it there.
    static FeedFetch fetch(TransferThread& thread, const std::optional<QUrl>& address,
                           std::function<void(RolloutFetch)> done, TransferLimits limits = UpdateLimits{}.rollout);
    // What one fetch's result means.
    static RolloutFetch from(const FeedResult& result);
};

} // namespace zorvik
