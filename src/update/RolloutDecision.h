#pragma once

#include "update/Appcast.h"
#include "update/FeedRequest.h"
#include "update/Rollout.h"
#include "update/SemanticVersion.h"
#include "platform/Scheduler.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace zorvik {

class TelemetryEvent;
class TransferThread;

// Whether this installation may take an offered version now.
struct RolloutVerdict {
    enum class Kind {
        proceed,
        notYet,         // the rollout has not reached this installation; `percent` is where it stands
        paused,         // the version's rollout is halted
        rolledBackHere, // the version was rolled back on this machine
        deferred        // the rollout feed could not be asked soon after publication: later
    };
    Kind kind = Kind::proceed;
    double percent = 0; // notYet only

    bool operator==(const RolloutVerdict&) const = default;
    // The version may not be taken here: its rollout is paused, or it was
    // rolled back on this machine.
    bool holdsBack() const { return kind == Kind::paused || kind == Kind::rolledBackHere; }
};

// The last decision asked for (read at quit) and an automatic handoff put
// off until the rollout can be asked again.
struct RolloutRecord {
    std::string version;
    RolloutVerdict verdict;
    std::chrono::system_clock::time_point at;
};
struct HandoffDeferral {
    std::string version;
    std::chrono::system_clock::time_point at;
};

// The staged rollout's decisions. gate, mayAskRolloutAgain and
// rolloutBucket are pure and take the time; rolloutVerdict fetches the
// feed and runs on the main thread.
namespace RolloutDecision {

using Time = std::chrono::system_clock::time_point;
using Lookup = std::function<std::optional<std::string>(const char* name)>;

// How long after publication an unreachable rollout feed holds back an
// automatic update.
inline constexpr std::chrono::seconds deferralWindow{604800};

// In order: a version rolled back here never proceeds; no feed, or an
// unreadable one, lets everybody through; an unreachable one defers
// automatic checks within the window after publication; a version the
// feed does not list proceeds; a paused one does not; the user's own
// check proceeds; otherwise the installation proceeds once the percentage
// in force, times 100, exceeds its bucket.
RolloutVerdict gate(const SemanticVersion& offered, std::optional<Time> publishedAt, const RolloutFetch& rollout,
                    std::int64_t bucket, const std::set<std::string>& rolledBack, bool userInitiated, Time now,
                    std::chrono::seconds deferralCap);

// Whether an automatic handoff put off for `deferred` may ask the rollout
// again for `version`: always for another version, else only once a check
// completed after the deferral.
bool mayAskRolloutAgain(const std::optional<HandoffDeferral>& deferred, std::string_view version,
                        std::optional<Time> lastCheck);

// How long the last verdict asked for a version still holds back its
// install at quit.
inline constexpr std::chrono::seconds verdictKept{21600};

// Whether the staged `version` may be installed at quit: not when it was
// rolled back here (`rolledBack`, the ledger), nor when `last` is a verdict
// for it that held it back less than `verdictKept` before `now`.
bool mayInstallAtQuit(const std::optional<RolloutRecord>& last, std::string_view version,
                      const std::set<std::string>& rolledBack, Time now);

// This installation's bucket, 0…9999: ZORVIK_ROLLOUT_BUCKET when it reads
// whole as a number in range, else the configured bucket, else 0 (no
// configuration yet). Read anew at every use.
std::int64_t rolloutBucket(const Lookup& environment, std::optional<std::int64_t> configured);
std::int64_t rolloutBucket(std::optional<std::int64_t> configured);

// What one verdict needs from its caller.
struct Context {
    TransferThread* transfers = nullptr;                // where the feed is fetched
    std::optional<QUrl> address;                        // the rollout feed
    std::optional<std::filesystem::path> updatesFolder; // holds the rollback ledger
    std::function<std::int64_t()> bucket;
    std::shared_ptr<const Scheduler> clock;                 // empty: the system clock
    std::function<void(const TelemetryEvent&)> record;      // empty: the telemetry client
    TransferLimits limits = UpdateLimits{}.rollout;
};

// The verdict for `release`. A version that does not parse proceeds at
// once, without a record; otherwise the feed is fetched (an unreadable
// one reported once), the ledger and the bucket read, and `done` gets the
// verdict with the record to keep.
FeedFetch rolloutVerdict(const Appcast::Release& release, bool userInitiated, Context context,
                         std::function<void(RolloutVerdict, std::optional<RolloutRecord>)> done);

} // namespace RolloutDecision
} // namespace zorvik
