#pragma once

#include "models/HandoffReclaim.h"
#include "models/HandoffSessionRecord.h"
#include "models/HandoffStoreRecord.h"
#include "models/HandoffStoreSide.h"
#include "models/StoreParts.h"
#include "models/StorePorts.h"
#include "models/TrialReports.h"
#include "models/UnsavedInput.h"
#include "catalog/HandoffRole.h"
#include "terminal/MovableTerminal.h"

#include <QObject>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <set>
#include <vector>

namespace zorvik {

class Housekeeping;
class LiveSettings;
class Session;
class SessionWiring;

// What the store offers a live update, and all it offers: on the giving
// side what to pack (the picture of the store and its sessions, the panes,
// what to capture of each), the services it stops while another version
// shows the sessions, and what it takes back after a rollback; on the
// receiving side what to adopt, the services it starts at the take-over,
// and during the trial the sessions that start and close. It works over
// the store's parts it is handed and the window and notification ports.
// Owned by the store. Main thread only.
class StoreHandoff final : public QObject, public HandoffPacking, public HandoffAdopting, public TrialReports {
    Q_OBJECT
public:
    // Every reference outlives this object. `wiring` takes in the
    // sessions adopted and taken back; the housekeeping, the live settings
    // and the notification port are the services given up and resumed.
    StoreHandoff(StoreParts parts, SessionWiring& wiring, Housekeeping& housekeeping, LiveSettings& liveSettings,
                 const StoreNotificationPort& notifications)
        : n_(std::move(parts)), wiring_(wiring), housekeeping_(housekeeping), liveSettings_(liveSettings),
          notifications_(notifications) {}

    // ---- what to pack ----
    // The store's part: order, groups, focus, the quick terminals shown,
    // the session counter, the window's frame and whether it was active.
    HandoffStoreRecord storeRecord() const override;
    // Sessions in display order, then the quick terminals naming their
    // owners.
    std::vector<HandoffSessionRecord> sessionRecords() const;
    // Both at once.
    HandoffPicture picture() const override;
    // The panes of every session and quick terminal whose process runs.
    std::map<std::string, MovableTerminal*> panes() const override;
    // A quick terminal keeps 400 lines, a session the scrollback setting
    // (at least 200); the title is the session's.
    std::int64_t captureScrollback(const std::string& id) const override;
    std::optional<std::string> captureTitle(const std::string& id) const override;
    // The session with that id, else the quick terminal with it.
    Session* session(const std::string& id) const;
    // What a live update now would lose; none when nothing.
    std::optional<UnsavedInput> wouldLose() const;

    // ---- what to adopt ----
    // The sessions rebuilt (without shells) from the giving side's
    // picture; their panes by session id.
    std::map<std::string, MovableTerminal*> adopt(const HandoffStoreRecord& picture,
                                              const std::vector<HandoffSessionRecord>& sessions) override;
    // A rebuilt session whose terminal never came is dropped, unless the
    // giving side had no shell for it either: that one stays, waiting to
    // start its own shell when first shown, as it was there.
    void discard(const std::string& id) override;
    // The panes of the window's layout, and the quick terminals open over
    // them.
    bool shownAtTakeOver(const std::string& id) const override;
    // How many sessions the store holds (quick terminals aside).
    int sessionCount() const;

    // ---- the store's services ----
    // When the new version takes over: the status watcher and tick stop,
    // notification answers are detached, the badge is cleared. (Typed
    // input is the handoff's to hand over, with the handed-over terminals.)
    void releaseServices();
    // When this side runs the sessions again (a take-over, a rollback):
    // the status watcher and tick, the hot key, notification answers and
    // the badge.
    void resumeServices();

    // ---- what to give back ----
    // After a rollback: the kept terminals reconnected, the sessions opened
    // and closed meanwhile taken in, the newest picture applied, the
    // services restarted. True when every kept terminal found its session.
    // Takes the reclaim's descriptors.
    bool reclaim(const HandoffReclaim& reclaim);
    // While held, no session starts its first shell: one whose view settles
    // meanwhile starts it once released (see Session::holdFirstStart).
    void holdShellStarts(bool held);

    // ---- during a trial ----
    // A session or quick terminal (`ownerID` names its owner) started its
    // shell: announced while the role is `trial`. One closed: announced.
    void reportStart(Session& session, const std::optional<std::string>& ownerID) override;
    void reportClose(const std::string& id) override;

signals:
    // During a trial: a session or quick terminal whose shell has started
    // (its record, a quick terminal's naming its owner, and its pane).
    void sessionStarted(const HandoffSessionRecord& record, MovableTerminal* pane);
    // A session or quick terminal was closed, or its shell ended.
    void sessionClosed(const std::string& id);

private:
    // A terminal taken back for a session after a rollback, with its screen.
    bool takeBack(Session& session, const HandoffReclaim::Terminal& terminal, const HandoffReclaim& reclaim);
    // What the new version was given for it and had not written.
    void writeInputBack(Session& session, const HandoffReclaim& reclaim);
    // A handed-over session (or quick terminal) leaves the store without
    // its shell being touched, taking its pane and its notifications with
    // it; `refocus` moves the focus on when it was this one.
    void drop(const std::string& id, bool refocus);

    StoreParts n_;
    SessionWiring& wiring_;
    Housekeeping& housekeeping_;
    LiveSettings& liveSettings_;
    const StoreNotificationPort& notifications_;
    // Receiving side: ids of adopted sessions that had no shell in the
    // giving version, so no terminal comes for them.
    std::set<std::string> waitingHandedOver_;
};

} // namespace zorvik
