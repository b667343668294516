// The update checker's side of a live update: whether one may start with
// the staged copy, the user's update-now request, and what the live update
// starter (handoff/LiveUpdateStarter) reads and sets. Main thread.
#include "update/UpdateChecker.h"

#include "catalog/AppConfig.h"

namespace zorvik {

HandoffRole UpdateChecker::handoffRole() const {
    return services_.handoffRole ? services_.handoffRole() : HandoffRole::none;
}

bool UpdateChecker::canUpdateWithoutQuitting() const {
    const bool wanted = !config_ || config_->updatesWithoutQuitting();
    return wanted && liveUpdatesOffered_ && eligibility().kind == UpdateEligibility::Kind::eligible && staged_ &&
           !handingOver_ && handoffRole() == HandoffRole::none;
}

std::optional<UpdateChecker::LiveCopy> UpdateChecker::liveUpdateCopy() const {
    if (phase_.kind != UpdatePhase::Kind::ready || !phase_.release || !staged_ || !canUpdateWithoutQuitting())
        return std::nullopt;
    return LiveCopy{staged_->app, *phase_.release, installWanted()};
}

void UpdateChecker::updateWithoutQuitting() {
    if (!liveUpdateCopy())
        return;
    userRequestedInstall_ = true;
    setLaterUntil(std::nullopt);
    emit liveUpdateAsked();
}

void UpdateChecker::offerLiveUpdates(bool offered) {
    if (liveUpdatesOffered_ == offered)
        return;
    liveUpdatesOffered_ = offered;
    emit changed();
}

void UpdateChecker::setHandingOver(bool handingOver) {
    if (handingOver_ == handingOver)
        return;
    handingOver_ = handingOver;
    emit changed();
}

void UpdateChecker::showHandoffNotice(HandoffNotice notice) {
    handoffNotice_ = std::move(notice);
    emit changed();
}

} // namespace zorvik
