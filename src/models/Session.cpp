/*
 * Turns the reports of one terminal into observed session state, and passes what concerns the
 * agent to agent_. Observed fields are mostly written through publish, which emits changed() only
 * when the value differs. The shell is not started on construction: it waits for the terminal's
 * ready report, and adopting_, startHeld_ and startDeferred_ decide whether that report starts it,
 * postpones it or does nothing. For a handoff, handoffRecord copies the state out and applyHandoff
 * merges it into a rebuilt session.
 */
#include "models/Session.h"

#include "models/SessionDirectory.h"
#include "models/SessionTitleText.h"
#include "text/Text.h"
#include "catalog/AppConfig.h"
#include "catalog/AppVariant.h"
#include "terminal/MovableTerminal.h"
#include "terminal/PtyProcess.h"

#include <QPointer>
#include <QString>

#include <algorithm>
#include <utility>
#include <filesystem>

namespace zorvik {

namespace {

// Every name and title a session keeps or shows: capped, without controls
// or bidi overrides, trimmed.
std::string trimmed(std::string_view s) { return sessionTitleText(s); }

// Makes blank text the same as no text, so callers need a single test for both.
std::optional<std::string> nonEmptyTrimmed(const std::optional<std::string>& s) {
    if (!s)
        return std::nullopt;
    std::string t = trimmed(*s);
    if (t.empty())
        return std::nullopt;
    return t;
}
} // namespace

Session::Session(std::string id, std::int64_t number, const std::optional<Profile>& profile,
                 const AppConfig& config, bool isScratch, Time createdAt, bool adopting,
                 const SessionTerminalFactory& makeTerminal, HostIdentity host, QObject* parent)
    : QObject(parent), id_(std::move(id)), isScratch_(isScratch), createdAt_(createdAt), number_(number),
      shell_(config.defaultShell()), theme_(config.theme()), host_(std::move(host)) {
    if (profile) {
        profileName_ = profile->name;
        command_ = profile->command;
    }

    std::string start = profile ? profile->cwd : config.defaultDirectory();
    // The tilde is expanded before the folder is judged; one that is refused gives way to the home
    // directory.
    cwd_ = trustedDirectory(AppVariants::expandTilde(start), host_).value_or(AppVariants::homeDirectory().string());

    // A scratch shell is throwaway, so its history stays short; an ordinary
    // one keeps at least a screenful or two whatever the setting says.
    terminalOptions_.scrollbackLines = isScratch_ ? 400 : std::max<std::int64_t>(config.scrollbackLines(), 200);
    terminalOptions_.cursorStyle = vt::withBlink(config.cursorStyle(), config.cursorBlink());
    terminal_ = makeTerminal(terminalOptions_);

    // Needs terminal_ to exist already, since it ends by writing the settings into it.
    applyLiveSettings(config);

    adopting_ = adopting;
    // Connected after adopting_ is set, because a ready report arriving earlier would start a
    // shell for a session that is to take over a running one.
    terminal_->setEvents(this);
}

Session::~Session() {
    // The terminal may outlive nothing of ours: drop its way back to us first.
    if (terminal_)
        terminal_->setEvents(nullptr);
}

// ---- observed setters ----

void Session::setShellBranch(std::optional<std::string> branch) { publish(shellBranch_, std::move(branch)); }
void Session::setMuted(bool muted) { publish(muted_, muted); }
void Session::setMissingAgent(std::optional<AgentKind> agent) { publish(missingAgent_, agent); }

void Session::agentChanged() {
    // Reset directly instead of through setMissingAgent, so that the single changed() below covers
    // both the mark and the agent's own change.
    if (missingAgent_ && agent_.reportsAs(*missingAgent_))
        missingAgent_.reset();
    emit changed();
}
void Session::setGroupID(std::optional<std::string> groupID) { publish(groupID_, std::move(groupID)); }
void Session::setColor(std::optional<std::string> color) { publish(color_, std::move(color)); }

// ---- live settings ----

void Session::applyLiveSettings(const AppConfig& config) {
    theme_ = config.theme();
    SessionTerminalSettings s;
    s.theme = theme_;
    s.fontName = config.fontName();
    s.fontSize = config.fontSize();
    s.optionAsMeta = config.optionAsMeta();
    s.copyOnSelect = config.copyOnSelect();
    s.bell = config.bell();
    s.bellSound = config.bellSound();
    s.bellFlashColor = Theme::nsColor(theme_.foreground);
    s.cursorStyle = vt::withBlink(config.cursorStyle(), config.cursorBlink());
    // Keep this rule the same as in the constructor: a setting of 50 gives 200 lines, 10000 stays
    // 10000, and a scratch shell has 400 whatever the setting.
    s.scrollbackLines = isScratch_ ? 400 : std::max<std::int64_t>(config.scrollbackLines(), 200);
    terminal_->applyLiveSettings(s);
}

// ---- names ----

std::string Session::zorvikName() const {
    if (auto custom = nonEmptyTrimmed(customTitle_))
        return *custom;
    return "New Session " + std::to_string(number_);
}

// Picks the first that applies: a name the user chose, here or in the agent; a meaningful terminal
// title; a name the agent has that the user did not set; the numbered default.
std::string Session::displayTitle() const {
    auto custom = nonEmptyTrimmed(customTitle_);
    std::optional<std::string> agentName;
    if (agent_.status().claudeNameUserSet)
        agentName = nonEmptyTrimmed(agent_.status().claudeName);

    if (custom && agentName) {
        // The later of two chosen names wins: a custom title from 10:00 loses to an agent name
        // from 10:05. Equal times, or an agent name without a time, keep the custom title. A
        // custom title without a time counts as the clock's epoch.
        if (agent_.status().claudeNameSince && *agent_.status().claudeNameSince > customTitleAt_.value_or(Time{}))
            return *agentName;
        return *custom;
    }
    if (custom)
        return *custom;
    if (agentName)
        return *agentName;
    std::string t = trimmed(title_);
    if (isMeaningfulTitle(t, shell_, host_))
        return t;
    // A name not set by the user ranks below the terminal's title, hence this second look at the
    // same field.
    if (auto name = nonEmptyTrimmed(agent_.status().claudeName))
        return *name;
    return "New Session " + std::to_string(number_);
}

void Session::setCustomName(const std::optional<std::string>& name) {
    if (auto t = nonEmptyTrimmed(name)) {
        // Set before publishing, so that a listener calling displayTitle on changed() compares
        // with the new time.
        customTitleAt_ = Clock::now();
        publish(customTitle_, std::move(t));
    } else {
        customTitleAt_.reset();
        publish(customTitle_, std::optional<std::string>());
    }
}

// ---- status ----

// A key press is judged by the key itself, since a program that asked for
// the progressive keyboard protocol gets even Escape and Return as escape
// sequences; everything else written to the child by its bytes.
// ---- terminal reports ----

void Session::titleChanged(std::string_view title) {
    std::string t = trimmed(title);
    if (t.empty())
        return;
    publish(title_, std::move(t));
}

void Session::workingDirectoryChanged(std::string_view directory) { updateReportedCwd(std::string(directory)); }

void Session::sendToChild(std::string_view bytes, const vt::KeyEvent* pressed) { agent_.noteTerminalInput(bytes, pressed); }

void Session::ready() {
    // Recorded ahead of the early returns, because awaitFirstStart later needs to know that the
    // report has already come.
    readyReported_ = true;
    // Tested before the hold, so an adopting session never leaves a deferred start behind.
    if (adopting_)
        return;
    if (startHeld_) {
        startDeferred_ = true;
        return;
    }
    start(shell_, cwd_, command_);
}

void Session::holdFirstStart(bool held) {
    startHeld_ = held;
    // Holding again returns before the exchange and so keeps a deferred start; releasing clears
    // it, so one ready report starts at most one shell here.
    if (held || !std::exchange(startDeferred_, false))
        return;
    // A terminal may have been adopted during the hold, in which case the deferred start is
    // dropped.
    if (!adopting_ && !terminal_->isProcessRunning())
        start(shell_, cwd_, command_);
}

void Session::focused() {
    if (onFocused)
        onFocused();
}

void Session::notice(const std::string& text) {
    if (onNotice)
        onNotice(text);
}

bool Session::isAgentActive() const { return agent_.isActive(); }

std::optional<std::string> Session::currentDirectory() const { return cwd_; }

void Session::childExited() {
    // Published before the callback, so the handler already sees a session that is not running.
    publish(isRunning_, false);
    if (onTerminated)
        onTerminated(*this);
}

// Unlike childExited, this does not call onTerminated.
void Session::childFailedToStart(const std::string&) { publish(isRunning_, false); }

void Session::terminate() { terminal_->terminate(); }

void Session::promote(std::int64_t number) {
    // From here on applyLiveSettings gives this session the configured scrollback instead of the
    // scratch 400 lines.
    isScratch_ = false;
    number_ = number;
    emit changed();
}

// ---- live handoff ----

HandoffSessionRecord Session::handoffRecord(const std::optional<std::string>& ownerID, bool notified) const {
    HandoffSessionRecord r;
    r.id = id_;
    r.number = number_;
    r.createdAt = createdAt_;
    r.isScratch = isScratch_;
    r.ownerID = ownerID;
    r.profileName = profileName_;
    r.command = command_;
    r.title = title_;
    r.customTitle = customTitle_;
    r.customTitleAt = customTitleAt_;
    r.cwd = cwd_;
    r.groupID = groupID_;
    r.color = color_;
    r.muted = muted_;
    r.verifiedAgent = agent_.record().verifiedAgent();
    r.everReported = agent_.record().everReported();
    r.lastConversation = agent_.record().lastConversation();
    r.promptAnsweredAt = agent_.record().promptAnsweredAt();
    r.claudeExitedAt = agent_.record().claudeExitedAt();
    r.notified = notified;
    r.waitingToStart = !terminal_->isProcessRunning();
    return r;
}

void Session::applyHandoff(const HandoffSessionRecord& record) {
    publish(title_, trimmed(record.title));
    // The time goes in before the title, for the same reason as in setCustomName.
    customTitleAt_ = record.customTitleAt;
    publish(customTitle_, nonEmptyTrimmed(record.customTitle));
    publish(groupID_, record.groupID);
    publish(color_, record.color);
    publish(muted_, record.muted);
    // This and the next two tests only add knowledge: a record without a value leaves what the
    // session already has, and everReported is not turned back to false.
    if (record.verifiedAgent)
        agent_.record().setVerifiedAgent(record.verifiedAgent);
    if (record.everReported)
        agent_.record().setEverReported(true);
    if (record.lastConversation)
        agent_.record().setLastConversation(record.lastConversation);
    // Keeps the later time, so an older record cannot move the answer back; the exit time below is
    // simply overwritten.
    agent_.record().setPromptAnsweredAt(std::max(agent_.record().promptAnsweredAt(), record.promptAnsweredAt));
    agent_.record().setClaudeExitedAt(record.claudeExitedAt);
    updateReportedCwd(record.cwd);
}

void Session::awaitFirstStart() {
    if (!adopting_)
        return;
    // Cleared so that a ready report still to come starts the shell. If it came already it will
    // not be repeated, so the start happens here.
    adopting_ = false;
    if (readyReported_ && !terminal_->isProcessRunning())
        start(shell_, cwd_, command_);
}

bool Session::adoptTerminal(int fd, pid_t pid, bool redraw) {
    MovableTerminal* pane = terminal_->movable();
    // All the checks come before the first change, so a false return leaves the session as it was.
    // Descriptor 0 is accepted, while a pid must be at least 1.
    if (!pane || pane->process().running() || fd < 0 || pid < 1)
        return false;
    // Set before connecting, so that a later ready report does not start a second shell on this
    // terminal.
    adopting_ = true;
    pane->process().connect(fd, pid);
    if (redraw)
        pane->nudgeRedraw();
    return true;
}

} // namespace zorvik
