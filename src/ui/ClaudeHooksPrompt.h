#pragma once

#include "catalog/AgentKind.h"
#include "status/integrations/AgentIntegrations.h"
#include "ui/kit/ThemedSheet.h"

#include <QDialog>

#include <optional>
#include <string>

class QLabel;
class QPushButton;

namespace zorvik {

class AppConfig;
class AgentSetupState;
class SessionStore;
class SetupComparison;

// The sheet over the main window that opens when a session visibly runs a
// coding agent whose status plugin reports nothing. It names the agent
// the store chose, says in one of four states why the row is blank, and
// offers one way forward: install the plugin, switch it back on, or say
// how to load it in that session. Installs and enables run off the main
// thread; the sheet shows their result under the action. Made anew for
// each presentation; closing it in any way records the dismissal.
class ClaudeHooksPrompt final : public ThemedSheet {
    Q_OBJECT
public:
    enum class State { done, switchedOff, notRunningHere, notInstalled };

    static constexpr int sheetWidth = 520;
    static constexpr int sheetHeight = 440;

    // `agentSetup` is the store's: the agent asked about and the answers.
    ClaudeHooksPrompt(SessionStore& store, AgentSetupState& agentSetup, AppConfig& config, QWidget* parent = nullptr,
                      AgentIntegrations::Lookup lookup = {});

    // The agent is the store's, read afresh at every use.
    AgentKind agent() const;
    State state() const;
    bool installed() const { return installed_; }
    bool pluginPresent() const { return pluginPresent_; }
    bool pluginDisabled() const { return pluginDisabled_; }
    const std::optional<std::string>& installMessage() const { return installMessage_; }
    // An install or enable is under way.
    bool busy() const { return busy_; }

    // The button actions.
    void install();
    void enable();
    void dismiss();

    // "/reload-plugins" for Claude Code, else "start a new <Agent> session".
    static std::string reloadHint(AgentKind agent);
    // The command-line way to switch the plugin on, under "Turn it back on".
    static std::string enableHint(AgentKind agent);

    // Closes the sheet without recording a dismissal: the store withdrew it.
    void withdraw();

    // Escape and the window's close button dismiss, like the footer button.
    void reject() override;

private:
    const AgentIntegration* integration() const;
    void build();
    void refresh();
    void applyTheme() override;
    void setBusy(bool busy);
    // Runs `work` on the integration off the main thread unless one is
    // already under way, then `apply` with the agent it ran for.
    template <class Work, class Apply>
    void runAction(Work work, Apply apply);

    SessionStore& store_;
    AgentSetupState& agentSetup_;
    AppConfig& config_;
    AgentIntegrations::Lookup lookup_;
    std::optional<std::string> installMessage_;
    bool installed_ = false;
    bool pluginPresent_ = false;
    bool pluginDisabled_ = false;
    bool busy_ = false;
    bool dismissed_ = false;

    QLabel* symbol_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* body_ = nullptr;
    SetupComparison* comparison_ = nullptr;
    QWidget* doneLine_ = nullptr;
    QLabel* doneMark_ = nullptr;
    QLabel* doneText_ = nullptr;
    QWidget* enableBlock_ = nullptr;
    QPushButton* enableButton_ = nullptr;
    QLabel* enableHint_ = nullptr;
    QLabel* reloadChip_ = nullptr;
    QPushButton* installButton_ = nullptr;
    QLabel* message_ = nullptr;
    QWidget* footer_ = nullptr;
    QPushButton* dismissButton_ = nullptr;
    QLabel* settingsPointer_ = nullptr;
};

} // namespace zorvik
