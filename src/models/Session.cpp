#include "models/Session.h"

#include "status/integrations/AgentTranscriptRegistry.h"
#include "models/FontChoice.h"
#include "models/SessionTitleText.h"
#include "text/Text.h"
#include "catalog/AppConfig.h"
#include "catalog/AppVariant.h"
#include "terminal/HandoffPane.h"
#include "terminal/PtyProcess.h"

#include <QPointer>
#include <QString>

#include <algorithm>
#include <filesystem>

namespace zorvik {

namespace {

// Every name and title a session keeps or shows: capped, without controls
// or bidi overrides, trimmed.
std::string trimmed(std::string_view s) { return sessionTitleText(s); }

std::optional<std::string> nonEmptyTrimmed(const std::optional<std::string>& s) {
    if (!s)
        return std::nullopt;
    std::string t = trimmed(*s);
    if (t.empty())
        return std::nullopt;
    return t;
}

bool isPromptState(const std::optional<SessionState>& state) {
    return state == SessionState::perm || state == SessionState::ask || state == SessionState::plan;
}

// Claude Code drops the keys that reach one of its dialogs in the first
// moments after it opens (so that typing ahead cannot answer it by
// accident). A key sent before the dialog's record is this old is no answer.
constexpr std::chrono::milliseconds kClaudeDialogSettle{500};

} // namespace

Session::Session(std::string id, std::int64_t number, const std::optional<Profile>& profile,
                 const AppConfig& config, bool isScratch, Time createdAt, bool adopting,
                 const SessionTerminalFactory& makeTerminal, QObject* parent)
    : QObject(parent), id_(std::move(id)), isScratch_(isScratch), createdAt_(createdAt), number_(number),
      shell_(config.defaultShell()), theme_(config.theme()) {
    if (profile) {
        profileName_ = profile->name;
        command_ = profile->command;
    }

    std::string start = profile ? profile->cwd : config.defaultDirectory();
    cwd_ = trustedDirectory(AppVariants::expandTilde(start)).value_or(AppVariants::homeDirectory().string());

    // A scratch shell is throwaway, so its history stays short; an ordinary
    // one keeps at least a screenful or two whatever the setting says.
    terminalOptions_.scrollbackLines = isScratch_ ? 400 : std::max<std::int64_t>(config.scrollbackLines(), 200);
    terminalOptions_.cursorStyle = vt::withBlink(config.cursorStyle(), config.cursorBlink());
    terminal_ = makeTerminal(terminalOptions_);

    applyLiveSettings(config);

    adopting_ = adopting;
    terminal_->setEvents(this);
}

Session::~Session() {
    // The terminal may outlive nothing of ours: drop its way back to us first.
    if (terminal_)
        terminal_->setEvents(nullptr);
}

// ---- observed setters ----

void Session::setStatus(StatusSnapshot status) {
    const std::optional<SessionState> before = status_.state;
    publish(status_, std::move(status));
    if (isPromptState(status_.state) && status_.state != before)
        promptOpenedAt_ = status_.writtenAt;
    statusDidChange();
}

void Session::setAiSummary(std::optional<std::string> summary) { publish(aiSummary_, std::move(summary)); }

void Session::setAgentWaiting(bool waiting) {
    if (waiting && !agentWaiting_)
        agentWaitingSince_ = Clock::now();
    else if (!waiting)
        agentWaitingSince_.reset();
    publish(agentWaiting_, waiting);
}

void Session::setWaitingAgent(std::optional<AgentKind> agent) { publish(waitingAgent_, agent); }
void Session::setShellBranch(std::optional<std::string> branch) { publish(shellBranch_, std::move(branch)); }
void Session::setMuted(bool muted) { publish(muted_, muted); }
void Session::setStuck(bool stuck) { publish(stuck_, stuck); }
void Session::setGroupID(std::optional<std::string> groupID) { publish(groupID_, std::move(groupID)); }
void Session::setColor(std::optional<std::string> color) { publish(color_, std::move(color)); }

// ---- live settings ----

void Session::applyLiveSettings(const AppConfig& config) {
    theme_ = config.theme();
    SessionTerminalSettings s;
    s.theme = theme_;
    s.fontFamily = FontChoice::chooseFamily(config.fontName());
    s.fontSize = config.fontSize();
    s.optionAsMeta = config.optionAsMeta();
    s.copyOnSelect = config.copyOnSelect();
    s.bell = config.bell();
    s.bellSound = config.bellSound();
    s.bellFlashColor = Theme::nsColor(theme_.foreground);
    s.cursorStyle = vt::withBlink(config.cursorStyle(), config.cursorBlink());
    s.scrollbackLines = isScratch_ ? 400 : std::max<std::int64_t>(config.scrollbackLines(), 200);
    terminal_->applyLiveSettings(s);
}

// ---- names ----

std::string Session::zorvikName() const {
    if (auto custom = nonEmptyTrimmed(customTitle_))
        return *custom;
    return "New Session " + std::to_string(number_);
}

std::string Session::displayTitle() const {
    auto custom = nonEmptyTrimmed(customTitle_);
    std::optional<std::string> agentName;
    if (status_.claudeNameUserSet)
        agentName = nonEmptyTrimmed(status_.claudeName);

    if (custom && agentName) {
        if (status_.claudeNameSince && *status_.claudeNameSince > customTitleAt_.value_or(Time{}))
            return *agentName;
        return *custom;
    }
    if (custom)
        return *custom;
    if (agentName)
        return *agentName;
    std::string t = trimmed(title_);
    if (isMeaningfulTitle(t, shell_))
        return t;
    if (auto name = nonEmptyTrimmed(status_.claudeName))
        return *name;
    return "New Session " + std::to_string(number_);
}

bool Session::isMeaningfulTitle(std::string_view title, std::string_view shell, const HostIdentity& host) {
    if (title.empty() || title.find('/') != std::string_view::npos)
        return false;
    const std::string t = text::lowercased(title);
    if (t == text::lowercased(host.userName))
        return false;
    const std::string hostName = text::lowercased(host.hostName);
    if (t == hostName || hostName.rfind(t + ".", 0) == 0)
        return false;
    const std::string shellName = text::lowercased(std::filesystem::path(std::string(shell)).filename().string());
    if (t == shellName || t == "-" + shellName)
        return false;
    return true;
}

void Session::setCustomName(const std::optional<std::string>& name) {
    if (auto t = nonEmptyTrimmed(name)) {
        customTitleAt_ = Clock::now();
        publish(customTitle_, std::move(t));
    } else {
        customTitleAt_.reset();
        publish(customTitle_, std::optional<std::string>());
    }
}

// ---- status ----

std::optional<std::string> Session::statusDetail() const {
    if (!status_.state)
        return std::nullopt;
    return status_.detail(aiSummary_);
}

std::optional<std::string> Session::conversationID() const {
    if (!status_.transcriptPath)
        return std::nullopt;
    std::optional<AgentKind> kind = verifiedAgent_ ? verifiedAgent_ : status_.agent;
    if (!kind)
        return std::nullopt;
    return AgentTranscriptRegistry::conversationID(*kind, *status_.transcriptPath);
}

bool Session::isAgentSession() const {
    if (status_.transcriptPath)
        return true;
    if (status_.state)
        return true;
    return agentWaiting_;
}

void Session::statusDidChange() {
    if (!verifiedAgent_ && status_.transcriptPath)
        verifiedAgent_ = AgentTranscriptRegistry::agentForTranscript(*status_.transcriptPath);
    if (status_.state)
        everReported_ = true;
    if (auto conversation = conversationID())
        lastConversation_ = SavedConversation{*conversation, verifiedAgent_};
}

bool Session::resolvesPrompt(std::string_view bytes) {
    if (bytes.size() != 1)
        return false;
    const char c = bytes[0];
    return c == '\r' || c == '\n' || c == '\x1b' || (c >= '1' && c <= '9');
}

std::optional<char> Session::keyAnswer(const vt::KeyEvent& key) {
    if (key.type != vt::KeyEventType::Press)
        return std::nullopt;
    const bool plain = (key.modifiers & ~vt::kLockModifiers) == 0;
    if (plain && key.key == vt::Key::Escape)
        return '\x1b';
    if (plain && (key.key == vt::Key::Enter || key.key == vt::Key::KpEnter))
        return '\r';
    const bool typesText = (key.modifiers & (vt::ModCtrl | vt::ModAlt | vt::ModSuper | vt::ModMeta)) == 0;
    if (typesText && key.text.size() == 1 && key.text[0] >= '1' && key.text[0] <= '9')
        return key.text[0];
    return std::nullopt;
}

// A key press is judged by the key itself, since a program that asked for
// the progressive keyboard protocol gets even Escape and Return as escape
// sequences; everything else written to the child by its bytes.
void Session::noteTerminalInput(std::string_view bytes, const vt::KeyEvent* pressed) {
    if (!isPromptState(status_.state))
        return;
    if (pressed) {
        if (auto answer = keyAnswer(*pressed))
            answerPrompt(*answer);
    } else if (resolvesPrompt(bytes)) {
        answerPrompt(bytes[0]);
    }
}

void Session::answerPrompt(char answer) {
    const Time now = Clock::now();
    const auto agent = verifiedAgent_ ? verifiedAgent_ : status_.agent;
    const bool claude = agent == AgentKind::claude;
    // Too early for the dialog: the agent drops the key and still waits. Its
    // next record, or a later key, tells when it was answered.
    if (claude && now < promptOpenedAt_ + kClaudeDialogSettle)
        return;
    promptAnsweredAt_ = now;
    // Escape dismisses a Claude Code dialog and ends the turn, and the agent
    // runs no hook for that: it waits for the user now. Codex offers its plan
    // once its turn has ended, so no answer to that offer sets it working: a
    // new turn reports itself through the hooks. Any other answer sets the
    // agent working again, and its hooks report from there.
    const bool planOffered = agent == AgentKind::codex && status_.state == SessionState::plan;
    const bool dismissed = (answer == '\x1b' && claude) || planOffered;
    promptAnswerState_ = dismissed ? SessionState::idle : SessionState::working;
    StatusSnapshot answered = status_;
    answered.state = promptAnswerState_;
    setStatus(std::move(answered));
}

// ---- terminal reports ----

void Session::titleChanged(std::string_view title) {
    std::string t = trimmed(title);
    if (t.empty())
        return;
    publish(title_, std::move(t));
}

void Session::workingDirectoryChanged(std::string_view directory) { updateReportedCwd(std::string(directory)); }

void Session::sendToChild(std::string_view bytes, const vt::KeyEvent* pressed) { noteTerminalInput(bytes, pressed); }

void Session::ready() {
    readyReported_ = true;
    if (!adopting_)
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

bool Session::isAgentActive() const { return status_.state.has_value() || agentWaiting_; }

std::optional<std::string> Session::currentDirectory() const { return cwd_; }

void Session::childExited() {
    publish(isRunning_, false);
    if (onTerminated)
        onTerminated(*this);
}

void Session::childFailedToStart(const std::string&) { publish(isRunning_, false); }

void Session::terminate() { terminal_->terminate(); }

void Session::promote(std::int64_t number) {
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
    r.verifiedAgent = verifiedAgent_;
    r.everReported = everReported_;
    r.lastConversation = lastConversation_;
    r.promptAnsweredAt = promptAnsweredAt_;
    r.claudeExitedAt = claudeExitedAt_;
    r.notified = notified;
    r.waitingToStart = !terminal_->isProcessRunning();
    return r;
}

void Session::applyHandoff(const HandoffSessionRecord& record) {
    publish(title_, trimmed(record.title));
    customTitleAt_ = record.customTitleAt;
    publish(customTitle_, nonEmptyTrimmed(record.customTitle));
    publish(groupID_, record.groupID);
    publish(color_, record.color);
    publish(muted_, record.muted);
    if (record.verifiedAgent)
        verifiedAgent_ = record.verifiedAgent;
    if (record.everReported)
        everReported_ = true;
    if (record.lastConversation)
        lastConversation_ = record.lastConversation;
    promptAnsweredAt_ = std::max(promptAnsweredAt_, record.promptAnsweredAt);
    claudeExitedAt_ = record.claudeExitedAt;
    updateReportedCwd(record.cwd);
}

void Session::awaitFirstStart() {
    if (!adopting_)
        return;
    adopting_ = false;
    if (readyReported_ && !terminal_->isProcessRunning())
        start(shell_, cwd_, command_);
}

bool Session::adoptTerminal(int fd, pid_t pid) {
    HandoffPane* pane = terminal_->handoffPane();
    if (!pane || pane->process().running() || fd < 0 || pid < 1)
        return false;
    adopting_ = true;
    pane->process().connect(fd, pid);
    pane->handoffNudgeRedraw();
    return true;
}

} // namespace zorvik
