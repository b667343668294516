/*
 * Starts the session's shell: builds an environment from this process's own plus the session's id,
 * scratch flag, shell and config folder, hands it to the terminal, and calls onStarted once
 * startProcess() has returned.
 */
#include "models/ChildEnvironment.h"
#include "models/Session.h"
#include "catalog/AppVariant.h"

namespace zorvik {

void Session::start(const std::string& shell, const std::string& cwd, const std::optional<std::string>& command) {
    ChildEnvironment::Request request;
    request.inherited = ChildEnvironment::processEnvironment();
    request.sessionID = id_;
    request.isScratch = isScratch_;
    request.shell = shell;
    request.configDir = AppVariants::configDir(AppVariants::current());
    const auto env = ChildEnvironment::build(request);
    terminal_->startProcess(shell, ChildEnvironment::arguments(shell, command), ChildEnvironment::entries(env), cwd);
    if (onStarted)
        onStarted(*this);
}

} // namespace zorvik
