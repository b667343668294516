#include "models/WindowState.h"

#include "telemetry/TelemetryClasses.h"

#include <QPointer>
#include <QTimer>

namespace zorvik {

WindowState::WindowState(QObject* parent) : QObject(parent) {}

namespace {

// The usage event each overlay records when it is set open, in the order of
// the overlays.
const std::array<std::optional<Feature>, WindowState::overlayCount> usage{
    Feature::quickSwitcher, Feature::commandPalette, Feature::searchAllSessions, Feature::missionControl};

} // namespace

void WindowState::setOpen(Overlay overlay, bool open) {
    publish(open_[index(overlay)], open);
    if (open && recordFeature_ && usage[index(overlay)])
        recordFeature_(*usage[index(overlay)]);
}

void WindowState::setProfilesSelection(std::optional<Uuid> id) { publish(profilesSelection_, id); }

void WindowState::setQuickTerminalOpenFor(std::set<std::string> owners) {
    publish(quickTerminalOpenFor_, std::move(owners));
}
void WindowState::setQuickTerminalFocused(bool focused) { publish(quickTerminalFocused_, focused); }

void WindowState::setToast(std::optional<std::string> text) { publish(toast_, std::move(text)); }

void WindowState::flash(const std::string& text) {
    setToast(text);
    const std::uint64_t generation = ++toastGeneration_;
    auto clear = [self = QPointer<WindowState>(this), generation] {
        if (self && generation == self->toastGeneration_)
            self->setToast(std::nullopt);
    };
    if (later_)
        later_(toastLifetime, std::move(clear));
    else
        QTimer::singleShot(toastLifetime, this, std::move(clear));
}

} // namespace zorvik
