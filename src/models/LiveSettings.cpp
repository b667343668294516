#include "models/LiveSettings.h"

#include "models/SessionStore.h"
#include "catalog/AppConfig.h"
#include "platform/GlobalHotKey.h"

#include <QPointer>

namespace zorvik {

LiveSettings::LiveSettings(SessionStore& store) : store_(store) {}

LiveSettings::~LiveSettings() = default;

void LiveSettings::applySettingsToAll() {
    applyThemeAppearance();
    const AppConfig& config = store_.config();
    for (const auto& s : store_.sessions())
        s->applyLiveSettings(config);
    for (const auto& [owner, quick] : store_.quickTerminals().all())
        quick->applyLiveSettings(config);
}

void LiveSettings::applyThemeAppearance() {
    const bool light = store_.config().theme().bgLuminance() > 0.5;
    if (lightAppearance_ == light)
        return;
    lightAppearance_ = light;
    if (const auto& set = store_.services().window.setLightAppearance)
        set(light);
}

void LiveSettings::reconcileGlobalHotKey() {
    const StoreServices& services = store_.services();
    if (!store_.config().globalSummonEnabled() || !storeServicesRun(store_.handoffRole())) {
        hotKey_.reset();
        return;
    }
    if (hotKey_ || !services.makeGlobalHotKey)
        return;
    QPointer<SessionStore> self(&store_);
    hotKey_ = services.makeGlobalHotKey([self](const HotKeyPress& press) {
        if (self && self->services().window.toggleSummonPanel)
            self->services().window.toggleSummonPanel(press);
    });
}

void LiveSettings::dropGlobalHotKey() { hotKey_.reset(); }

} // namespace zorvik
