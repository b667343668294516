/*
 * Turns the control commands' requests into calls on the session store and the parts around it.
 * Calls reach the assembly through parts(), which throws once the weak pointer is empty, and the
 * part that owns the work then does it. Opening and closing a session first ask the lifecycle
 * whether a hand-over holds them back. Saving joins two separate writes, settings first and
 * sessions second, into a single answer, and its callback checks its own weak copy of the assembly
 * because it may run later.
 */
#include "control/SessionStoreControl.h"


#include "control/ControlFailure.h"
#include "models/Profiles.h"
#include "models/Session.h"
#include "models/StoreAssembly.h"
#include "models/LiveSettings.h"
#include "models/SessionLifecycle.h"
#include "models/StateFile.h"
#include "models/StatusPolicy.h"
#include "models/StoreServices.h"
#include "catalog/AppConfig.h"
#include "catalog/UnsavedChange.h"
#include "models/ProfilesSheet.h"
#include "models/ConversationResume.h"

namespace zorvik {

SessionStoreControl::SessionStoreControl(StoreAssembly& parts) : parts_(&parts) {}

StoreAssembly& SessionStoreControl::parts() {
    // The QPointer empties itself when the assembly is destroyed, so it is tested on each call;
    // throwing here spares the forwarding methods a null check of their own.
    if (!parts_)
        throw ControlCommands::startingUp();
    return *parts_;
}

AppConfig& SessionStoreControl::config() { return parts().store().config(); }

std::vector<Session*> SessionStoreControl::sessions() {
    std::vector<Session*> out;
    // The store keeps ownership: the raw pointers are good only while it still holds those
    // sessions, so callers should not keep them across turns.
    for (const auto& s : parts().store().sessions())
        out.push_back(s.get());
    return out;
}

std::vector<Session*> SessionStoreControl::displaySessions() { return parts().store().displaySessions(); }

std::vector<SessionGroup> SessionStoreControl::groups() { return parts().store().groups().list(); }

std::optional<std::string> SessionStoreControl::focusedSessionID() { return parts().store().focusedSessionID(); }

std::int64_t SessionStoreControl::workingCount() { return parts().statusPolicy().workingCount(); }

std::int64_t SessionStoreControl::stuckCount() { return parts().statusPolicy().stuckCount(); }

std::int64_t SessionStoreControl::waitingCount() {
    const auto focused = parts().store().focusedSessionID();
    std::int64_t n = 0;
    // With three sessions needing the user and one of them focused, the result is 2. With no
    // focus, `focused` is empty and differs from every id, so all three count.
    for (const auto& s : parts().store().sessions())
        if (s->agent().status().needsYou() && s->id() != focused)
            ++n;
    return n;
}

std::optional<ControlResources> SessionStoreControl::resources() {
    // The monitor is held weakly too, so this covers both one never set and one destroyed with its
    // window.
    if (!monitor_)
        return std::nullopt;
    return ControlResources{monitor_->cpuPercent(), monitor_->memoryMB(), monitor_->processCount()};
}

bool SessionStoreControl::primaryWindowVisible() {
    return parts().primaryWindowVisible();
}

void SessionStoreControl::reopenWindow() {
    parts().services().window->reopen();
}

Session* SessionStoreControl::spawn(const std::optional<Profile>& profile, const std::optional<std::string>& group) {
    // Asked before anything is created: a held request ends in a Failure carrying the lifecycle's
    // own text, and no session is made.
    if (const auto held = parts().lifecycle().heldByHandoff("opened"))
        throw ControlCommands::Failure(*held);
    return parts().lifecycle().spawn(profile, group);
}

void SessionStoreControl::focus(const std::string& sessionID) { parts().store().focus(sessionID); }

void SessionStoreControl::close(const std::string& sessionID, bool claudeExited, bool skipConfirm) {
    // The same guard as in spawn, placed first so that a held close leaves the session untouched.
    if (const auto held = parts().lifecycle().heldByHandoff("closed"))
        throw ControlCommands::Failure(*held);
    parts().lifecycle().close(sessionID, claudeExited, skipConfirm);
}

void SessionStoreControl::assign(const std::string& sessionID, const std::optional<std::string>& groupID) {
    parts().store().groups().assign(sessionID, groupID);
}

void SessionStoreControl::toggleMute(const std::string& sessionID) {
    parts().statusPolicy().toggleMute(sessionID);
}

void SessionStoreControl::persist() { parts().stateFile().persist(); }

void SessionStoreControl::flushPendingSaves(std::function<void(const std::optional<std::string>& notSaved)> then) {
    // Only a save this request asked for can fail it: a failure older than
    // the request is the retry's to mend.
    const bool sessionsChanged = parts().stateFile().savePending();
    parts().stateFile().flushPendingSave();
    // The settings' save ends on the main thread; the sessions' write then
    // ends at once or on its own thread. A request that changed neither
    // waits for no disk, however slow a write of someone else's is.
    config().flushPendingSave([then = std::move(then), sessionsChanged,
                               parts = parts_](const std::optional<std::string>& settingsNotSaved) {
        // Three cases are answered here: the settings failed, and their reason is reported without
        // waiting for the sessions; no session save was pending at the start; or the assembly has
        // gone in the meantime. Only saved settings with a pending session save go on to the
        // second wait.
        if (settingsNotSaved || !sessionsChanged || !parts) {
            then(settingsNotSaved);
            return;
        }
        // `then` is copied, not moved, because the enclosing lambda is not mutable and its
        // captures are const. An empty outcome means the sessions were written; otherwise it is
        // turned into the text the caller receives.
        parts->stateFile().afterWrites([then](const PrivateFileQueue::Outcome& sessionsNotSaved) {
            if (sessionsNotSaved)
                then(savedWhenTheDiskAllows(*sessionsNotSaved));
            else
                then(std::nullopt);
        });
    });
}

void SessionStoreControl::flash(const std::string& text) {
    parts().store().window().flash(text);
}

void SessionStoreControl::applySettingsToAll() {
    parts().liveSettings().applySettingsToAll();
}

std::string SessionStoreControl::terminalText(Session& session) { return session.terminal().bufferText(); }

std::optional<std::string> SessionStoreControl::foregroundCommand(std::int64_t shellPid) {
    // The id arrives as 64 bits and must fit the narrower pid_t.
    return parts().services().foregroundCommand(static_cast<pid_t>(shellPid));
}

std::optional<std::string> SessionStoreControl::resumeCommand(const Session& session) {
    return parts().conversationResume().command(session);
}

std::string SessionStoreControl::createGroup(const std::optional<std::string>& name,
                                             const std::optional<std::string>& initialMember) {
    return parts().store().groups().create(name, initialMember);
}

void SessionStoreControl::renameGroup(const std::string& groupID, const std::string& name) {
    parts().store().groups().rename(groupID, name);
}

void SessionStoreControl::setGroupColor(const std::string& groupID, const std::optional<std::string>& hex) {
    parts().store().groups().setColor(groupID, hex);
}

void SessionStoreControl::deleteGroup(const std::string& groupID) { parts().store().groups().remove(groupID); }

Uuid SessionStoreControl::createProfile(const std::optional<std::string>& name, const std::string& cwd,
                                        const std::optional<std::string>& command) {
    // A temporary Profiles over the settings is enough to create one, while deletion goes through
    // the assembly's profiles sheet.
    return Profiles(config()).create(name, cwd, command);
}

void SessionStoreControl::deleteProfile(const Uuid& profileID) { parts().profilesSheet().deleteProfile(profileID); }

} // namespace zorvik
