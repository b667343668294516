#pragma once

#include "models/AgentSetupState.h"
#include "models/HandoffReclaim.h"
#include "models/HandoffStoreRecord.h"
#include "models/Layout.h"
#include "models/NotificationPermission.h"
#include "models/NotificationTarget.h"
#include "models/ObservedValue.h"
#include "models/PersistedState.h"
#include "models/QuickTerminals.h"
#include "models/SavedConversation.h"
#include "models/Session.h"
#include "models/SessionGroups.h"
#include "models/SidebarSection.h"
#include "models/StateFile.h"
#include "models/StatusPolicy.h"
#include "models/StoreServices.h"
#include "models/UnsavedInput.h"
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
class HandoffPane;
class TelemetryEvent;

// The application's one model object: every session of the window, the
// user's order of them, the groups, the pane layout, the focused session,
// the quick terminals, and the window state they share. Views, menus, the
// control interface and the live handoff read and change sessions only
// through it. Main thread only.
//
// `changed()` is sent after every change of an observed property, and for
// every change inside one of its sessions.
class SessionStore final : public QObject, public NotificationTarget {
    Q_OBJECT
public:
    using SavedConversation = zorvik::SavedConversation;
    using Clock = std::chrono::system_clock;

    static constexpr auto tickInterval = std::chrono::milliseconds(2000);

    // The model alone: no services start and nothing is restored (views
    // and tests that only need sessions, order and groups).
    explicit SessionStore(AppConfig& config, QObject* parent = nullptr);
    // The application's store: follows the settings, starts notifications,
    // the status watcher with its 2-second tick and the hot key when the
    // handoff role allows it, saves and ends the sessions at quit, and
    // restores state.json unless launched to receive a live handoff.
    SessionStore(AppConfig& config, StoreServices services, QObject* parent = nullptr);
    ~SessionStore() override;

    // ---- observed properties ----
    // Every session of the window (quick terminals excluded), in the order
    // they were added.
    const std::vector<std::shared_ptr<Session>>& sessions() const { return sessions_; }
    const std::optional<Layout>& layout() const { return layout_; }
    void setLayout(std::optional<Layout> layout);
    const std::optional<std::string>& focusedSessionID() const { return focusedSessionID_; }
    void setFocusedSessionID(std::optional<std::string> id);
    NotificationPermission notificationPermission() const { return notificationPermission_; }
    void setNotificationPermission(NotificationPermission p);
    // The user's order of session ids; may name ids without a session and
    // miss sessions: readers tolerate both.
    const std::vector<std::string>& order() const { return order_; }
    void setOrder(std::vector<std::string> order);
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

    // ---- unobserved state ----
    AppConfig& config() const { return config_; }
    // How many session numbers were given out; numbers are never reused.
    std::int64_t sessionCounter() const { return sessionCounter_; }
    void setSessionCounter(std::int64_t n) { sessionCounter_ = n; }
    bool notificationsConfigured() const { return notificationsConfigured_; }
    void setNotificationsConfigured(bool v) { notificationsConfigured_ = v; }
    // Reopens the main window after it was closed; set by the window.
    std::function<void()> reopenWindow;

    // ---- sessions ----
    // Adds a session at the end of `sessions` and of `order`, and relays its
    // changes to the store's own notice. A session whose id the store
    // already holds is refused (false): ids name sessions everywhere.
    bool appendSession(std::shared_ptr<Session> session);
    // The first session with exactly this id; quick terminals are not found.
    Session* session(std::string_view id) const;

    // ---- derived views ----
    // The user's order: `order` first (unknown ids skipped), then every
    // session missing from it, in the order they were added.
    std::vector<Session*> displaySessions() const;
    std::int64_t workingCount() const;
    std::int64_t stuckCount() const;
    // The running shells of all sessions and quick terminals.
    std::vector<pid_t> shellPids() const;

    // ---- focus and navigation ----
    void focus(const std::string& sessionID) override;
    void focusNextWaiting();
    void walkSessions(int step);
    void walkGroups(int step);

    // ---- the window as a whole ----
    // Every session and quick terminal takes the live settings again.
    void applySettingsToAll();
    void applyThemeAppearance();
    // Holds the global hot key while the setting is on and this process
    // runs the store's services (not while a live update keeps it in the
    // background); drops it otherwise. A press toggles the summon panel.
    void reconcileGlobalHotKey();
    bool hasGlobalHotKey() const { return hotKey_ != nullptr; }
    void toggleMute(const std::string& sessionID);
    void clearFocusedScrollback();
    // The terminal that has the keyboard: the focused session's quick
    // terminal while it has it, else the focused session's own.
    Session* focusedTerminalSession() const;
    SessionTerminal* focusedTerminalView() const;

    // ---- spawning and closing ----
    Session* spawn(const std::optional<Profile>& profile = std::nullopt,
                   const std::optional<std::string>& group = std::nullopt);
    // Numbered, wired and appended; neither placed nor focused.
    Session* makeSession(const std::optional<Profile>& profile);
    void wireSession(Session& session);
    void spawnCommand(const std::string& command);
    // `claudeExited`: the agent's confirmed exit; `skipConfirm`: the control
    // interface or Close All. Neither asks; nor does the close that follows
    // the shell's own exit.
    void close(const std::string& sessionID, bool claudeExited = false, bool skipConfirm = false);
    void closeAll();
    // Sessions whose shell, or whose quick terminal's shell, runs a program
    // of its own (a foreground command), and sessions an agent reports on.
    int sessionsRunningPrograms() const;
    // Before a quit the user asked for: when any session runs a program and
    // running sessions are confirmed on close, asks once, naming how many.
    // True when the quit may go on.
    bool confirmQuit();
    // At quit: ends every running shell and quick terminal and waits for them.
    void terminateAll();
    bool offerPossible(const Session& session) const;
    void refocusTerminal();
    void clearAllScrollback();
    // The command that resumes the session's agent conversation: the agent
    // is the verified one, else the one its status names; none without an
    // agent, a conversation id, or a command the agent accepts.
    std::optional<std::string> resumeCommand(const Session& session) const;
    void copyResumeCommand(const std::string& sessionID);
    // The main window is shown (true when nobody says).
    bool primaryWindowVisible() const;

    // ---- the profiles sheet ----
    // Adds a profile for the focused session's folder, else the default
    // one, named after that folder and made unique; its id.
    Uuid newProfile();
    // Removes the profile; a selection on it moves to the one now in its
    // place.
    void deleteProfile(const Uuid& id);
    // Shows the sheet on the next turn, reopening and raising the window.
    // `creating`: a new profile for the focused session's folder (else the
    // default directory) is made and selected; otherwise the selection is
    // kept when its profile still exists, else the first is selected.
    void openProfiles(bool creating);

    // ---- saving ----
    // The sessions kept across launches in state.json: an object of its own.
    StateFile& stateFile() { return stateFile_; }
    const StateFile& stateFile() const { return stateFile_; }

    // ---- live status and the housekeeping tick ----
    void startWatching();
    void stopWatching();
    bool isWatching() const { return watcher_ != nullptr; }
    // Every 2 s while watching: summaries, stuck marks, the set-up prompt,
    // exit confirmation, transcripts, the background reconcile, the save.
    void tick();
    void refreshSummaries();
    // What is done with each status reading: its own object.
    StatusPolicy& statusPolicy() { return statusPolicy_; }
    const StatusPolicy& statusPolicy() const { return statusPolicy_; }

    // ---- notifications ----
    void activateApplication(const std::string& activationToken) override;
    bool hasSession(const std::string& id) const override;
    bool awaitsPermissionAnswer(const std::string& id) const override;
    void typeIntoSession(const std::string& id, std::string_view bytes) override;

    // At the application's end: save, then end every session.
    void applicationWillTerminate();

    // Receives every usage event; unset, they go to the telemetry queue.
    void setEventRecorder(std::function<void(const TelemetryEvent&)> recorder);
    // Records one usage event the way the store's own are recorded (views
    // that act for the store, such as the agent set-up prompt, use it too).
    void recordEvent(const TelemetryEvent& event);

    // ---- live update (SessionStoreHandoff.cpp) ----
    // The picture of the store and of every session that travels to a new
    // version: sessions in display order, then the quick terminals naming
    // their owners.
    HandoffStoreRecord handoffStoreRecord() const;
    std::vector<HandoffSessionRecord> handoffSessionRecords() const;
    // The panes of every session and quick terminal whose process runs.
    std::map<std::string, HandoffPane*> handoffPanes() const;
    // The session with that id, else the quick terminal with it.
    Session* handoffSession(const std::string& id) const;
    // What a live update now would lose; none when nothing.
    std::optional<UnsavedInput> handoffWouldLose() const;
    // Receiving side: the sessions rebuilt (without shells) from the giving
    // side's picture; their panes by session id.
    std::map<std::string, HandoffPane*> adoptHandedOver(const HandoffStoreRecord& store,
                                                        const std::vector<HandoffSessionRecord>& sessions);
    // Receiving side: a rebuilt session whose terminal never came is dropped.
    void discardHandedOver(const std::string& id);
    // Giving side, when the new version takes over: the status watcher and
    // tick stop, notification answers are detached, the badge is cleared.
    void releaseSingletonsForHandoff();
    // Giving side, after a rollback: the kept terminals reconnected, the
    // sessions opened and closed meanwhile taken in, the newest picture
    // applied, the services restarted. True when every kept terminal found
    // its session. Takes the reclaim's descriptors.
    bool reclaimAfterHandoff(const HandoffReclaim& reclaim);

    StoreServices& services() { return services_; }
    // The process's part in a live update (none without one).
    HandoffRole handoffRole() const;

signals:
    void changed();

private:
    friend class QuickTerminals;
    friend class SessionGroups;
    friend class StateFile;

    template <class T>
    void publish(T& field, T value);
    void recordFeature(Feature feature);
    Clock::time_point now() const;
    std::unique_ptr<Session> newSession(std::string id, std::int64_t number, const std::optional<Profile>& profile,
                                        bool isScratch);
    void relayChanges(Session& session);
    void forgetSessionChanges(const std::string& id);
    int ask(const StoreAlert& alert);
    enum class CloseReason { user, control, claudeExited, shellExited };
    void closeSession(const std::string& sessionID, CloseReason reason);
    // A session rebuilt from a handed-over record, without a shell.
    std::shared_ptr<Session> rebuiltSession(const HandoffSessionRecord& record, bool isScratch);
    // A session closed in the new version during a trial, forgotten here.
    void forgetHandedOver(const std::string& id);
    // Both of the above: `refocus` moves the focus on when it was this one.
    void dropHandedOver(const std::string& id, bool refocus);
    // The first session in display order, shown alone; none without one.
    void focusFirstDisplayed();
    // Tells the live update a session or quick terminal started during its
    // trial, and that one closed.
    void reportHandoffStart(Session& session, const std::optional<std::string>& ownerID);
    void reportHandoffClose(const std::string& id);

    AppConfig& config_;
    StoreServices services_;
    // The agents the services name, or quiet ones when none were given.
    std::shared_ptr<Agents> agentsShared() const;
    Agents& agents() const { return *agentsShared(); }
    std::unique_ptr<StatusFeed> watcher_;
    std::unique_ptr<GlobalHotKey> hotKey_;
    std::unique_ptr<QTimer> summaryTimer_;
    std::optional<bool> lightAppearance_; // the look last set; none before the first
    bool quitHandled_ = false;
    std::function<void(const TelemetryEvent&)> eventRecorder_;

    WindowState window_;
    AgentSetupState agentSetup_{config_, window_, [this] { return agentsShared(); }};
    StatusPolicy statusPolicy_{*this};
    std::vector<std::shared_ptr<Session>> sessions_;
    std::optional<Layout> layout_;
    std::optional<std::string> focusedSessionID_;
    NotificationPermission notificationPermission_ = NotificationPermission::unknown;
    std::vector<std::string> order_;
    SessionGroups groups_{*this};
    StateFile stateFile_{*this};
    std::map<std::string, QMetaObject::Connection> sessionChanges_;
    std::int64_t sessionCounter_ = 0;
    QuickTerminals quickTerminals_{*this};
    bool notificationsConfigured_ = false;
};

template <class T>
void SessionStore::publish(T& field, T value) {
    if (assignIfChanged(field, std::move(value)))
        emit changed();
}

} // namespace zorvik
