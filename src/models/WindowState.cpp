#include "models/WindowState.h"

#include "telemetry/TelemetryClasses.h"

#include <QPointer>
#include <QTimer>

namespace zorvik {

WindowState::WindowState(QObject* parent) : QObject(parent) {}

void WindowState::setOverlay(bool& flag, bool open, std::optional<Feature> feature) {
    publish(flag, open);
    if (open && feature && recordFeature_)
        recordFeature_(*feature);
}

void WindowState::setSwitcherOpen(bool open) { setOverlay(switcherOpen_, open, Feature::quickSwitcher); }
void WindowState::setPaletteOpen(bool open) { setOverlay(paletteOpen_, open, Feature::commandPalette); }
void WindowState::setSearchOpen(bool open) { setOverlay(searchOpen_, open, Feature::searchAllSessions); }
void WindowState::setGridOpen(bool open) { setOverlay(gridOpen_, open, Feature::missionControl); }
void WindowState::setOnboardingOpen(bool open) { setOverlay(onboardingOpen_, open, std::nullopt); }
void WindowState::setRowLayoutIntroOpen(bool open) { setOverlay(rowLayoutIntroOpen_, open, std::nullopt); }
void WindowState::setAcknowledgementsOpen(bool open) { setOverlay(acknowledgementsOpen_, open, std::nullopt); }
void WindowState::setClaudeHooksPromptOpen(bool open) { setOverlay(claudeHooksPromptOpen_, open, std::nullopt); }
void WindowState::setProfilesOpen(bool open) { setOverlay(profilesOpen_, open, std::nullopt); }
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
