#pragma once

#include "models/HandoffSessionRecord.h"
#include "models/HostIdentity.h"
#include "catalog/Profile.h"
#include "platform/Scheduler.h"
#include "terminal/SessionTerminal.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace zorvik {

class AppConfig;
class Session;

// Makes the store's sessions and quick terminals: each over a terminal from
// the terminal host's factory (without one, a terminal that runs nothing),
// following the settings, born at the store's time. Neither wires nor keeps
// what it makes. Owned by the store; reads the clock at each call. Main
// thread only.
class SessionMaker final {
public:
    // `terminals` unset: terminals that run nothing.
    // `host` names this machine in the sessions' folders and titles.
    SessionMaker(const AppConfig& config, SessionTerminalFactory terminals, const Scheduler& clock,
                 HostIdentity host = {});

    // A new session (a quick terminal with `isScratch`) that starts its
    // own shell once shown.
    std::unique_ptr<Session> fresh(std::string id, std::int64_t number, const std::optional<Profile>& profile,
                                   bool isScratch) const;
    // A session rebuilt from a handed-over record, around a terminal that
    // comes with it: it starts no shell of its own. A session made without
    // a profile keeps having none, so its record comes back unchanged.
    std::shared_ptr<Session> rebuilt(const HandoffSessionRecord& record, bool isScratch) const;

private:
    const AppConfig& config_;
    SessionTerminalFactory terminals_;
    const Scheduler& clock_;
    HostIdentity host_;
};

} // namespace zorvik
