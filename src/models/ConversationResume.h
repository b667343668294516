#pragma once

#include "models/StorePorts.h"

#include <optional>
#include <string>

namespace zorvik {

class Agents;
class Session;
class SessionList;
class WindowState;

// The command that resumes a session's agent conversation, and copying it
// for the user. Owned by the store; works over the sessions, the agents'
// resume commands, the window state and the window port's clipboard. Main
// thread only.
class ConversationResume {
public:
    // Every reference outlives this object.
    ConversationResume(const SessionList& sessions, const Agents& agents, WindowState& windowState,
                       const StoreWindowPort& window, UsageRecorder& record)
        : sessions_(sessions), agents_(agents), windowState_(windowState), window_(window), record_(record) {}

    // The agent is the verified one, else the one its status names; none
    // without an agent, a conversation id, or a command the agent accepts.
    std::optional<std::string> command(const Session& session) const;
    // Puts the session's resume command on the clipboard and shows it.
    void copy(const std::string& sessionID);

private:
    const SessionList& sessions_;
    const Agents& agents_;
    WindowState& windowState_;
    const StoreWindowPort& window_;
    UsageRecorder& record_;
};

} // namespace zorvik
