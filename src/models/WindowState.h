#pragma once

// <QObject> first: moc cannot read <compare> (under Uuid.h) before it.
#include <QObject>

#include "models/ObservedValue.h"
#include "catalog/Uuid.h"
#include "platform/Scheduler.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace zorvik {

class UsageRecorder;

// What can show over the sessions: the overlays, then the sheets.
enum class Overlay {
    switcher,
    palette,
    search,
    grid,
    onboarding,
    rowLayoutIntro,
    acknowledgements,
    claudeHooksPrompt,
    profiles,
};

// A toast confirms something done, or says what failed (drawn with a
// failure mark instead of a check).
enum class ToastTone { done, failure };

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
    static constexpr std::size_t overlayCount = std::size_t(Overlay::profiles) + 1;

    // How long a toast stays: time to read it. 2.4 s for a few words, 60 ms
    // more for each character beyond 24, at most 20 s.
    static std::chrono::milliseconds toastLifetime(std::string_view text);
    // `scheduler` clears the toast when its time is up; `usage` is told of
    // a feature used each time the switcher, the palette, search or the
    // grid is set open, even when already open. Both outlive this object.
    WindowState(Scheduler& scheduler, UsageRecorder& usage, QObject* parent = nullptr);

    // ---- overlays and sheets ----
    bool isOpen(Overlay overlay) const { return open_[index(overlay)]; }
    void setOpen(Overlay overlay, bool open);
    // The profile the profiles sheet shows; none: nothing selected.
    const std::optional<Uuid>& profilesSelection() const { return profilesSelection_; }
    void setProfilesSelection(std::optional<Uuid> id);

    // ---- quick terminals ----
    // Owners whose quick terminal is shown.
    const std::set<std::string>& quickTerminalOpenFor() const { return quickTerminalOpenFor_; }
    void setQuickTerminalOpenFor(std::set<std::string> owners);
    bool quickTerminalFocused() const { return quickTerminalFocused_; }
    void setQuickTerminalFocused(bool focused);

    // ---- naming a new group ----
    // A group just made from a menu, whose header in the sidebar asks for
    // its name; none once it has asked.
    const std::optional<std::string>& groupToName() const { return groupToName_; }
    void setGroupToName(std::optional<std::string> groupID);

    // ---- the toast ----
    const std::optional<std::string>& toast() const { return toast_; }
    // Whether the toast says something was done or something failed.
    ToastTone toastTone() const { return toastTone_; }
    // Shows the text until it is replaced or cleared (none).
    void setToast(std::optional<std::string> text, ToastTone tone = ToastTone::done);
    // Shows the text for its time to read (toastLifetime), counted from
    // when the window is on screen; a newer text is never cut short by an
    // older one's timer.
    void flash(const std::string& text, ToastTone tone = ToastTone::done);
    // Whether the main window is on screen. While it is not, a flashed
    // toast waits with its time to read untouched, so a toast flashed
    // during a slow start, or while the window is hidden, is still read.
    // A window-less store counts as on screen.
    void setOnScreen(bool onScreen);

signals:
    void changed();

private:
    template <class T>
    void publish(T& field, T value);
    static constexpr std::size_t index(Overlay overlay) { return std::size_t(overlay); }

    Scheduler& scheduler_;
    UsageRecorder& usage_;
    std::array<bool, overlayCount> open_{};
    std::optional<Uuid> profilesSelection_;
    std::set<std::string> quickTerminalOpenFor_;
    bool quickTerminalFocused_ = false;
    std::optional<std::string> toast_;
    ToastTone toastTone_ = ToastTone::done;
    std::optional<std::string> groupToName_;
    // The clearing of the toast shown now; a newer toast drops the older's.
    Scheduler::Ticket toastClear_;
    bool onScreen_ = true;
    // A flashed toast whose clearing waits for the window to be on screen.
    bool toastWaits_ = false;
    void startToastClock();
    // Publishes the toast without touching its clock.
    void showToast(std::optional<std::string> text, ToastTone tone);
};

template <class T>
void WindowState::publish(T& field, T value) {
    if (assignIfChanged(field, std::move(value)))
        emit changed();
}

} // namespace zorvik
