#pragma once

#include "platform/Scheduler.h"

#include <QObject>

#include <chrono>
#include <memory>

namespace zorvik {

class SessionStore;
class StatusFeed;

// The agents' live status and the store's housekeeping tick, run by the
// process that holds the sessions: the status watcher feeds each reading to
// the status policy, and every 2 seconds the tick refreshes the summaries,
// marks stuck sessions, considers the set-up prompt and the agents' exits,
// polls transcripts, reconciles the integrations, asks the updater and
// saves. Owned by the store; a live update stops and starts it as the
// sessions change hands. Main thread only.
class Housekeeping final : public QObject {
    Q_OBJECT
public:
    static constexpr auto tickInterval = std::chrono::milliseconds(2000);

    explicit Housekeeping(SessionStore& store);
    ~Housekeeping() override;

    void startWatching();
    void stopWatching();
    bool isWatching() const { return watcher_ != nullptr; }
    // Every 2 s while watching: summaries, stuck marks, the set-up prompt,
    // exit confirmation, transcripts, the background reconcile, the save.
    void tick();
    void refreshSummaries();

private:
    SessionStore& store_;
    std::unique_ptr<StatusFeed> watcher_;
    Scheduler::Ticket ticks_;
};

} // namespace zorvik
