#pragma once

#include "catalog/AgentKind.h"
#include "status/StatusFeed.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zorvik {

class AgentIntegration;

// Everything the session store asks of the agents: their live status, the
// command that resumes a conversation, the integration behind the set-up
// prompt and banner, and the background reconcile on each tick. The
// application hands the store the real one (LiveAgents); tests hand in a
// double. Main thread unless a function says otherwise.
class Agents {
public:
    virtual ~Agents() = default;

    // A new feed of live status calling back into the store; none when this
    // process watches no status.
    virtual std::unique_ptr<StatusFeed> watchStatus(StatusFeed::OnChange onChange,
                                                    StatusFeed::OnClaudeExit onClaudeExit) = 0;
    // The command line that resumes the conversation; none for an id the
    // agent would not accept.
    virtual std::optional<std::string> resumeCommand(AgentKind kind, const std::string& conversationID) const = 0;
    // The agent's integration; none without one. Lives for the process.
    virtual const AgentIntegration* integration(AgentKind kind) const = 0;
    // The agents the set-up banner offers. Blocking: run off the main thread.
    virtual std::vector<AgentKind> agentsNeedingSetup() const = 0;
    // Returns at once; the integrations check their files in the background.
    virtual void reconcileInBackground() = 0;
};

} // namespace zorvik
