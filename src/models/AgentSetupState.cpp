/*
 * Keeps the set-up banner's list and decides when the set-up prompt rises or is withdrawn. The
 * list is read off the main thread and applied through a setter that notifies only on a change.
 * The prompt is judged on each call from the sessions passed in, the window's open sheets and the
 * dismissals remembered here, so a session refused now can qualify on a later call.
 */
#include "models/AgentSetupState.h"

#include "models/Session.h"
#include "models/WindowState.h"
#include "status/integrations/AgentIntegration.h"
#include "catalog/AppConfig.h"

#include <algorithm>

namespace zorvik {

namespace {

// Seconds an agent must visibly run without status before the prompt.
double promptThreshold(AgentKind kind) { return kind == AgentKind::antigravity ? 60 : 15; }

} // namespace

AgentSetupState::AgentSetupState(AppConfig& config, WindowState& window, Scheduler& scheduler,
                                 std::function<std::shared_ptr<Agents>()> agents, QObject* parent)
    : QObject(parent), config_(config), window_(window), scheduler_(scheduler), agents_(std::move(agents)) {}

void AgentSetupState::setBannerAgents(std::vector<AgentKind> agents) { publish(bannerAgents_, std::move(agents)); }
void AgentSetupState::setPromptAgent(AgentKind agent) { publish(promptAgent_, agent); }

void AgentSetupState::refresh() {
    // The reading shares the agents, as it may outlive this object.
    reading_ = scheduler_.offMain([agents = agents_()] { return agents->agentsNeedingSetup(); },
                                  [this](std::vector<AgentKind> agents) { setBannerAgents(std::move(agents)); });
}

void AgentSetupState::consider(const std::vector<std::shared_ptr<Session>>& sessions, Clock::time_point now) {
    // This has to come before the sheet check, which counts this prompt among the open sheets and
    // would return first. A prompt whose session is no longer in the list stays open.
    if (window_.isOpen(Overlay::claudeHooksPrompt) && promptSession_) {
        auto it = std::find_if(sessions.begin(), sessions.end(),
                               [&](const auto& s) { return s->id() == *promptSession_; });
        if (it != sessions.end() && (*it)->agent().record().everReported()) {
            window_.setOpen(Overlay::claudeHooksPrompt, false);
            promptSession_.reset();
        }
    }
    for (Overlay sheet : {Overlay::onboarding, Overlay::claudeHooksPrompt, Overlay::rowLayoutIntro})
        if (window_.isOpen(sheet))
            return;
    for (const auto& session : sessions) {
        Session& s = *session;
        if (!s.agent().agentWaiting() || s.agent().status().state || s.agent().record().everReported() || !s.agent().waitingAgent() ||
            !s.agent().agentWaitingSince())
            continue;
        const AgentKind agent = *s.agent().waitingAgent();
        // Reaching the threshold is enough: at 15 s a session with the shorter threshold
        // qualifies, at 14.9 s it is passed over.
        if (std::chrono::duration<double>(now - *s.agent().agentWaitingSince()).count() < promptThreshold(agent))
            continue;

        // The first qualifying session decides this tick.
        const AgentIntegration* integration = agents_()->integration(agent);
        if (!integration)
            return;
        if (!integration->hooksSilent(s.createdAt()))
            return;
        if (integration->isPluginInstalled()) {
            // With a plugin installed, a dismissal holds until a hook runs strictly later:
            // dismissed at 10:00, a last run at 10:00 keeps the prompt away, one at 10:01 lets it
            // rise.
            if (auto it = silentDismissedAt_.find(agent); it != silentDismissedAt_.end()) {
                const auto lastRun = integration->lastHookRun();
                if (!lastRun || !(it->second < lastRun->at))
                    return;
            }
        } else {
            if (agent == AgentKind::claude && config_.claudeHooksPromptSeen())
                return;
            if (dismissedAgents_.count(agent))
                return;
        }
        // Agent and session are set before the flag opens, so whatever reacts to the opening finds
        // both already in place.
        setPromptAgent(agent);
        promptSession_ = s.id();
        window_.setOpen(Overlay::claudeHooksPrompt, true);
        return;
    }
}

} // namespace zorvik
