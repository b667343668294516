#pragma once

#include "models/HandoffReclaim.h"
#include "models/HandoffSessionRecord.h"
#include "models/HandoffStoreRecord.h"
#include "models/UnsavedInput.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <set>
#include <vector>

namespace zorvik {

class HandoffPane;
class Session;
class SessionStore;

// The store's side of a live update: the picture of the store and of every
// session that travels to a new version, the panes handed over, the
// sessions rebuilt on the receiving side, the services given up on the
// giving side, and everything taken back after a rollback. Owned by the
// store, part of its module: it changes the store's sessions, order and
// focus directly. Main thread only.
class StoreHandoff final {
public:
    explicit StoreHandoff(SessionStore& store) : store_(store) {}
    StoreHandoff(const StoreHandoff&) = delete;
    StoreHandoff& operator=(const StoreHandoff&) = delete;

    // ---- the picture ----
    // The store's part: order, groups, focus, the quick terminals shown,
    // the session counter, the window's frame and whether it was active.
    HandoffStoreRecord storeRecord() const;
    // Sessions in display order, then the quick terminals naming their
    // owners.
    std::vector<HandoffSessionRecord> sessionRecords() const;
    // The panes of every session and quick terminal whose process runs.
    std::map<std::string, HandoffPane*> panes() const;
    // The session with that id, else the quick terminal with it.
    Session* session(const std::string& id) const;
    // What a live update now would lose; none when nothing.
    std::optional<UnsavedInput> wouldLose() const;

    // ---- the receiving side ----
    // The sessions rebuilt (without shells) from the giving side's
    // picture; their panes by session id.
    std::map<std::string, HandoffPane*> adopt(const HandoffStoreRecord& picture,
                                              const std::vector<HandoffSessionRecord>& sessions);
    // A rebuilt session whose terminal never came is dropped, unless the
    // giving side had no shell for it either: that one stays, waiting to
    // start its own shell when first shown, as it was there.
    void discard(const std::string& id);

    // ---- the giving side ----
    // When the new version takes over: the status watcher and tick stop,
    // notification answers are detached, the badge is cleared.
    void releaseSingletons();
    // After a rollback: the kept terminals reconnected, the sessions opened
    // and closed meanwhile taken in, the newest picture applied, the
    // services restarted. True when every kept terminal found its session.
    // Takes the reclaim's descriptors.
    bool reclaim(const HandoffReclaim& reclaim);

    // ---- during a trial ----
    // Tells the live update a session or quick terminal (`ownerID` names
    // its owner) started its shell, and that one closed.
    void reportStart(Session& session, const std::optional<std::string>& ownerID);
    void reportClose(const std::string& id);

private:
    // A terminal taken back for a session after a rollback, with its screen.
    bool takeBack(Session& session, const HandoffReclaim::Terminal& terminal, const HandoffReclaim& reclaim);
    // A session rebuilt from a handed-over record, without a shell.
    std::shared_ptr<Session> rebuiltSession(const HandoffSessionRecord& record, bool isScratch);
    // A handed-over session (or quick terminal) leaves the store without
    // its shell being touched; `refocus` moves the focus on when it was
    // this one.
    void drop(const std::string& id, bool refocus);

    SessionStore& store_;
    // Receiving side: ids of adopted sessions that had no shell in the
    // giving version, so no terminal comes for them.
    std::set<std::string> waitingHandedOver_;
};

} // namespace zorvik
