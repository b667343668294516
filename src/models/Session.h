#pragma once

#include "models/HandoffSessionRecord.h"
#include "models/HostIdentity.h"
#include "models/ObservedValue.h"
#include "models/SavedConversation.h"
#include "models/SessionTerminal.h"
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
// directory, running flag, status, summary, waiting probe, branch, mute,
// stuck, group, colour, custom title); the other members change silently.
class Session final : public QObject, public TerminalEvents {
    Q_OBJECT
public:
    using Clock = std::chrono::system_clock;
    using Time = Clock::time_point;
    using Environment = std::map<std::string, std::string>;

    // An agent-exit report that still awaits confirmation.
    struct ExitPending {
        std::string reason;
        Time at;
        bool operator==(const ExitPending&) const = default;
    };

    // `adopting`: rebuilt around a terminal handed over by a previous
    // version, so it never starts a shell of its own.
    Session(std::string id, std::int64_t number, const std::optional<Profile>& profile, const AppConfig& config,
            bool isScratch, Time createdAt, bool adopting, const SessionTerminalFactory& makeTerminal,
            QObject* parent = nullptr);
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
    const StatusSnapshot& status() const { return status_; }
    // Assigns the agent's status and runs the status bookkeeping.
    void setStatus(StatusSnapshot status);
    const std::optional<std::string>& aiSummary() const { return aiSummary_; }
    void setAiSummary(std::optional<std::string> summary);
    bool agentWaiting() const { return agentWaiting_; }
    // Also stamps agentWaitingSince when it becomes true, clears it when false.
    void setAgentWaiting(bool waiting);
    const std::optional<AgentKind>& waitingAgent() const { return waitingAgent_; }
    void setWaitingAgent(std::optional<AgentKind> agent);
    const std::optional<std::string>& shellBranch() const { return shellBranch_; }
    void setShellBranch(std::optional<std::string> branch);
    bool muted() const { return muted_; }
    void setMuted(bool muted);
    bool stuck() const { return stuck_; }
    void setStuck(bool stuck);
    const std::optional<std::string>& groupID() const { return groupID_; }
    void setGroupID(std::optional<std::string> groupID);
    const std::optional<std::string>& color() const { return color_; }
    void setColor(std::optional<std::string> color);
    const std::optional<std::string>& customTitle() const { return customTitle_; }

    // ---- bookkeeping ----
    bool everReported() const { return everReported_; }
    void setEverReported(bool v) { everReported_ = v; }
    const std::optional<SavedConversation>& lastConversation() const { return lastConversation_; }
    void setLastConversation(std::optional<SavedConversation> c) { lastConversation_ = std::move(c); }
    const std::optional<AgentKind>& verifiedAgent() const { return verifiedAgent_; }
    void setVerifiedAgent(std::optional<AgentKind> a) { verifiedAgent_ = a; }
    const std::optional<Time>& agentWaitingSince() const { return agentWaitingSince_; }
    const std::optional<ExitPending>& claudeExitPending() const { return claudeExitPending_; }
    void setClaudeExitPending(std::optional<ExitPending> p) { claudeExitPending_ = std::move(p); }
    const std::optional<Time>& claudeExitedAt() const { return claudeExitedAt_; }
    void setClaudeExitedAt(std::optional<Time> t) { claudeExitedAt_ = t; }
    const std::optional<Time>& customTitleAt() const { return customTitleAt_; }
    Time promptAnsweredAt() const { return promptAnsweredAt_; }
    void setPromptAnsweredAt(Time t) { promptAnsweredAt_ = t; }
    // When the shell was last found back at its prompt (the epoch: never):
    // a status record written before then belongs to an agent that has
    // ended.
    Time agentEndedAt() const { return agentEndedAt_; }
    void setAgentEndedAt(Time t) { agentEndedAt_ = t; }
    // Where the last answer left the agent: `working`, or `idle` when it
    // dismissed a Claude Code dialog, which ends the agent's turn.
    SessionState promptAnswerState() const { return promptAnswerState_; }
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
    // Shows a short sentence from the terminal to the user.
    std::function<void(const std::string&)> onNotice;

    // ---- derived ----
    std::string displayTitle() const;
    std::string zorvikName() const;
    std::optional<std::string> statusDetail() const;
    std::optional<std::string> conversationID() const;
    bool isAgentSession() const;

    // ---- operations ----
    void applyLiveSettings(const AppConfig& config);
    void setCustomName(const std::optional<std::string>& name);
    void updateReportedCwd(const std::optional<std::string>& directory);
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
    // caller's then.
    bool adoptTerminal(int fd, pid_t pid);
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

    // ---- shared rules ----
    static bool isMeaningfulTitle(std::string_view title, std::string_view shell,
                                  const HostIdentity& host = HostIdentity::current());
    // An absolute path, or a file URL on this machine, standardised and
    // naming an existing directory; anything else gives none.
    static std::optional<std::string> trustedDirectory(std::string_view text,
                                                       const HostIdentity& host = HostIdentity::current());
    // A lone Return, line feed, Escape or digit 1-9.
    static bool resolvesPrompt(std::string_view bytes);
    // The answer a pressed key gives a prompt, however the terminal encodes
    // it: Return and Escape without modifiers as CR and ESC, a key whose text
    // is a digit 1-9 as that digit; none for any other key.
    static std::optional<char> keyAnswer(const vt::KeyEvent& key);
    static std::optional<std::string> utf8LocaleIfUnset(const Environment& env);
    static std::string preferredUTF8Locale();

    // ---- terminal events ----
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

signals:
    void changed();

private:
    void start(const std::string& shell, const std::string& cwd, const std::optional<std::string>& command);
    void noteTerminalInput(std::string_view bytes, const vt::KeyEvent* pressed);
    void answerPrompt(char answer);
    void statusDidChange();
    static bool isLocalHost(const std::optional<std::string>& host, const HostIdentity& identity);
    template <class T>
    void publish(T& field, T value);

    std::string id_;
    std::optional<std::string> profileName_;
    bool isScratch_ = false;
    // Rebuilt around a running terminal: its ready report starts nothing.
    bool adopting_ = false;
    // The view reported that it settled in a window (it does so once).
    bool readyReported_ = false;
    Time createdAt_;
    std::string title_;
    std::string cwd_;
    bool isRunning_ = true;
    StatusSnapshot status_;
    bool everReported_ = false;
    std::optional<SavedConversation> lastConversation_;
    std::optional<AgentKind> verifiedAgent_;
    std::optional<std::string> aiSummary_;
    bool agentWaiting_ = false;
    std::optional<AgentKind> waitingAgent_;
    std::optional<Time> agentWaitingSince_;
    std::optional<ExitPending> claudeExitPending_;
    std::optional<Time> claudeExitedAt_;
    std::optional<std::string> shellBranch_;
    bool muted_ = false;
    bool stuck_ = false;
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
    Time promptAnsweredAt_{};
    Time agentEndedAt_{};
    // The record time of the prompt on show, from when its state began.
    Time promptOpenedAt_{};
    SessionState promptAnswerState_ = SessionState::working;
};

template <class T>
void Session::publish(T& field, T value) {
    if (assignIfChanged(field, std::move(value)))
        emit changed();
}

} // namespace zorvik
