/*
 * Looks up a rollback reason's phrase by enum position, so the phrases must stay in case order.
 */
#include "telemetry/RollbackReason.h"

namespace zorvik {

std::string_view rollbackPhrase(RollbackReason reason) {
    static constexpr std::array<std::string_view, 5> phrases{
        "never took over the sessions", "crashed", "stopped responding", "stopped reading a terminal",
        "handoff failed"};
    return phrases[static_cast<std::size_t>(reason)];
}

} // namespace zorvik
