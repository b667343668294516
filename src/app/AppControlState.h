#pragma once

#include "control/ControlAppState.h"

#include <QPointer>

#include <memory>

namespace zorvik {

class HandoffState;
class SessionStore;
class LiveUpdateStarter;

// What the control commands report about the application as a whole: the
// updater (the process's `Updater`) and the Claude Code integration's
// health, and the live-handoff role of the application's handoff state. The
// test hand-over goes to the live update starter with the application's
// store.
// Main thread.
class AppControlState final : public ControlAppState {
public:
    AppControlState() = default;
    // Store and starter held weakly; without either the test hand-over is
    // refused. `handoff` is the application's and outlives this object.
    AppControlState(SessionStore* store, std::weak_ptr<LiveUpdateStarter> liveUpdates,
                    const HandoffState* handoff = nullptr);

    ControlUpdateState updateState() override;
    std::string handoffRole() override;
    void checkForUpdates() override;
    ControlIntegrationHealth claudeIntegrationHealth() override;
    std::optional<std::string> handOverForTesting(const std::string& target, const std::optional<std::string>& fault,
                                                  std::optional<std::int64_t> trial, ControlStore& store) override;

private:
    QPointer<SessionStore> store_;
    std::weak_ptr<LiveUpdateStarter> liveUpdates_;
    const HandoffState* handoff_ = nullptr;
};

} // namespace zorvik
