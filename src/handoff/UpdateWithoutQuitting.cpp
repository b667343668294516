/*
 * Starts an automatic live update once three guards pass in turn; a last key press exactly
 * `typingPause` ago no longer holds it back.
 */
#include "handoff/UpdateWithoutQuitting.h"

#include "handoff/LiveUpdateStarter.h"
#include "models/StoreHandoff.h"

namespace zorvik::UpdateWithoutQuitting {

void consider(LiveUpdateStarter& starter, const StoreHandoff& store, Time lastKeyDownAt) {
    if (!starter.liveUpdateDue())
        return;
    if (starter.now() - lastKeyDownAt < typingPause)
        return;
    if (store.wouldLose())
        return;
    starter.startAutomaticLiveUpdate();
}

} // namespace zorvik::UpdateWithoutQuitting
