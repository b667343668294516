#include "models/StateFile.h"

#include "models/MissingAgent.h"
#include "models/Session.h"
#include "models/UnsavedNotice.h"

#include "models/SessionGroups.h"
#include "models/SessionList.h"
#include "models/WindowState.h"
#include "status/Agents.h"
#include "models/SessionTitleText.h"
#include "catalog/AppConfig.h"
#include "catalog/PrivateFile.h"
#include "catalog/UnsavedChange.h"
#include "platform/MainQueue.h"
#include "platform/Log.h"
#include "platform/OwnFile.h"

#include <algorithm>

namespace zorvik {

namespace {

// The conversation a session would resume after a restart.
std::optional<SavedConversation> conversationToSave(const Session& s) {
    if (auto id = s.agent().conversationID())
        return SavedConversation{*id, s.agent().record().verifiedAgent()};
    if (s.agent().record().lastConversation() && s.agent().record().everReported()) {
        // Reported in this process and no transcript now: keep it only while
        // the same agent still runs in the shell.
        const AgentKind kind = s.agent().record().lastConversation()->agent.value_or(AgentKind::claude);
        if (s.agent().waitingAgent() && *s.agent().waitingAgent() == kind)
            return s.agent().record().lastConversation();
        return std::nullopt;
    }
    return s.agent().record().lastConversation();
}

} // namespace

StateFile::StateFile(SessionList& sessions, SessionGroups& groups, WindowState& window, const AppConfig& config,
                     const Agents& agents, std::function<HandoffRole()> role, UnsavedNotice& unsaved,
                     PrivateFileQueue::Writer write)
    : sessions_(sessions), groups_(groups), window_(window), config_(config), agents_(agents), role_(std::move(role)),
      path_(AppVariants::configDir(AppVariants::current()) / "state.json"), unsaved_(unsaved),
      saves_(&sessions, [this] { save(); }), writes_(path_, "com.zorvik.state-file", std::move(write)) {
    saveRequests_ = QObject::connect(&sessions, &SessionList::saveRequested, &sessions, [this] { persist(); });
}

StateFile::~StateFile() { QObject::disconnect(saveRequests_); }

void StateFile::persist() { saves_.schedule(); }

void StateFile::holdSaves(bool held) { saves_.hold(held); }

void StateFile::flushPendingSave() { saves_.flush(); }

PersistedState StateFile::current() const {
    PersistedState state;
    for (Session* s : sessions_.displaySessions()) {
        PersistedSession p;
        p.cwd = s->cwd();
        p.customName = s->customTitle();
        p.muted = s->muted();
        p.groupID = s->groupID();
        p.colorHex = s->color();
        if (auto c = conversationToSave(*s)) {
            p.claudeSessionID = c->id;
            if (c->agent)
                p.agent = std::string(toString(*c->agent));
        }
        state.sessions.push_back(std::move(p));
    }
    state.collapsedGroups.assign(groups_.collapsed().begin(), groups_.collapsed().end()); // a set: sorted
    state.groups = groups_.list();
    return state;
}

void StateFile::save() {
    if (!storeServicesRun(role_())) {
        // What was saved before the part changed lands before the other
        // side writes.
        writes_.wait();
        return;
    }
    if (writes_.takeFailure())
        lastSaved_.reset(); // written again, whether changed or not
    PersistedState state = current();
    if (lastSaved_ && *lastSaved_ == state)
        return;
    // A file we could not read is the user's data all the same: keep it
    // beside the new one rather than overwrite it.
    if (unreadableOnDisk_) {
        writes_.wait();
        try {
            PrivateFile::keepAside(path_);
        } catch (const PrivateFileError&) {
            return; // try again at the next save rather than lose it
        }
        unreadableOnDisk_ = false;
    }
    writes_.write(state.encoded());
    lastSaved_ = std::move(state);
    followWrite();
}

void StateFile::followWrite() {
    // Told on the writing thread; taken on the main thread while this
    // object still exists.
    std::weak_ptr<const bool> alive = alive_;
    writes_.afterWrites([this, alive](const PrivateFileQueue::Outcome& notSaved) {
        MainQueue::post([this, alive, notSaved] {
            if (alive.lock())
                writeEnded(notSaved);
        });
    });
}

void StateFile::writeEnded(const PrivateFileQueue::Outcome& notSaved) {
    if (notSaved) {
        // The save that failed stays asked for: the next one writes the
        // picture again (takeFailure).
        const bool first = !saveFailure_;
        saveFailure_ = savedWhenTheDiskAllows(*notSaved);
        if (first) {
            Log::write("sessions", *saveFailure_);
            unsaved_.sessionsFailed(*saveFailure_);
        }
        return;
    }
    if (!saveFailure_)
        return;
    saveFailure_.reset();
    Log::write("sessions", "Zorvik saved its sessions again.");
    unsaved_.sessionsSaved();
}

std::optional<std::string> StateFile::saveBeforeQuit() {
    save();
    if (!writes_.wait()) {
        const std::string why = "the disk holding \u201c" + path_.string() + "\u201d did not answer in time.";
        Log::write("sessions", "Zorvik quits with sessions it could not save: " + why);
        return "Zorvik could not save its sessions: " + why;
    }
    // Nothing is waiting now: the outcome of the last write comes at once.
    PrivateFileQueue::Outcome notSaved;
    writes_.afterWrites([&notSaved](const PrivateFileQueue::Outcome& outcome) { notSaved = outcome; });
    if (notSaved)
        Log::write("sessions", "Zorvik quits with sessions it could not save: " + *notSaved);
    return notSaved;
}

void StateFile::restore(const MakeSession& makeSession) {
    // Another user's folder is neither read nor written (every save refuses it).
    if (std::string refusal = OwnFile::folderRefusal(path_.parent_path()); !refusal.empty()) {
        Log::write("sessions", refusal + " Sessions are not restored or saved.");
        return;
    }
    PrivateFile::sweepStaleTemporaries(path_);
    if (!config_.restoreOnLaunch())
        return;
    OwnFile::Read file = OwnFile::read(path_, maxStateFileBytes);
    if (file.missing())
        return;
    std::optional<PersistedState> state;
    if (file.ok())
        state = PersistedState::decode(file.bytes);
    if (!state) {
        Log::write("sessions", "Zorvik could not restore its sessions from \u201c" + path_.string() + "\u201d (" +
                                   (file.ok() ? std::string("it does not hold saved sessions")
                                              : file.reason(maxStateFileBytes)) +
                                   "); the file will be kept beside the next save.");
        unreadableOnDisk_ = true;
        return;
    }
    if (state->sessions.empty())
        return;
    SessionGroups& groupList = groups_;
    groupList.setCollapsed(std::set<std::string>(state->collapsedGroups.begin(), state->collapsedGroups.end()));
    std::vector<SessionGroup> groups = state->groups.value_or(std::vector<SessionGroup>{});
    for (SessionGroup& g : groups)
        g.name = sessionTitleText(g.name); // shown like a session's name
    groupList.setList(std::move(groups));

    for (const auto& saved : state->sessions) {
        const std::optional<AgentKind> named = saved.agent ? agentKindFromString(*saved.agent) : std::nullopt;
        const AgentKind kind = named.value_or(AgentKind::claude);
        std::optional<std::string> resume;
        if (saved.claudeSessionID)
            resume = agents_.resumeCommand(kind, *saved.claudeSessionID);
        Profile profile;
        profile.id = Uuid::random();
        profile.cwd = saved.cwd;
        if (config_.resumeClaudeOnLaunch())
            profile.command = resume;
        Session* s = makeSession(profile);
        if (profile.command)
            resumed_.emplace_back(s->id(), *profile.command);
        if (resume)
            s->agent().record().setLastConversation(SavedConversation{*saved.claudeSessionID, named});
        if (saved.customName)
            s->setCustomName(saved.customName);
        s->setMuted(saved.muted);
        s->setColor(saved.colorHex);
        if (saved.groupID) {
            for (const auto& g : groupList.list())
                if (g.id == *saved.groupID)
                    s->setGroupID(saved.groupID);
        }
    }
    if (const auto display = sessions_.displaySessions(); !display.empty()) {
        sessions_.setLayout(Layout::leaf(display.front()->id()));
        sessions_.setFocusedSessionID(display.front()->id());
    }
}

void StateFile::tellMissingCommands(const std::set<AgentKind>& installed) {
    std::vector<std::pair<std::string, std::string>> resumed;
    resumed.swap(resumed_);
    // Per missing agent, in the order first met: its command and the count.
    std::vector<std::pair<AgentKind, std::pair<std::string, int>>> missing;
    for (const auto& [id, command] : resumed) {
        const auto kind = MissingAgent::of(command, installed);
        Session* session = sessions_.session(id);
        if (!kind || !session)
            continue;
        session->setMissingAgent(kind);
        auto it = std::find_if(missing.begin(), missing.end(), [&](const auto& m) { return m.first == *kind; });
        if (it == missing.end())
            missing.push_back({*kind, {MissingAgent::executable(command), 1}});
        else
            ++it->second.second;
    }
    std::string text;
    for (const auto& [kind, found] : missing)
        text += (text.empty() ? "" : " ") + MissingAgent::couldNotResumeText(kind, found.first, found.second);
    if (!text.empty())
        window_.flash(text, ToastTone::failure);
}

} // namespace zorvik
