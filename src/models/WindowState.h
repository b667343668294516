#pragma once

// <QObject> first: moc cannot read <compare> (under Uuid.h) before it.
#include <QObject>

#include "catalog/Uuid.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>

namespace zorvik {

enum class Feature;

// What the main window shows over its sessions: the overlays and sheets,
// the toast, which sessions' quick terminals are open and whether one has
// the keyboard, and the profile the profiles sheet has selected. Views and
// menus read and set it; the store changes it for its own operations (a
// quick terminal toggled, a text flashed, the set-up prompt raised). It
// holds no session. Main thread only.
//
// `changed()` is sent after every change of a value.
class WindowState final : public QObject {
    Q_OBJECT
public:
    static constexpr auto toastLifetime = std::chrono::milliseconds(2400);
    // Runs `fn` once on the main thread after `delay`.
    using Later = std::function<void(std::chrono::milliseconds delay, std::function<void()> fn)>;

    explicit WindowState(QObject* parent = nullptr);

    // Receives a usage event when the switcher, the palette, search or the
    // grid opens: each time, even when already open. Unset: none recorded.
    void setFeatureRecorder(std::function<void(Feature)> record) { recordFeature_ = std::move(record); }
    // How the toast's clearing is scheduled. Unset: a single-shot Qt timer.
    void setLater(Later later) { later_ = std::move(later); }

    // ---- overlays and sheets ----
    bool switcherOpen() const { return switcherOpen_; }
    void setSwitcherOpen(bool open);
    bool paletteOpen() const { return paletteOpen_; }
    void setPaletteOpen(bool open);
    bool searchOpen() const { return searchOpen_; }
    void setSearchOpen(bool open);
    bool gridOpen() const { return gridOpen_; }
    void setGridOpen(bool open);
    bool onboardingOpen() const { return onboardingOpen_; }
    void setOnboardingOpen(bool open);
    bool rowLayoutIntroOpen() const { return rowLayoutIntroOpen_; }
    void setRowLayoutIntroOpen(bool open);
    bool acknowledgementsOpen() const { return acknowledgementsOpen_; }
    void setAcknowledgementsOpen(bool open);
    bool claudeHooksPromptOpen() const { return claudeHooksPromptOpen_; }
    void setClaudeHooksPromptOpen(bool open);
    bool profilesOpen() const { return profilesOpen_; }
    void setProfilesOpen(bool open);
    // The profile the profiles sheet shows; none: nothing selected.
    const std::optional<Uuid>& profilesSelection() const { return profilesSelection_; }
    void setProfilesSelection(std::optional<Uuid> id);

    // ---- quick terminals ----
    // Owners whose quick terminal is shown.
    const std::set<std::string>& quickTerminalOpenFor() const { return quickTerminalOpenFor_; }
    void setQuickTerminalOpenFor(std::set<std::string> owners);
    bool quickTerminalFocused() const { return quickTerminalFocused_; }
    void setQuickTerminalFocused(bool focused);

    // ---- the toast ----
    const std::optional<std::string>& toast() const { return toast_; }
    void setToast(std::optional<std::string> text);
    // Shows the text for 2.4 s from this call; a newer text is never cut
    // short by an older one's timer.
    void flash(const std::string& text);

signals:
    void changed();

private:
    template <class T>
    void publish(T& field, T value);
    void setOverlay(bool& flag, bool open, std::optional<Feature> feature);

    std::function<void(Feature)> recordFeature_;
    Later later_;
    bool switcherOpen_ = false;
    bool paletteOpen_ = false;
    bool searchOpen_ = false;
    bool gridOpen_ = false;
    bool onboardingOpen_ = false;
    bool rowLayoutIntroOpen_ = false;
    bool acknowledgementsOpen_ = false;
    bool claudeHooksPromptOpen_ = false;
    bool profilesOpen_ = false;
    std::optional<Uuid> profilesSelection_;
    std::set<std::string> quickTerminalOpenFor_;
    bool quickTerminalFocused_ = false;
    std::optional<std::string> toast_;
    std::uint64_t toastGeneration_ = 0;
};

template <class T>
void WindowState::publish(T& field, T value) {
    if (field == value)
        return;
    field = std::move(value);
    emit changed();
}

} // namespace zorvik
