#pragma once

#include "catalog/Theme.h"
// <QWidget> first: moc cannot read <compare> before it.
#include <QWidget>

#include "catalog/AgentKind.h"
#include "status/integrations/AgentIntegrations.h"
#include "status/integrations/IntegrationHealth.h"

#include <QColor>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

class QVBoxLayout;

namespace zorvik {

class TelemetryEvent;

// What the onboarding sheet knows of the agents' plugins; it outlives the
// pages, so the agents page shows the last install's message again when
// it comes back.
struct OnboardingAgentState {
    std::optional<std::string> installMessage;
    std::map<AgentKind, IntegrationHealth> health;
    std::set<AgentKind> pluginPresent;
    bool installFailed = false;
    std::set<AgentKind> installing;
    // The agents the login shell finds; none until it has answered.
    std::optional<std::set<AgentKind>> installed;
};

// The agents page's control: a row per agent (Claude Code, Codex,
// Antigravity) with its mark, its name and one action, then the notes.
// Each showing reads the plugins afresh: Claude Code's and Antigravity's
// health at once, Codex's (which asks the codex tool) off the main thread.
// Installs run on the integrations' worker; the row's button is disabled
// meanwhile. Main thread only.
class OnboardingAgents final : public QWidget {
    Q_OBJECT
public:
    struct Context {
        OnboardingAgentState& state;
        AgentIntegrations::Lookup lookup;
        std::function<void(const TelemetryEvent&)> record;
        // Outlives the pages: installs and health readings report to it,
        // and `changed` shows their results on whichever page is up.
        QObject* owner;
        std::function<void()> changed;
        Theme theme; // the page's: its texts' tones
    };

    OnboardingAgents(Context context, QWidget* parent = nullptr);

    // The three rows and notes again from the state.
    void refresh();
    // Reads the plugins and their health as a showing does.
    void readHealth();
    void install(AgentKind kind);

    bool dimmed(AgentKind kind) const;
    // "<Name>: <first problem>" for each broken agent, in order.
    std::vector<std::string> brokenNotes() const;

private:
    void settleCodexHealth();

    Context ctx_;
    QVBoxLayout* column_ = nullptr;
};

} // namespace zorvik
