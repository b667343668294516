#include "models/LiveSettings.h"

#include "models/SessionList.h"
#include "catalog/AppConfig.h"

namespace zorvik {

LiveSettings::LiveSettings(const SessionList& sessions, const QuickTerminalsByOwner& quickTerminals,
                           const AppConfig& config, const StoreWindowPort& window, HotKeyMaker makeHotKey,
                           std::function<HandoffRole()> role)
    : sessions_(sessions), quickTerminals_(quickTerminals), config_(config), window_(window),
      makeHotKey_(std::move(makeHotKey)), role_(std::move(role)) {}

LiveSettings::~LiveSettings() = default;

void LiveSettings::applySettingsToAll() {
    applyThemeAppearance();
    for (const auto& s : sessions_.sessions())
        s->applyLiveSettings(config_);
    for (const auto& [owner, quick] : quickTerminals_)
        quick->applyLiveSettings(config_);
}

void LiveSettings::applyThemeAppearance() {
    const bool light = config_.theme().bgLuminance() > 0.5;
    if (lightAppearance_ == light)
        return;
    lightAppearance_ = light;
    window_.setLightAppearance(light);
}

void LiveSettings::reconcileGlobalHotKey() {
    if (!config_.globalSummonEnabled() || !storeServicesRun(role_())) {
        hotKey_.reset();
        return;
    }
    if (hotKey_ || !makeHotKey_)
        return;
    // A press that arrives once this object has gone does nothing.
    hotKey_ = makeHotKey_([this, alive = std::weak_ptr<const int>(lifetime_)](const HotKeyPress& press) {
        if (!alive.expired())
            window_.toggleSummonPanel(press);
    });
}

void LiveSettings::dropGlobalHotKey() { hotKey_.reset(); }

} // namespace zorvik
