#pragma once

#include <memory>
#include <optional>

namespace zorvik {

class GlobalHotKey;
class SessionStore;

// What follows the settings while the application runs: every session's
// and quick terminal's terminal, the interface's light or dark look, and
// the global hot key that toggles the summon panel. Owned by the store,
// which re-applies it a turn after each change of a setting. Main thread
// only.
class LiveSettings final {
public:
    explicit LiveSettings(SessionStore& store);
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
    // Gives the global hot key up until the next reconcile (a live update
    // hands it to the other process).
    void dropGlobalHotKey();

private:
    SessionStore& store_;
    std::unique_ptr<GlobalHotKey> hotKey_;
    std::optional<bool> lightAppearance_; // the look last set; none before the first
};

} // namespace zorvik
