#pragma once

#include "control/ControlAppState.h"

namespace zorvik {

// What the control commands report about the application as a whole, from
// the parts this build has: the Claude Code integration's health. The
// updater and the live hand-over keep the defaults.
class AppControlState final : public ControlAppState {
public:
    ControlIntegrationHealth claudeIntegrationHealth() override;
};

} // namespace zorvik
