#include "models/WindowState.h"

#include "models/StorePorts.h"
#include "telemetry/TelemetryEvent.h"


#include <algorithm>

namespace zorvik {

WindowState::WindowState(Scheduler& scheduler, UsageRecorder& usage, QObject* parent)
    : QObject(parent), scheduler_(scheduler), usage_(usage) {}

namespace {

// The usage event each overlay records when it is set open, in the order of
// the overlays.
const std::array<std::optional<Feature>, WindowState::overlayCount> overlayFeatures{
    Feature::quickSwitcher, Feature::commandPalette, Feature::searchAllSessions, Feature::missionControl};

} // namespace

void WindowState::setOpen(Overlay overlay, bool open) {
    publish(open_[index(overlay)], open);
    if (open && overlayFeatures[index(overlay)])
        usage_.record(TelemetryEvent::FeatureUsed{*overlayFeatures[index(overlay)]});
}

void WindowState::setProfilesSelection(std::optional<Uuid> id) { publish(profilesSelection_, id); }

void WindowState::setQuickTerminalOpenFor(std::set<std::string> owners) {
    publish(quickTerminalOpenFor_, std::move(owners));
}
void WindowState::setQuickTerminalFocused(bool focused) { publish(quickTerminalFocused_, focused); }

void WindowState::setGroupToName(std::optional<std::string> groupID) { publish(groupToName_, std::move(groupID)); }

void WindowState::setToast(std::optional<std::string> text, ToastTone tone) {
    toastClear_.cancel();
    toastWaits_ = false;
    showToast(std::move(text), tone);
}

void WindowState::showToast(std::optional<std::string> text, ToastTone tone) {
    const bool toneChanged = assignIfChanged(toastTone_, text ? tone : ToastTone::done);
    const bool textChanged = assignIfChanged(toast_, std::move(text));
    if (toneChanged || textChanged)
        emit changed();
}

std::chrono::milliseconds WindowState::toastLifetime(std::string_view text) {
    constexpr long long shortest = 2400, perCharacter = 60, longest = 20000;
    constexpr long long wordsRead = 24; // characters read in the shortest time
    // Characters, not bytes: every UTF-8 byte but a continuation starts one.
    const auto characters = static_cast<long long>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
    const long long ms = shortest + std::max(0LL, characters - wordsRead) * perCharacter;
    return std::chrono::milliseconds(std::min(ms, longest));
}

void WindowState::flash(const std::string& text, ToastTone tone) {
    setToast(text, tone);
    toastWaits_ = true;
    if (onScreen_)
        startToastClock();
}

void WindowState::startToastClock() {
    if (!toast_ || !toastWaits_)
        return;
    toastWaits_ = false;
    toastClear_ = scheduler_.after(toastLifetime(*toast_), [this] { showToast(std::nullopt, ToastTone::done); });
}

void WindowState::setOnScreen(bool onScreen) {
    if (onScreen == onScreen_)
        return;
    onScreen_ = onScreen;
    if (onScreen) {
        startToastClock();
    } else if (toast_ && toastClear_.held()) {
        // Gone from the screen mid-read: it is read again, whole, on return.
        toastClear_.cancel();
        toastWaits_ = true;
    }
}

} // namespace zorvik
