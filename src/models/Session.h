#pragma once

#include "models/HandoffSessionRecord.h"
#include "models/HostIdentity.h"
#include "models/ObservedValue.h"
#include "models/SavedConversation.h"
#include "models/SessionAgent.h"
#include "terminal/SessionTerminal.h"
#include "catalog/AgentKind.h"
#include "catalog/Profile.h"
#include "catalog/StatusSnapshot.h"
#include "catalog/Theme.h"
#include "terminal/TerminalEvents.h"

#include <QObject>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik {

class AppConfig;
struct ConversationEntry;

// One terminal session: its identity, what the interface shows of it, the
// bookkeeping about its agent, and the terminal it owns. The store creates,
// owns and orders sessions. Main thread only.
//
// `changed()` is sent after every change of an observed value (title,
// directory, running flag, branch, mute, group, colour, custom title, and
// the agent's status, summary, waiting probe and stuck mark); the other
// members change silently.
class Session final : public QObject, public TerminalEvents {
    Q_OBJECT
public:
    using Clock = std::chrono::system_clock;
    using Time = Clock::time_point;

    // `adopting`: rebuilt around a terminal handed over by a previous
    // version, so it never starts a shell of its own. `host` is who and
    // where this machine is, to judge reported folders and titles by (none:
    // a file URL naming a host is refused, and only the shell's name is
    // taken for no title).
    Session(std::string id, std::int64_t number, const std::optional<Profile>& profile, const AppConfig& config,
            bool isScratch, Time createdAt, bool adopting, const SessionTerminalFactory& makeTerminal,
            HostIdentity host = {}, QObject* parent = nullptr);
    ~Session() override;

    // ---- identity ----
    const std::string& id() const { return id_; }
    const std::optional<std::string>& profileName() const { return profileName_; }
    bool isScratch() const { return isScratch_; }
    Time createdAt() const { return createdAt_; }
    std::int64_t number() const { return number_; }

    // ---- observed ----
    const std::string& title() const { return title_; }
    const std::string& cwd() const { return cwd_; }
    bool isRunning() const { return isRunning_; }
    const std::optional<std::string>& shellBranch() const { return shellBranch_; }
    void setShellBranch(std::optional<std::string> branch);
    bool muted() const { return muted_; }
    void setMuted(bool muted);
    // The agent the session was started to run that the login shell does
    // not find: its row says it is not installed until that agent reports
    // (a status of its own, or the shell running it), which clears it.
    const std::optional<AgentKind>& missingAgent() const { return missingAgent_; }
    void setMissingAgent(std::optional<AgentKind> agent);
    const std::optional<std::string>& groupID() const { return groupID_; }
    void setGroupID(std::optional<std::string> groupID);
    const std::optional<std::string>& color() const { return color_; }
    void setColor(std::optional<std::string> color);
    const std::optional<std::string>& customTitle() const { return customTitle_; }
    const std::optional<Time>& customTitleAt() const { return customTitleAt_; }

    // ---- the agent ----
    // Its status, summary, waiting probe, stuck mark and record: an object
    // of its own, whose observed changes are the session's.
    SessionAgent& agent() { return agent_; }
    const SessionAgent& agent() const { return agent_; }

    // ---- the terminal ----
    const std::string& shell() const { return shell_; }
    const std::optional<std::string>& command() const { return command_; }
    const Theme& theme() const { return theme_; }

    SessionTerminal& terminal() { return *terminal_; }
    const SessionTerminal& terminal() const { return *terminal_; }
    // The scrollback and cursor the terminal was made with.
    const SessionTerminalOptions& terminalOptions() const { return terminalOptions_; }

    // Called when the child exits by itself; the store clears it before it
    // closes a session itself.
    std::function<void(Session&)> onTerminated;
    // Called right after the shell has been started.
    std::function<void(Session&)> onStarted;
    // Called each time the session's terminal takes the keyboard focus.
    std::function<void()> onFocused;
    // Shows the user a short sentence from the terminal saying what failed.
    std::function<void(const std::string&)> onNotice;

    // ---- derived ----
    std::string displayTitle() const;
    std::string zorvikName() const;

    // ---- operations ----
    void applyLiveSettings(const AppConfig& config);
    void setCustomName(const std::optional<std::string>& name);
    void updateReportedCwd(const std::optional<std::string>& directory);
    // Reads the folder the shell is in now (its /proc entry) and takes it
    // as the session's folder, so that a `cd` typed a moment ago counts
    // before any prompt or status report has told of it. Then cwd().
    const std::string& readCurrentDirectory();
    // Types a `cd` into the shell; nothing for an untrusted directory, the
    // current one, or one whose name holds control characters.
    void changeDirectory(const std::string& path);
    HandoffSessionRecord handoffRecord(const std::optional<std::string>& ownerID, bool notified) const;
    void applyHandoff(const HandoffSessionRecord& record);
    // A session rebuilt for a handed-over terminal that never came, and that
    // had no shell in the version before either: it starts its own shell
    // when its view settles in a window, as a restored session does (at
    // once when the view already reported ready).
    void awaitFirstStart();
    // Takes a running terminal handed back by the other version for a
    // session that has no shell here: from now on its ready report starts
    // nothing. False (and nothing changed) when a shell already runs here or
    // there is no terminal view to take it; the descriptor stays the
    // caller's then. `redraw`: the program is asked to draw its screen
    // again (not when the screen it drew was put back as it was).
    bool adoptTerminal(int fd, pid_t pid, bool redraw = true);
    // While held, the view's ready report starts no shell (its sessions are
    // being handed to another version); released, a session whose view
    // reported ready meanwhile and that has no terminal yet starts its shell.
    void holdFirstStart(bool held);
    // Ends the child (see SessionTerminal::terminate); no exit report.
    void terminate();
    // A promoted quick terminal: an ordinary session with this number from
    // now on (its shell keeps the scratch environment it started with).
    void promote(std::int64_t number);

    // The agent conversation's last entries, read on a worker thread and
    // delivered on the main thread (not at all once the session is gone).
    void conversationPreview(int maxEntries,
                             std::function<void(std::optional<std::vector<ConversationEntry>>)> done) const;
    // The last `n` non-blank lines of the screen.
    std::string lastLines(int n) const;

signals:
    void changed();

private:
    // A change of the agent: one that shows the missing agent is there
    // clears the mark.
    void agentChanged();

    // ---- terminal events ----
    // The session's terminal reports through these (as `TerminalEvents`);
    // nothing else calls them.

    // The title, trimmed; a blank one is ignored.
    void titleChanged(std::string_view title) override;
    // A path or a file URL of this host; anything else is ignored.
    void workingDirectoryChanged(std::string_view directory) override;
    // Typed answers to an agent's prompt are noted.
    void sendToChild(std::string_view bytes, const vt::KeyEvent* pressed) override;
    // Starts the shell, unless the session adopted a running terminal.
    void ready() override;
    void focused() override;
    void notice(const std::string& text) override;
    void childExited() override;
    // The shell never ran: the session is not running, so it closes without
    // a question; the terminal keeps the line saying why for the user.
    void childFailedToStart(const std::string& reason) override;
    // An agent reports status, or waits in the foreground.
    bool isAgentActive() const override;
    std::optional<std::string> currentDirectory() const override;

    void start(const std::string& shell, const std::string& cwd, const std::optional<std::string>& command);
    template <class T>
    void publish(T& field, T value);

    std::string id_;
    std::optional<std::string> profileName_;
    bool isScratch_ = false;
    // Rebuilt around a running terminal: its ready report starts nothing.
    bool adopting_ = false;
    // The view reported that it is shown in a window (it does so once).
    bool readyReported_ = false;
    bool startHeld_ = false;
    // A ready report came while held: the shell starts once released.
    bool startDeferred_ = false;
    Time createdAt_;
    std::string title_;
    std::string cwd_;
    bool isRunning_ = true;
    std::optional<std::string> shellBranch_;
    bool muted_ = false;
    std::optional<AgentKind> missingAgent_;
    std::optional<std::string> groupID_;
    std::optional<std::string> color_;
    std::int64_t number_ = 0;
    std::optional<std::string> customTitle_;
    std::optional<Time> customTitleAt_;
    SessionTerminalOptions terminalOptions_;
    std::unique_ptr<SessionTerminal> terminal_;
    std::string shell_;
    std::optional<std::string> command_;
    Theme theme_;
    HostIdentity host_;
    SessionAgent agent_{[this] { agentChanged(); }};
};

template <class T>
void Session::publish(T& field, T value) {
    if (assignIfChanged(field, std::move(value)))
        emit changed();
}

} // namespace zorvik
