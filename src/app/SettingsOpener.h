#pragma once

#include <QPointer>

#include <functional>

class QWidget;

namespace zorvik {

class AppConfig;
class EventSoundPlayer;
class LiveSettings;
class SessionStore;
class SettingsWindow;

// The Settings window: made on first use with what its sections drive (the
// process's updater, the agents' integrations, the row-layout editor, the
// desktop's notification permission), then shown and brought forward each
// time. Main thread; owns the window, which goes with it; the settings,
// the store and the sounds outlive it.
class SettingsOpener {
public:
    // `liveSettings` is the store's: whether the desktop lends the hot key.
    SettingsOpener(AppConfig& config, SessionStore& store, const LiveSettings& liveSettings, EventSoundPlayer& sounds,
                   std::function<void()> refreshNotificationPermission);
    ~SettingsOpener();
    SettingsOpener(const SettingsOpener&) = delete;
    SettingsOpener& operator=(const SettingsOpener&) = delete;

    // Shows the window, made first over the middle of `over` (the main
    // window) when that is visible, else of the primary screen.
    void show(const QWidget* over);

private:
    void make(const QWidget* over);

    AppConfig& config_;
    SessionStore& store_;
    const LiveSettings& liveSettings_;
    EventSoundPlayer& sounds_;
    std::function<void()> refreshNotificationPermission_;
    QPointer<SettingsWindow> window_;
};

} // namespace zorvik
