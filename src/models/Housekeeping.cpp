#include "models/Housekeeping.h"

#include "models/AgentSetupState.h"
#include "models/SessionList.h"
#include "models/StatusPolicy.h"
#include "catalog/AppConfig.h"
#include "status/Agents.h"

#include <QPointer>

namespace zorvik {

Housekeeping::Housekeeping(SessionList& sessions, const QuickTerminalsByOwner& quickTerminals,
                           const AppConfig& config, Agents& agents, StatusPolicy& status,
                           AgentSetupState& agentSetup, StoreSummaryPort& summaries, Scheduler& scheduler,
                           std::function<HandoffRole()> role)
    : sessions_(sessions), quickTerminals_(quickTerminals), config_(config), agents_(agents), status_(status),
      agentSetup_(agentSetup), summaries_(summaries), scheduler_(scheduler), role_(std::move(role)) {}

Housekeeping::~Housekeeping() { stopWatching(); }

// ---- watching ----

void Housekeeping::startWatching() {
    if (watcher_)
        return;
    {
        QPointer<StatusPolicy> status(&status_);
        watcher_ = agents_.watchStatus(
            [status](const std::map<std::string, StatusSnapshot>& map) {
                if (status)
                    status->applyStatus(map);
            },
            [status](const std::vector<ClaudeExit>& exits) {
                if (status)
                    status->noteClaudeExits(exits);
            });
    }
    if (watcher_)
        watcher_->start();
    if (!ticks_.held())
        ticks_ = scheduler_.every(tickInterval, [this] { tick(); });
}

void Housekeeping::stopWatching() {
    if (watcher_) {
        watcher_->stop();
        watcher_.reset();
    }
    ticks_.cancel();
}

// ---- the tick ----

void Housekeeping::tick() {
    refreshSummaries();
    status_.computeStuck();
    agentSetup_.consider(sessions_.sessions(), scheduler_.now());
    status_.considerClaudeExits();
    status_.considerAgentExits();
    if (watcher_)
        watcher_->pollTranscripts();
    if (role_() == HandoffRole::none)
        agents_.reconcileInBackground();
    emit ticked();
}

void Housekeeping::refreshSummaries() {
    std::vector<Session*> all;
    for (const auto& s : sessions_.sessions())
        all.push_back(s.get());
    for (const auto& [owner, quick] : quickTerminals_)
        all.push_back(quick.get());
    summaries_.consider(all, config_.aiSummaries());
}

} // namespace zorvik
