#include "control/ControlAppState.h"

namespace zorvik {

namespace {
std::shared_ptr<ControlAppState>& slot() {
    static std::shared_ptr<ControlAppState> state = std::make_shared<ControlAppState>();
    return state;
}
} // namespace

ControlUpdateState ControlAppState::updateState() { return {}; }

std::string ControlAppState::handoffRole() { return "none"; }

ControlIntegrationHealth ControlAppState::claudeIntegrationHealth() { return {}; }

void ControlAppState::checkForUpdates() {}

std::optional<std::string> ControlAppState::handOverForTesting(const std::string&, const std::optional<std::string>&,
                                                               std::optional<std::int64_t>, ControlStore&) {
    return std::string("This build can't hand its sessions over.");
}

ControlAppState& ControlAppState::current() { return *slot(); }

void ControlAppState::setCurrent(std::shared_ptr<ControlAppState> state) {
    slot() = state ? std::move(state) : std::make_shared<ControlAppState>();
}

} // namespace zorvik
