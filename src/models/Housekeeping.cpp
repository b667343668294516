#include "models/Housekeeping.h"

#include "models/SessionStore.h"
#include "catalog/AppConfig.h"
#include "platform/MainQueue.h"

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
    if (!summaryTimer_) {
        summaryTimer_ = std::make_unique<QTimer>();
        summaryTimer_->setInterval(tickInterval);
        connect(summaryTimer_.get(), &QTimer::timeout, this, [this] { MainQueue::post(this, [this] { tick(); }); });
        summaryTimer_->start();
    }
}

void Housekeeping::stopWatching() {
    if (watcher_) {
        watcher_->stop();
        watcher_.reset();
    }
    summaryTimer_.reset();
}

// ---- the tick ----

void Housekeeping::tick() {
    refreshSummaries();
    store_.statusPolicy().computeStuck();
    store_.agentSetup().consider(store_.sessions(), store_.services().currentTime());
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
    const auto& consider = store_.services().considerSummaries;
    if (!consider)
        return;
    std::vector<Session*> all;
    for (const auto& s : store_.sessions())
        all.push_back(s.get());
    for (const auto& [owner, quick] : store_.quickTerminals().all())
        all.push_back(quick.get());
    consider(all, store_.config().aiSummaries());
}

} // namespace zorvik
