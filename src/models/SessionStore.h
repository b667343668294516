#pragma once

#include "models/AgentSetupState.h"
#include "models/ConversationResume.h"
#include "models/Housekeeping.h"
#include "models/Layout.h"
#include "models/LiveSettings.h"
#include "models/NotificationPermission.h"
#include "models/ObservedValue.h"
#include "models/PersistedState.h"
#include "models/ProfilesSheet.h"
#include "models/QuickTerminals.h"
#include "models/SavedConversation.h"
#include "models/Session.h"
#include "models/SessionGroups.h"
#include "models/SessionList.h"
#include "models/SessionLifecycle.h"
#include "models/SessionMaker.h"
#include "models/SessionWalk.h"
#include "models/SidebarSection.h"
#include "models/StateFile.h"
#include "models/UnsavedNotice.h"
#include "models/StatusPolicy.h"
#include "models/StoreHandoff.h"
#include "models/StoreServices.h"
#include "models/StoreTerminals.h"
#include "models/StoreUsage.h"
#include "models/WindowState.h"
#include "catalog/AgentKind.h"
#include "catalog/Uuid.h"
#include "telemetry/TelemetryClasses.h"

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
class TelemetryEvent;

// The application's one model object: every session of the window, the
// user's order of them, the groups, the pane layout, the focused session,
// the quick terminals, and the window state they share. Views, menus, the
// control interface and the live handoff read and change sessions only
// through it. It composes its parts, each over the sessions (SessionList)
// and the ports it needs, and wires their notices to each other. Main
// thread only.
//
// `changed()` is sent after every change of an observed property, and for
// every change inside one of its sessions.
class SessionStore final : public QObject {
    Q_OBJECT
public:
    using SavedConversation = zorvik::SavedConversation;
    using Clock = std::chrono::system_clock;

    // What a store made over its neighbours starts.
    enum class Start {
        // Nothing: the model over these neighbours (tests that need a few).
        nothing,
        // The application's store: follows the settings, starts
        // notifications, the status watcher with its 2-second tick and the
        // hot key when the handoff role allows it, saves and ends the
        // sessions at quit, and restores state.json unless launched to
        // receive a live handoff.
        services,
    };

    // The model alone, without neighbours: nothing starts and nothing is
    // restored (views and tests that only need sessions, order and groups).
    explicit SessionStore(AppConfig& config, QObject* parent = nullptr);
    // The neighbours are fixed from here on; see `Start`.
    SessionStore(AppConfig& config, StoreServices services, Start start = Start::services, QObject* parent = nullptr);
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
    // The set-up banner's agents and the set-up prompt; its changes are the
    // store's changes too.
    AgentSetupState& agentSetup() { return agentSetup_; }
    const AgentSetupState& agentSetup() const { return agentSetup_; }
    // Each session's scratch quick terminal: an object of its own.
    QuickTerminals& quickTerminals() { return quickTerminals_; }
    const QuickTerminals& quickTerminals() const { return quickTerminals_; }
    // The terminal with the keyboard, and every terminal at once.
    const StoreTerminals& terminals() const { return terminals_; }

    // ---- the window's small errands ----
    // The profiles sheet's opening, adding and removing.
    ProfilesSheet& profilesSheet() { return profilesSheet_; }
    // Moving the focus through the sessions and groups from the keyboard.
    SessionWalk& walk() { return walk_; }
    // A session's command that resumes its agent's conversation.
    ConversationResume& conversationResume() { return conversationResume_; }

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
    // Makes sessions and quick terminals over the terminal host's terminals.
    const SessionMaker& sessionMaker() const { return maker_; }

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

    // ---- the settings followed live ----
    // Every terminal, the interface's look and the global hot key: an
    // object of its own.
    LiveSettings& liveSettings() { return liveSettings_; }

    // ---- spawning, closing and the quit ----
    // How sessions begin and end: an object of its own.
    SessionLifecycle& lifecycle() { return lifecycle_; }

    // The main window is shown (true when nobody says).
    bool primaryWindowVisible() const;

    // ---- saving ----
    // The sessions kept across launches in state.json: an object of its own.
    StateFile& stateFile() { return stateFile_; }
    const StateFile& stateFile() const { return stateFile_; }

    // ---- live status and the housekeeping tick ----
    // The status watcher and the 2-second tick: an object of its own.
    Housekeeping& housekeeping() { return housekeeping_; }
    // What is done with each status reading: its own object.
    StatusPolicy& statusPolicy() { return statusPolicy_; }
    const StatusPolicy& statusPolicy() const { return statusPolicy_; }

    // Receives every usage event; unset, they go to the telemetry queue.
    void setEventRecorder(std::function<void(const TelemetryEvent&)> recorder);
    // Records one usage event the way the store's own are recorded (views
    // that act for the store, such as the agent set-up prompt, use it too).
    void recordEvent(const TelemetryEvent& event);

    // ---- live update ----
    // The store's side of a live update: an object of its own.
    StoreHandoff& handoff() { return handoff_; }
    const StoreHandoff& handoff() const { return handoff_; }

    // The neighbours this store calls, as given at its making.
    const StoreServices& services() const { return services_; }
    // The agents the services name, or quiet ones when none were given:
    // never watched, no integration, the built-in resume commands.
    Agents& agents() const { return *agentsShared(); }
    // The process's part in a live update (none without one).
    HandoffRole handoffRole() const;

signals:
    void changed();

private:
    template <class T>
    void publish(T& field, T value);
    std::shared_ptr<Agents> agentsShared() const;
    std::function<HandoffRole()> roleSource() { return [this] { return handoffRole(); }; }
    // What the lifecycle and the handoff side work over.
    StoreParts parts();

    AppConfig& config_;
    StoreServices services_;
    StoreUsage usage_;
    SessionList list_;
    SessionMaker maker_{config_, services_.makeTerminal, *services_.scheduler, services_.host};

    WindowState window_{*services_.scheduler, usage_};
    AgentSetupState agentSetup_{config_, window_, *services_.scheduler, [this] { return agentsShared(); }};
    StatusPolicy statusPolicy_;
    NotificationPermission notificationPermission_ = NotificationPermission::unknown;
    SessionGroups groups_{list_, config_};
    UnsavedNotice unsaved_{window_, config_};
    StateFile stateFile_{list_, groups_, window_, config_, agents(), roleSource(), unsaved_, services_.writeStateFile};
    QuickTerminals quickTerminals_{{.sessions = list_,
                                    .windowState = window_,
                                    .maker = maker_,
                                    .wiring = lifecycle_,
                                    .stateFile = stateFile_,
                                    .reports = handoff_,
                                    .window = *services_.window,
                                    .record = usage_,
                                    .role = roleSource()}};
    StoreHandoff handoff_{parts(), lifecycle_, housekeeping_, liveSettings_, *services_.notifications};
    SessionLifecycle lifecycle_{parts(), handoff_, *services_.scheduler, services_.foregroundCommand, usage_};
    LiveSettings liveSettings_{list_, quickTerminals_.all(), config_, *services_.window, services_.makeGlobalHotKey,
                               roleSource()};
    StoreTerminals terminals_{list_, quickTerminals_, window_};
    ProfilesSheet profilesSheet_{list_, window_, config_, *services_.window, usage_};
    SessionWalk walk_{list_, groups_, usage_};
    ConversationResume conversationResume_{list_, agents(), window_, *services_.window, usage_};
    Housekeeping housekeeping_{list_,        quickTerminals_.all(), config_,       agents(),
                               statusPolicy_, agentSetup_,          *services_.summaries, *services_.scheduler,
                               roleSource()};
};

template <class T>
void SessionStore::publish(T& field, T value) {
    if (assignIfChanged(field, std::move(value)))
        emit changed();
}

} // namespace zorvik
