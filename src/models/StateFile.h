#pragma once

#include "catalog/AgentKind.h"
#include "catalog/HandoffRole.h"
#include "catalog/PrivateFileQueue.h"
#include "catalog/Profile.h"
#include "models/PersistedState.h"
#include "platform/PendingSave.h"

#include <QMetaObject>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zorvik {

class Agents;
class AppConfig;
class Session;
class SessionGroups;
class SessionList;
class UnsavedNotice;
class WindowState;

// The window's sessions kept across launches in state.json: the picture
// saved now (sessions in display order with their names, mute, colours,
// groups and the conversations to resume), one save per main-queue turn
// however many changes ask for it, written only when the picture changed
// and the process's part in a live update allows it, a file that could not
// be read kept beside the next save, and the restore at launch. The file is
// written on a worker thread (the main thread never waits for the disk);
// the last picture saved wins, and quit waits for it. A write the disk
// refuses (a full disk) keeps the picture in memory: it is said once
// through the store's UnsavedNotice and logged, and written again by the
// next save (the housekeeping tick asks for one every 2 s) and at the
// latest at quit. Owned by the store; reads the sessions and their groups,
// and saves on their `saveRequested`. Main thread only.
class StateFile final {
public:
    // Makes, numbers, wires and appends a restored session.
    using MakeSession = std::function<Session*(const std::optional<Profile>& profile)>;

    // Every reference outlives this. The toast about commands not found
    // shows in `window`; `agents` give the resume commands; `role` is the
    // process's part in a live update (only some parts write the file);
    // `unsaved` hears when writes begin to fail and succeed again; `write`
    // writes the file's bytes (empty: PrivateFile::write; tests fail it).
    StateFile(SessionList& sessions, SessionGroups& groups, WindowState& window, const AppConfig& config,
              const Agents& agents, std::function<HandoffRole()> role, UnsavedNotice& unsaved,
              PrivateFileQueue::Writer write = {});
    ~StateFile();
    StateFile(const StateFile&) = delete;
    StateFile& operator=(const StateFile&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // The state that would be saved now.
    PersistedState current() const;
    // Schedules one save for the next main-queue turn, however many
    // changes ask for it in this turn.
    void persist();
    bool savePending() const { return saves_.pending(); }
    // Runs the scheduled save now, if one is scheduled: what a reply
    // acknowledges is on disk before the reply leaves (see afterWrites).
    void flushPendingSave();
    // Runs `then` once what was saved so far has ended, with why it is not
    // on disk (none when it is): at once when it has, otherwise on the
    // writing thread.
    void afterWrites(std::function<void(const PrivateFileQueue::Outcome&)> then) {
        writes_.afterWrites(std::move(then));
    }
    // Blocks until what was saved so far is on disk, or the bound below
    // has passed.
    void waitForWrites() const { writes_.wait(); }
    // From now on the waits for the disk (saveBeforeQuit's, the end's)
    // last until `deadline` at most: a disk that does not answer cannot
    // hold the quit for ever.
    void waitForDiskNoLaterThan(PrivateFileQueue::Clock::time_point deadline) { writes_.waitNoLaterThan(deadline); }
    // While held, a scheduled save waits (the launch holds them until the
    // window's first frame); letting go runs a waiting one on a later turn.
    // flushPendingSave and save write at once all the same.
    void holdSaves(bool held);
    // Saves the picture when the handoff role allows it and it changed, or
    // when the last write failed (written on the writing thread).
    void save();
    // The last save before the process ends: saves, waits for the disk
    // (until the bound above at most), and gives why the sessions could
    // not be saved (also logged).
    std::optional<std::string> saveBeforeQuit();
    // Why the sessions in memory are not on disk: the last write the disk
    // refused, as the sentence the window showed. None once one succeeds
    // (known a main-queue turn after the write ends).
    const std::optional<std::string>& saveFailure() const { return saveFailure_; }
    // Recreates the saved sessions through `makeSession` (once, at
    // construction of the store).
    void restore(const MakeSession& makeSession);
    // Once the agents found on the login shell's PATH are known: the
    // restored sessions that resume an agent found there are fine; the
    // others are marked in their rows, and the window says which command
    // was missing and how to install it or make it found, once, as a toast
    // (MissingAgent::couldNotResumeText). Forgets the restored list either
    // way.
    void tellMissingCommands(const std::set<AgentKind>& installed);

private:
    SessionList& sessions_;
    SessionGroups& groups_;
    WindowState& window_;
    const AppConfig& config_;
    const Agents& agents_;
    std::function<HandoffRole()> role_;
    std::filesystem::path path_;
    // The sessions restored to resume a conversation, with their command.
    std::vector<std::pair<std::string, std::string>> resumed_;
    std::optional<PersistedState> lastSaved_;
    // The file existed but could not be read: it is moved aside before the
    // first save replaces it.
    bool unreadableOnDisk_ = false;
    // Hears, on a later turn, how each write ended.
    void followWrite();
    void writeEnded(const PrivateFileQueue::Outcome& notSaved);

    UnsavedNotice& unsaved_;
    std::optional<std::string> saveFailure_;
    // Lets a write's end told on a later turn find this object still here.
    std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
    PendingSave saves_;
    QMetaObject::Connection saveRequests_;
    // Last: its destruction finishes the writes asked for.
    PrivateFileQueue writes_;
};

} // namespace zorvik
