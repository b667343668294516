#include "control/ControlAppState.h"

namespace zorvik {

ControlUpdateState ControlAppState::updateState() { return {}; }

std::string ControlAppState::handoffRole() { return "none"; }

ControlIntegrationHealth ControlAppState::claudeIntegrationHealth() { return {}; }

void ControlAppState::checkForUpdates() {}

std::optional<std::string> ControlAppState::handOverForTesting(const std::string&, const std::optional<std::string>&,
                                                               std::optional<std::int64_t>, ControlStore&) {
    return std::string("This build can't hand its sessions over.");
}


} // namespace zorvik
