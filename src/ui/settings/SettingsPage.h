#pragma once

#include "ui/settings/SettingsServices.h"

#include <functional>
#include <vector>

namespace zorvik {

class AppConfig;
class SessionStore;

// What the section builders share while the Settings window is built:
// the settings, the store, the services, and the refreshers that bring
// each control back to what the settings hold. A refresher only reads:
// it shows the value without writing it back, so a value set elsewhere
// (the settings file, the control socket) stays exactly as it was set.
struct SettingsPage {
    AppConfig& config;
    SessionStore& store;
    const SettingsServices& services;
    std::vector<std::function<void()>> refreshers;
    // What each opening of the window reads again (the rollback ledger,
    // the notification service), after the refreshers.
    std::vector<std::function<void()>> onAppear;
    // Applies the current query again (a row's presence changed).
    std::function<void()> requery;

    // Keeps `refresh` and runs it once now.
    void onRefresh(std::function<void()> refresh) {
        refresh();
        refreshers.push_back(std::move(refresh));
    }
    void refreshAll() {
        for (auto& r : refreshers)
            r();
    }
};

} // namespace zorvik
