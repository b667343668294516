#include "models/Housekeeping.h"

#include "models/SessionStore.h"
#include "catalog/AppConfig.h"

#include <QPointer>

namespace zorvik {

Housekeeping::Housekeeping(SessionStore& store) : store_(store) {}

Housekeeping::~Housekeeping() { stopWatching(); }

// ---- watching ----

void Housekeeping::startWatching() {
    if (watcher_)
        return;
    {
        QPointer<SessionStore> self(&store_);
        watcher_ = store_.agents().watchStatus(
            [self](const std::map<std::string, StatusSnapshot>& map) {
                if (self)
                    self->statusPolicy().applyStatus(map);
            },
            [self](const std::vector<ClaudeExit>& exits) {
                if (self)
                    self->statusPolicy().noteClaudeExits(exits);
            });
    }
    if (watcher_)
        watcher_->start();
    if (!ticks_.held())
        ticks_ = store_.services().scheduler->every(tickInterval, [this] { tick(); });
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
    store_.statusPolicy().computeStuck();
    store_.agentSetup().consider(store_.sessions(), store_.services().scheduler->now());
    store_.statusPolicy().considerClaudeExits();
    store_.statusPolicy().considerAgentExits();
    if (watcher_)
        watcher_->pollTranscripts();
    if (store_.handoffRole() == HandoffRole::none)
        store_.agents().reconcileInBackground();
    if (const auto& consider = store_.services().considerUpdatingWithoutQuitting)
        consider(store_);
    store_.stateFile().save();
}

void Housekeeping::refreshSummaries() {
    const StoreSummaryPort& summaries = store_.services().summaries;
    if (!summaries.considerSummaries)
        return;
    std::vector<Session*> all;
    for (const auto& s : store_.sessions())
        all.push_back(s.get());
    for (const auto& [owner, quick] : store_.quickTerminals().all())
        all.push_back(quick.get());
    summaries.consider(all, store_.config().aiSummaries());
}

} // namespace zorvik
