#pragma once

#include <optional>
#include <string>

namespace zorvik {

class Session;
class SessionStore;

// The command that resumes a session's agent conversation, and copying it
// for the user. Made over the store for each use; main thread only.
class ConversationResume {
public:
    explicit ConversationResume(SessionStore& store) : store_(store) {}

    // The agent is the verified one, else the one its status names; none
    // without an agent, a conversation id, or a command the agent accepts.
    std::optional<std::string> command(const Session& session) const;
    // Puts the session's resume command on the clipboard and shows it.
    void copy(const std::string& sessionID);

private:
    SessionStore& store_;
};

} // namespace zorvik
