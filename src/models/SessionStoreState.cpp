#include "models/SessionStore.h"
#include "models/SessionTitleText.h"
#include "text/Text.h"
#include "catalog/AppConfig.h"
#include "catalog/PrivateFile.h"
#include "platform/Log.h"
#include "platform/OwnFile.h"


namespace zorvik {

namespace {

// The conversation a session would resume after a restart.
std::optional<SavedConversation> conversationToSave(const Session& s) {
    if (auto id = s.conversationID())
        return SavedConversation{*id, s.verifiedAgent()};
    if (s.lastConversation() && s.everReported()) {
        // Reported in this process and no transcript now: keep it only while
        // the same agent still runs in the shell.
        const AgentKind kind = s.lastConversation()->agent.value_or(AgentKind::claude);
        if (s.waitingAgent() && *s.waitingAgent() == kind)
            return s.lastConversation();
        return std::nullopt;
    }
    return s.lastConversation();
}

} // namespace

PersistedState SessionStore::currentState() const {
    PersistedState state;
    for (Session* s : displaySessions()) {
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
    state.collapsedGroups.assign(collapsedGroups_.begin(), collapsedGroups_.end()); // a set: sorted
    state.groups = groups_;
    return state;
}

void SessionStore::save() {
    if (!storeServicesRun(handoffRole()))
        return;
    PersistedState state = currentState();
    if (lastSaved_ && *lastSaved_ == state)
        return;
    // A file we could not read is the user's data all the same: keep it
    // beside the new one rather than overwrite it.
    if (unreadableStateOnDisk_) {
        try {
            PrivateFile::keepAside(statePath_);
        } catch (const PrivateFileError&) {
            return; // try again at the next save rather than lose it
        }
        unreadableStateOnDisk_ = false;
    }
    try {
        PrivateFile::write(state.encoded(), statePath_);
    } catch (const std::exception&) {
        return; // lastSaved stays: the next save tries again
    }
    lastSaved_ = std::move(state);
}

void SessionStore::restore() {
    // Another user's folder is neither read nor written (every save refuses it).
    if (std::string refusal = OwnFile::folderRefusal(statePath_.parent_path()); !refusal.empty()) {
        Log::write("sessions", refusal + " Sessions are not restored or saved.");
        return;
    }
    PrivateFile::sweepStaleTemporaries(statePath_);
    if (!config_.restoreOnLaunch())
        return;
    OwnFile::Read file = OwnFile::read(statePath_, maxStateFileBytes);
    if (file.missing())
        return;
    std::optional<PersistedState> state;
    if (file.ok())
        state = PersistedState::decode(file.bytes);
    if (!state) {
        Log::write("sessions", "Zorvik could not restore its sessions from \u201c" + statePath_.string() + "\u201d (" +
                                   (file.ok() ? std::string("it does not hold saved sessions")
                                              : file.reason(maxStateFileBytes)) +
                                   "); the file will be kept beside the next save.");
        unreadableStateOnDisk_ = true;
        return;
    }
    if (state->sessions.empty())
        return;
    setCollapsedGroups(std::set<std::string>(state->collapsedGroups.begin(), state->collapsedGroups.end()));
    std::vector<SessionGroup> groups = state->groups.value_or(std::vector<SessionGroup>{});
    for (SessionGroup& g : groups)
        g.name = sessionTitleText(g.name); // shown like a session's name
    setGroups(std::move(groups));

    for (const auto& saved : state->sessions) {
        const std::optional<AgentKind> named = saved.agent ? agentKindFromString(*saved.agent) : std::nullopt;
        const AgentKind kind = named.value_or(AgentKind::claude);
        std::optional<std::string> resume;
        if (saved.claudeSessionID)
            resume = agents().resumeCommand(kind, *saved.claudeSessionID);
        Profile profile;
        profile.id = Uuid::random();
        profile.cwd = saved.cwd;
        if (config_.resumeClaudeOnLaunch())
            profile.command = resume;
        Session* s = makeSession(profile);
        if (resume)
            s->setLastConversation(SavedConversation{*saved.claudeSessionID, named});
        if (saved.customName)
            s->setCustomName(saved.customName);
        s->setMuted(saved.muted);
        s->setColor(saved.colorHex);
        if (saved.groupID) {
            for (const auto& g : groups_)
                if (g.id == *saved.groupID)
                    s->setGroupID(saved.groupID);
        }
    }
    if (const auto display = displaySessions(); !display.empty()) {
        setLayout(Layout::leaf(display.front()->id()));
        setFocusedSessionID(display.front()->id());
    }
}

} // namespace zorvik
