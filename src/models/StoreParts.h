#pragma once

#include "catalog/HandoffRole.h"
#include "models/StorePorts.h"

#include <functional>

namespace zorvik {

class AppConfig;
class QuickTerminals;
class SessionGroups;
class SessionList;
class SessionMaker;
class StateFile;
class StatusPolicy;
class WindowState;

// The store's parts that the parts adding and removing sessions (the
// lifecycle, the handoff side) work over together: the sessions, their
// groups and quick terminals, the window state, the status policy, the
// state file, the session maker, the settings, the window port and the
// process's part in a live update. Every reference outlives its holder.
struct StoreParts {
    SessionList& sessions;
    SessionGroups& groups;
    WindowState& windowState;
    QuickTerminals& quickTerminals;
    StatusPolicy& statusPolicy;
    StateFile& stateFile;
    const SessionMaker& maker;
    const AppConfig& config;
    const StoreWindowPort& window;
    std::function<HandoffRole()> role;
};

} // namespace zorvik
