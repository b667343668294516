#pragma once

#include "models/ObservedValue.h"
#include "catalog/AgentKind.h"
#include "platform/Scheduler.h"
#include "status/Agents.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zorvik {

class AppConfig;
class Session;
class WindowState;

// Whether agents need setting up, as the window shows it: the banner's
// list of agents without their integration, and the set-up prompt that
// rises for a session whose agent runs without ever reporting status — for
// which agent, for which session, and which agents the user already sent
// away. The store asks it to look again on each tick. Main thread only.
//
// `changed()` is sent after the banner's list or the prompt's agent changes.
class AgentSetupState final : public QObject {
    Q_OBJECT
public:
    using Clock = std::chrono::system_clock;

    // `agents` gives the agents to ask (read again on each use); `window`
    // holds the prompt's open flag and the sheets it must not cover; the
    // banner's list is read off the main thread through `scheduler`. Each
    // reference outlives this object.
    AgentSetupState(AppConfig& config, WindowState& window, Scheduler& scheduler,
                    std::function<std::shared_ptr<Agents>()> agents, QObject* parent = nullptr);

    // ---- the banner ----
    const std::vector<AgentKind>& bannerAgents() const { return bannerAgents_; }
    void setBannerAgents(std::vector<AgentKind> agents);
    // Reads the agents needing set-up off the main thread; only the newest
    // reading is applied (an older one finishing later would bring back a
    // list from before an install).
    void refresh();

    // ---- the prompt ----
    AgentKind promptAgent() const { return promptAgent_; }
    void setPromptAgent(AgentKind agent);
    // The session the open prompt was raised for; none while it is closed.
    const std::optional<std::string>& promptSession() const { return promptSession_; }
    // Agents without a plugin whose prompt the user sent away: not asked again.
    const std::set<AgentKind>& dismissedAgents() const { return dismissedAgents_; }
    void noteDismissed(AgentKind agent) { dismissedAgents_.insert(agent); }
    // When the user sent away the prompt of an agent whose plugin is in
    // place but silent: asked again only once its hooks have run since.
    const std::map<AgentKind, Clock::time_point>& silentDismissedAt() const { return silentDismissedAt_; }
    void noteSilentDismissed(AgentKind agent, Clock::time_point at) { silentDismissedAt_[agent] = at; }

    // Withdraws a prompt whose session has reported since, then raises it
    // for the first session whose agent has waited past its threshold
    // (60 s for Antigravity, else 15 s) without a status record, when the
    // agent's hooks have been silent since the session began and the user
    // has not sent the prompt away. Nothing while another first-run sheet
    // shows.
    void consider(const std::vector<std::shared_ptr<Session>>& sessions, Clock::time_point now);

signals:
    void changed();

private:
    template <class T>
    void publish(T& field, T value);

    AppConfig& config_;
    WindowState& window_;
    Scheduler& scheduler_;
    std::function<std::shared_ptr<Agents>()> agents_;
    std::vector<AgentKind> bannerAgents_;
    // The newest reading of the banner's list; a newer one drops it.
    Scheduler::Ticket reading_;
    AgentKind promptAgent_ = AgentKind::claude;
    std::optional<std::string> promptSession_;
    std::set<AgentKind> dismissedAgents_;
    std::map<AgentKind, Clock::time_point> silentDismissedAt_;
};

template <class T>
void AgentSetupState::publish(T& field, T value) {
    if (assignIfChanged(field, std::move(value)))
        emit changed();
}

} // namespace zorvik
