#include "status/integrations/NodeProbe.h"

#include "catalog/LoginShell.h"
#include "platform/SerialQueue.h"
#include "status/integrations/AgentTool.h"

#include <mutex>

namespace zorvik::NodeProbe {

namespace {

struct State {
    std::mutex lock;
    std::optional<bool> found;
    std::chrono::steady_clock::time_point probedAt;
    bool running = false;
};
State& state() {
    static State* s = new State();
    return *s;
}

void record(bool found) {
    State& s = state();
    std::lock_guard guard(s.lock);
    s.found = found;
    s.probedAt = std::chrono::steady_clock::now();
}

} // namespace

bool foundInOutput(std::string_view output) { return AgentTool::commandInOutput(output, "node").has_value(); }

bool probeNow() {
    const auto out = LoginShell::output("command -v node 2>/dev/null", probeLimit);
    const bool found = out && foundInOutput(*out);
    record(found);
    return found;
}

std::optional<bool> nodeFound() {
    State& s = state();
    std::lock_guard guard(s.lock);
    const bool stale = !s.found || (!*s.found && std::chrono::steady_clock::now() - s.probedAt >= retryAfter);
    if (stale && !s.running) {
        s.running = true;
        // Never destroyed: quitting must not wait for a slow login shell.
        static auto* queue = new SerialQueue("com.zorvik.agentintegrations.node");
        queue->async([] {
            probeNow();
            std::lock_guard done(state().lock);
            state().running = false;
        });
    }
    return s.found;
}

} // namespace zorvik::NodeProbe
