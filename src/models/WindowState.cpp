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

void WindowState::setToast(std::optional<std::string> text) { publish(toast_, std::move(text)); }

std::chrono::milliseconds WindowState::toastLifetime(std::string_view text) {
    constexpr long long shortest = 2400, perCharacter = 60, longest = 10000;
    constexpr long long wordsRead = 24; // characters read in the shortest time
    // Characters, not bytes: every UTF-8 byte but a continuation starts one.
    const auto characters = static_cast<long long>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
    const long long ms = shortest + std::max(0LL, characters - wordsRead) * perCharacter;
    return std::chrono::milliseconds(std::min(ms, longest));
}

void WindowState::flash(const std::string& text) {
    setToast(text);
    toastClear_ = scheduler_.after(toastLifetime(text), [this] { setToast(std::nullopt); });
}

} // namespace zorvik
