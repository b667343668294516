/*
 * Creates the process-wide handoff role once, from the launch parameters.
 */
#include "handoff/HandoffState.h"

namespace zorvik {

HandoffState& HandoffState::shared() {
    static HandoffState state(initialRole(HandoffLaunch::current()));
    return state;
}

} // namespace zorvik
