#pragma once

#include "catalog/HandoffRole.h"
#include "models/StorePorts.h"
#include "platform/Scheduler.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace zorvik {

class AgentSetupState;
class Agents;
class AppConfig;
class Session;
class SessionList;
class StatusFeed;
class StatusPolicy;

// The agents' live status and the store's housekeeping tick, run by the
// process that holds the sessions: the status watcher feeds each reading to
// the status policy, and every 2 seconds the tick refreshes the summaries,
// marks stuck sessions, considers the set-up prompt and the agents' exits,
// polls transcripts and reconciles the integrations, then sends `ticked`
// (the updater is asked, the state saved). Owned by the store; a live
// update stops and starts it as the sessions change hands. Main thread
// only.
class Housekeeping final : public QObject {
    Q_OBJECT
public:
    static constexpr auto tickInterval = std::chrono::milliseconds(2000);
    using QuickTerminalsByOwner = std::map<std::string, std::shared_ptr<Session>>;

    // Every reference outlives the housekeeping. `quickTerminals` are
    // summarised with the sessions; `role` is the process's part in a live
    // update (integrations are reconciled only outside one).
    Housekeeping(SessionList& sessions, const QuickTerminalsByOwner& quickTerminals, const AppConfig& config,
                 Agents& agents, StatusPolicy& status, AgentSetupState& agentSetup,
                 StoreSummaryPort& summaries, Scheduler& scheduler, std::function<HandoffRole()> role);
    ~Housekeeping() override;

    void startWatching();
    void stopWatching();
    bool isWatching() const { return watcher_ != nullptr; }
    // Every 2 s while watching: summaries, stuck marks, the set-up prompt,
    // exit confirmation, transcripts, the background reconcile, `ticked`.
    void tick();
    void refreshSummaries();

signals:
    // The end of every tick, whatever the role.
    void ticked();

private:
    SessionList& sessions_;
    const QuickTerminalsByOwner& quickTerminals_;
    const AppConfig& config_;
    Agents& agents_;
    StatusPolicy& status_;
    AgentSetupState& agentSetup_;
    StoreSummaryPort& summaries_;
    Scheduler& scheduler_;
    std::function<HandoffRole()> role_;
    std::unique_ptr<StatusFeed> watcher_;
    Scheduler::Ticket ticks_;
};

} // namespace zorvik
