#pragma once

#include "control/ControlAppState.h"

#include <QPointer>

#include <memory>

namespace zorvik {

class SessionStore;
class UpdateChecker;

// What the control commands report about the application as a whole: the
// updater (the process's `Updater`) and the Claude Code integration's
// health; the live-handoff role is the base's. The test hand-over goes to
// the update checker with the application's store. Main thread.
class AppControlState final : public ControlAppState {
public:
    AppControlState() = default;
    // Both held weakly; without either the test hand-over is refused.
    AppControlState(SessionStore* store, std::weak_ptr<UpdateChecker> checker);

    ControlUpdateState updateState() override;
    void checkForUpdates() override;
    ControlIntegrationHealth claudeIntegrationHealth() override;
    std::optional<std::string> handOverForTesting(const std::string& target, const std::optional<std::string>& fault,
                                                  std::optional<std::int64_t> trial, ControlStore& store) override;

private:
    QPointer<SessionStore> store_;
    std::weak_ptr<UpdateChecker> checker_;
};

} // namespace zorvik
