#pragma once

#include "models/NotificationPermission.h"
#include "models/ObservedValue.h"
#include "models/SessionGroups.h"
#include "models/SessionList.h"
#include "models/SessionWalk.h"
#include "models/StoreUsage.h"
#include "models/WindowState.h"

#include <QMetaObject>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace zorvik {

class AppConfig;
class Scheduler;
class TelemetryEvent;

// The sessions of the window: every session, the user's order of them, the
// groups, the pane layout, the focused session, and the window state they
// share. Views, menus, the control interface and the live handoff read and
// change sessions through it; the parts that act on sessions are made over
// it by the store's assembly (StoreAssembly). Main thread only.
//
// `changed()` is sent after every change of an observed property, and for
// every change inside one of its sessions.
class SessionStore final : public QObject {
    Q_OBJECT
public:
    // `clock` clears the window's toasts when their time is up; unset: the
    // system clock and the event loop's timers.
    explicit SessionStore(AppConfig& config, std::shared_ptr<Scheduler> clock = {}, QObject* parent = nullptr);
    ~SessionStore() override;

    // ---- observed properties ----
    // Every session of the window (quick terminals excluded), in the order
    // they were added.
    const std::vector<std::shared_ptr<Session>>& sessions() const { return list_.sessions(); }
    const std::optional<Layout>& layout() const { return list_.layout(); }
    void setLayout(std::optional<Layout> layout) { list_.setLayout(std::move(layout)); }
    const std::optional<std::string>& focusedSessionID() const { return list_.focusedSessionID(); }
    void setFocusedSessionID(std::optional<std::string> id) { list_.setFocusedSessionID(std::move(id)); }
    NotificationPermission notificationPermission() const { return notificationPermission_; }
    void setNotificationPermission(NotificationPermission p);
    // The user's order of session ids; may name ids without a session and
    // miss sessions: readers tolerate both.
    const std::vector<std::string>& order() const { return list_.order(); }
    void setOrder(std::vector<std::string> order) { list_.setOrder(std::move(order)); }
    // The sessions, their order, layout and focus: the view the parts share.
    SessionList& list() { return list_; }
    const SessionList& list() const { return list_; }
    // The user's groups of sessions and the sidebar's sections: an object
    // of their own; their changes are the store's changes too.
    SessionGroups& groups() { return groups_; }
    const SessionGroups& groups() const { return groups_; }

    // The window's overlays and sheets, quick-terminal flags and toast: an
    // object of their own that the window, its menus and the store share.
    // Its changes are the store's changes too.
    WindowState& window() { return window_; }
    const WindowState& window() const { return window_; }

    // ---- unobserved state ----
    AppConfig& config() const { return config_; }
    // How many session numbers were given out; numbers are never reused.
    std::int64_t sessionCounter() const { return list_.sessionCounter(); }
    void setSessionCounter(std::int64_t n) { list_.setSessionCounter(n); }

    // ---- sessions ----
    // Adds a session at the end of `sessions` and of `order`, and relays its
    // changes to the store's own notice. A session whose id the store
    // already holds is refused (false): ids name sessions everywhere.
    bool appendSession(std::shared_ptr<Session> session) { return list_.append(std::move(session)); }
    // The first session with exactly this id; quick terminals are not found.
    Session* session(std::string_view id) const { return list_.session(id); }

    // ---- derived views ----
    // The user's order: `order` first (unknown ids skipped), then every
    // session missing from it, in the order they were added.
    std::vector<Session*> displaySessions() const { return list_.displaySessions(); }

    // ---- focus ----
    // Shows the session (in the focused session's pane when that one is
    // shown, else alone) and focuses it; its wait counts as seen and the
    // keyboard leaves its quick terminal.
    void focus(const std::string& sessionID) { list_.focus(sessionID); }
    // The first session in display order, shown alone; none without one.
    void focusFirstDisplayed() { list_.focusFirstDisplayed(); }
    // Moving the focus through the sessions and groups from the keyboard.
    SessionWalk& walk() { return walk_; }

    // ---- usage events ----
    // Receives every usage event; unset, they go to the telemetry queue.
    void setEventRecorder(std::function<void(const TelemetryEvent&)> recorder);
    // Records one usage event the way the store's own are recorded (views
    // that act for the store, such as the agent set-up prompt, use it too).
    void recordEvent(const TelemetryEvent& event);
    // Where the parts record theirs.
    UsageRecorder& usage() { return usage_; }

signals:
    void changed();

private:
    AppConfig& config_;
    std::shared_ptr<Scheduler> clock_;
    StoreUsage usage_;
    SessionList list_;
    WindowState window_;
    SessionGroups groups_{list_, config_};
    SessionWalk walk_{list_, groups_, usage_};
    NotificationPermission notificationPermission_ = NotificationPermission::unknown;
};

} // namespace zorvik
