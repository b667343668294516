#include "handoff/UpdateWithoutQuitting.h"

#include "models/StoreHandoff.h"
#include "update/UpdateChecker.h"

namespace zorvik::UpdateWithoutQuitting {

void consider(UpdateChecker& checker, const StoreHandoff& store, Time lastKeyDownAt) {
    if (!checker.liveUpdateDue())
        return;
    if (checker.now() - lastKeyDownAt < typingPause)
        return;
    if (store.wouldLose())
        return;
    checker.startAutomaticLiveUpdate();
}

} // namespace zorvik::UpdateWithoutQuitting
