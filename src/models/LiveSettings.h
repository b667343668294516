#pragma once

#include "catalog/HandoffRole.h"
#include "models/StorePorts.h"
#include "platform/GlobalHotKey.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace zorvik {

class AppConfig;
class Session;
class SessionList;

// What follows the settings while the application runs: every session's
// and quick terminal's terminal, the interface's light or dark look, and
// the global hot key that toggles the summon panel. Owned by the store,
// which re-applies it a turn after each change of a setting. Main thread
// only.
class LiveSettings final {
public:
    using QuickTerminalsByOwner = std::map<std::string, std::shared_ptr<Session>>;
    using HotKeyMaker = std::function<std::unique_ptr<GlobalHotKey>(GlobalHotKey::OnFire onFire)>;

    // Every reference outlives this. `makeHotKey` unset, or making none: no
    // hot key. `role` is the process's part in a live update.
    LiveSettings(SessionList& sessions, const QuickTerminalsByOwner& quickTerminals, const AppConfig& config,
                 const StoreWindowPort& window, HotKeyMaker makeHotKey, std::function<HandoffRole()> role);
    ~LiveSettings();
    LiveSettings(const LiveSettings&) = delete;
    LiveSettings& operator=(const LiveSettings&) = delete;

    // Every session and quick terminal takes the live settings again.
    void applySettingsToAll();
    void applyThemeAppearance();
    // Holds the global hot key while the setting is on and this process
    // runs the store's services (not while a live update keeps it in the
    // background); drops it otherwise. A press toggles the summon panel.
    void reconcileGlobalHotKey();
    bool hasGlobalHotKey() const { return hotKey_ != nullptr; }
    // The desktop lends this program no global shortcut: there was no way
    // to ask for one, or the desktop answered it has none. Known once the
    // key has been asked for; the session list publishes a change when it
    // becomes known.
    bool globalHotKeyUnavailable() const { return hotKeyUnavailable_; }
    // Gives the global hot key up until the next reconcile (a live update
    // hands it to the other process).
    void dropGlobalHotKey();

private:
    void noteHotKeyAvailability();

    SessionList& sessions_;
    const QuickTerminalsByOwner& quickTerminals_;
    const AppConfig& config_;
    const StoreWindowPort& window_;
    HotKeyMaker makeHotKey_;
    std::function<HandoffRole()> role_;
    std::unique_ptr<GlobalHotKey> hotKey_;
    // Ends with this object: a press held past it finds it expired.
    std::shared_ptr<const int> lifetime_ = std::make_shared<const int>(0);
    bool hotKeyUnavailable_ = false;
    std::optional<bool> lightAppearance_; // the look last set; none before the first
};

} // namespace zorvik
