#include "models/LiveSettings.h"

#include "models/Session.h"
#include "models/SessionList.h"
#include "catalog/AppConfig.h"

namespace zorvik {

LiveSettings::LiveSettings(SessionList& sessions, const QuickTerminalsByOwner& quickTerminals,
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
    if (hotKey_)
        hotKey_->onChange = [this, alive = std::weak_ptr<const int>(lifetime_)] {
            if (!alive.expired())
                noteHotKeyAvailability();
        };
    noteHotKeyAvailability();
}

void LiveSettings::noteHotKeyAvailability() {
    const bool unavailable = !hotKey_ || hotKey_->unavailable();
    if (unavailable == hotKeyUnavailable_)
        return;
    hotKeyUnavailable_ = unavailable;
    sessions_.publishChange();
}

void LiveSettings::dropGlobalHotKey() { hotKey_.reset(); }

} // namespace zorvik
