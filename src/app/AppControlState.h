#pragma once

#include "control/ControlAppState.h"

namespace zorvik {

class SessionStore;

// What the control commands report about the application as a whole: the
// updater (the process's `Updater`), the store's live-handoff role and the
// Claude Code integration's health. Main thread.
class AppControlState final : public ControlAppState {
public:
    // Without a store the role is "none".
    explicit AppControlState(SessionStore* store = nullptr) : store_(store) {}

    ControlUpdateState updateState() override;
    std::string handoffRole() override;
    void checkForUpdates() override;
    ControlIntegrationHealth claudeIntegrationHealth() override;

private:
    SessionStore* store_;
};

} // namespace zorvik
