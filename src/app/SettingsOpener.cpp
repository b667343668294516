#include "app/SettingsOpener.h"

#include "app/LegalLinks.h"
#include "models/LiveSettings.h"
#include "models/SessionStore.h"
#include "telemetry/TelemetryEvent.h"
#include "ui/kit/ScreenFit.h"
#include "ui/rowlayout/RowLayoutEditor.h"
#include "ui/settings/SettingsSections.h"
#include "ui/settings/SettingsWindow.h"
#include "ui/update/UpdateCheckRows.h"
#include "update/UpdateChecker.h"

#include <QGuiApplication>
#include <QScreen>

namespace zorvik {

SettingsOpener::SettingsOpener(AppConfig& config, SessionStore& store, const LiveSettings& liveSettings,
                               EventSoundPlayer& sounds, std::function<void()> refreshNotificationPermission)
    : config_(config), store_(store), liveSettings_(liveSettings), sounds_(sounds),
      refreshNotificationPermission_(std::move(refreshNotificationPermission)) {}

SettingsOpener::~SettingsOpener() { delete window_; }

void SettingsOpener::show(const QWidget* over) {
    if (!window_)
        make(over);
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void SettingsOpener::make(const QWidget* over) {
    SettingsServices services;
    services.refreshNotificationPermission = refreshNotificationPermission_;
    services.globalHotKeyUnavailable = [this] { return liveSettings_.globalHotKeyUnavailable(); };
    // The Updates section reads and drives the process's updater.
    services.updates.eligibility = [] { return Updater::current().eligibility(); };
    services.updates.checkerRows = [this](QWidget* parent) -> QWidget* {
        return new UpdateCheckRows(
            Updater::current(), [this] { store_.recordEvent(TelemetryEvent::FeatureUsed{Feature::checkedForUpdates}); },
            parent);
    };
    services.updates.allowAgain = [](const std::string& version) { Updater::current().allowAgain(version); };
    services.updates.updatesFolder = [] { return Updater::current().updatesFolder(); };
    services.privacyPolicyUrl = LegalLinks::privacyPolicy();
    services.termsOfUseUrl = LegalLinks::termsOfUse();
    services.agentSections = [](SettingsPage& page) { return SettingsSections::agentIntegrations(page, {}); };
    services.rowLayoutEditor = [this]() -> QWidget* { return new RowLayoutEditor(config_, store_); };
    window_ = new SettingsWindow(config_, store_, SettingsWindow::withDesktopDefaults(std::move(services), sounds_));
    window_->setAttribute(Qt::WA_QuitOnClose, false);
    // First shown over the middle of the main window (of the screen when
    // the window is closed), no larger than the screen and wholly on it:
    // the form scrolls in a shorter window.
    const bool onWindow = over && over->isVisible();
    if (const QScreen* screen = onWindow ? over->screen() : QGuiApplication::primaryScreen()) {
        const QRect available = screen->availableGeometry();
        QRect frame(QPoint(), window_->size());
        frame.moveCenter(onWindow ? over->frameGeometry().center() : available.center());
        window_->move(frame.topLeft());
        ScreenFit::fitInto(*window_, available);
    }
}

} // namespace zorvik
