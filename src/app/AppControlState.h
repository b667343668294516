#pragma once

#include "control/ControlAppState.h"

namespace zorvik {

// What the control commands report about the application as a whole: the
// updater (the process's `Updater`) and the Claude Code integration's
// health; the live-handoff role is the base's. Main thread.
class AppControlState final : public ControlAppState {
public:
    ControlUpdateState updateState() override;
    void checkForUpdates() override;
    ControlIntegrationHealth claudeIntegrationHealth() override;
};

} // namespace zorvik
