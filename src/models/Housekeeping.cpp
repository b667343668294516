#include "models/SessionStore.h"
#include "status/integrations/AgentIntegration.h"
#include "catalog/AppConfig.h"
#include "platform/MainQueue.h"

#include <QPointer>

namespace zorvik {

namespace {

// The agents of a store given none: nothing is watched, no agent has an
// integration, conversations resume with the built-in commands.
class QuietAgents final : public Agents {
public:
    std::unique_ptr<StatusFeed> watchStatus(StatusFeed::OnChange, StatusFeed::OnClaudeExit) override {
        return nullptr;
    }
    std::optional<std::string> resumeCommand(AgentKind kind, const std::string& conversationID) const override {
        return ResumeCommands::forConversation(kind, conversationID);
    }
    const AgentIntegration* integration(AgentKind) const override { return nullptr; }
    std::vector<AgentKind> agentsNeedingSetup() const override { return {}; }
    void reconcileInBackground() override {}
};

} // namespace

std::shared_ptr<Agents> SessionStore::agentsShared() const {
    if (services_.agents)
        return services_.agents;
    static const auto quiet = std::make_shared<QuietAgents>();
    return quiet;
}

// ---- watching ----

void SessionStore::startWatching() {
    if (watcher_)
        return;
    {
        QPointer<SessionStore> self(this);
        watcher_ = agents().watchStatus(
            [self](const std::map<std::string, StatusSnapshot>& map) {
                if (self)
                    self->statusPolicy_.applyStatus(map);
            },
            [self](const std::vector<ClaudeExit>& exits) {
                if (self)
                    self->statusPolicy_.noteClaudeExits(exits);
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

void SessionStore::stopWatching() {
    if (watcher_) {
        watcher_->stop();
        watcher_.reset();
    }
    summaryTimer_.reset();
}

// ---- the tick ----

void SessionStore::tick() {
    refreshSummaries();
    statusPolicy_.computeStuck();
    agentSetup_.consider(sessions_, now());
    statusPolicy_.considerClaudeExits();
    statusPolicy_.considerAgentExits();
    if (watcher_)
        watcher_->pollTranscripts();
    if (handoffRole() == HandoffRole::none)
        agents().reconcileInBackground();
    if (services_.considerUpdatingWithoutQuitting)
        services_.considerUpdatingWithoutQuitting(*this);
    stateFile_.save();
}

void SessionStore::refreshSummaries() {
    if (!services_.considerSummaries)
        return;
    std::vector<Session*> all;
    for (const auto& s : sessions_)
        all.push_back(s.get());
    for (const auto& [owner, quick] : quickTerminals_.all())
        all.push_back(quick.get());
    services_.considerSummaries(all, config_.aiSummaries());
}

} // namespace zorvik
