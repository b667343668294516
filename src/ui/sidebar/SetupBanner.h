#pragma once

#include "catalog/AgentKind.h"
#include "status/integrations/AgentIntegrations.h"
#include "ui/kit/ThemedPanel.h"

#include <QWidget>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QLabel;
class QPushButton;

namespace zorvik {

class AppConfig;
class AgentSetupState;
class SessionStore;

// The strip at the foot of the sidebar that says live status is off when
// no agent on this machine has its status plugin installed and switched
// on, names those agents (the store's list), and sets all of them up with
// one click: a plugin that is switched off is switched back on, a missing
// one installed. The installs run off the main thread; afterwards the
// store recomputes its list, and an empty list hides the strip.
class SetupBanner final : public QWidget, private ThemedPanel {
    Q_OBJECT
public:
    // `agentSetup` is the store's: the agents the banner names.
    SetupBanner(SessionStore& store, AgentSetupState& agentSetup, AppConfig& config, QWidget* parent = nullptr,
                AgentIntegrations::Lookup lookup = {});

    // Names joined for a sentence: "A", "A or B", "A, B or C".
    static std::string list(const std::vector<std::string>& names, std::string_view joining);
    // The result of switching an agent's plugin back on.
    static std::string enabledMessage(AgentKind agent, const std::vector<std::string>& changedRoots);

    // What one click did: the line to show (none: keep the old one) and
    // the Claude Code results to record.
    struct Outcome {
        std::optional<std::string> message;
        std::vector<bool> claudeResults;
    };
    // Sets up each agent in turn; one failure never stops the others.
    // Blocking: runs the integrations and their outside tools.
    static Outcome run(const std::vector<AgentKind>& agents, const AgentIntegrations::Lookup& lookup);

    // The "Set up now" button's action.
    void install();
    bool busy() const { return busy_; }
    const std::optional<std::string>& message() const { return message_; }
    QPushButton* button() const { return button_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void storeChanged();
    void refresh();
    void applyTheme() override;

    SessionStore& store_;
    AgentSetupState& agentSetup_;
    AppConfig& config_;
    AgentIntegrations::Lookup lookup_;
    std::vector<AgentKind> shownAgents_;
    std::optional<std::string> message_;
    bool busy_ = false;

    QLabel* mark_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* body_ = nullptr;
    QLabel* messageLabel_ = nullptr;
    QPushButton* button_ = nullptr;
};

} // namespace zorvik
