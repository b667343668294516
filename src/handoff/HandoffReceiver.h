#pragma once

#include "handoff/HandoffLaunch.h"
#include "models/HandoffSessionRecord.h"
#include "models/HandoffStoreRecord.h"
#include "models/HandoffStoreSide.h"
#include "telemetry/CaseNames.h"
#include "handoff/MovableTerminalHandle.h"
#include "handoff/HandoffConnection.h"

#include "platform/Scheduler.h"
#include "terminal/MemoryRelease.h"

#include <chrono>
#include <filesystem>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <string>
#include <vector>

namespace zorvik {

class HandoffReadTally;
struct ScreenRebuild;
struct ScreenSnapshot;

// What the receiving side does when its receiver reaches a turn of the
// handoff. What to adopt, drop and report is the store's (HandoffAdopting).
// Main thread.
class HandoffReceiverHost {
public:
    virtual ~HandoffReceiverHost() = default;
    // The sessions are rebuilt and nothing is handed over yet: what shows at
    // the take-over may be made now, while the running version still reads
    // every terminal, so that no held output waits for it. Once.
    virtual void sessionsAdopted() {}
    // Every handed-over terminal is connected and the screens follow: what
    // shows at the take-over is made now at the latest, while they travel.
    // Once.
    virtual void terminalsConnected() {}
    // The trial begins: the application shows itself and starts its services.
    virtual void handoffTakeOver() = 0;
    // This version stays; `orphaned`: the old version went away instead of
    // committing.
    virtual void handoffCommitted(bool orphaned) = 0;
    // This process gives up and ends; the text is shown nowhere.
    virtual void abandonHandoff(const std::string& reason) = 0;
};

// The fault, clock and heartbeat of a receiver; tests set their own.
struct HandoffReceiverOptions {
    std::optional<HandoffTestFault> fault;
    std::function<std::chrono::system_clock::time_point()> clock; // unset: the system clock
    // Whether the old version's process still runs. Unset: it does not.
    std::function<bool()> oldVersionAlive;
    std::chrono::milliseconds heartbeatInterval{1000};
    // Where to count what is read of each terminal (HandoffReadTally); unset:
    // not counted, and the running version takes every session as read.
    std::optional<std::filesystem::path> readTally;
    std::shared_ptr<Scheduler> scheduler; // the heartbeats; unset: the event loop
    static constexpr int journalEvery = 5; // heartbeats
};

// The new version's side of a live update: greets, rebuilds the sessions
// around the handed-over terminals (through the store), replays their
// screens (the store's panes shown at the take-over first: only those are
// rebuilt before `ready`, the others right after it, or sooner when
// something needs them), confirms, takes
// over, and runs the trial (heartbeats, the journal, sessions opened and
// closed) until the old version commits or goes away. With a running
// version that offers it, the confirmation waits only for the screens that
// show at once; the others arrive during the trial. One per process,
// owned through shared_ptr (callbacks hold it weakly). Main thread only;
// only the decoding of screens runs on worker threads.
class HandoffReceiver : public std::enable_shared_from_this<HandoffReceiver> {
public:
    enum class Stage { greeting, building, attaching, confirmed, trial, finished };

    using WallClock = std::chrono::system_clock;
    using Options = HandoffReceiverOptions;

    // `store` adopts the sessions and outlives the receiver; none: nothing
    // is adopted.
    static std::shared_ptr<HandoffReceiver> make(std::shared_ptr<HandoffConnection> connection,
                                                 std::weak_ptr<HandoffReceiverHost> host, HandoffAdopting* store,
                                                 std::string token, std::string version, Options options = {});
    ~HandoffReceiver();

    // Takes the connection's messages and closing, starts it, says hello.
    void start();
    // The store started the shell of a new session or quick terminal.
    void sessionCreated(const HandoffSessionRecord& record, MovableTerminal* pane);
    // The store closed a session or quick terminal, or its shell ended: the
    // handoff goes on without it. In the trial, and from the cut-over on
    // when the running version offers it, that side hears of it.
    void sessionClosed(const std::string& id);
    // The application is about to end.
    void appWillQuit();
    // The window shown at the take-over has the keyboard, or will not be
    // given it: no key typed from now on reaches the running version's
    // windows, which it says when both sides agreed to hand the keyboard
    // over. Once.
    void keyboardTaken();
    // One heartbeat of the trial; the timer sends them.
    void heartbeat();

    Stage stage() const { return stage_; }
    std::size_t attachedCount() const { return attached_.size(); }
    // The largest wait of a terminal between its detach and its held
    // output showing here, once confirmed.
    std::optional<std::int64_t> gapMilliseconds() const { return gapMilliseconds_; }
    bool hasPane(const std::string& id) const { return panes_.count(id) != 0; }
    // The giving side's store record from its welcome (its window's frame,
    // whether it was in front), with the frame it said at the release;
    // none before the welcome.
    const std::optional<HandoffStoreRecord>& welcome() const { return welcome_; }
    // Screens put in place without some of their lines (cut over there to
    // fit what this side reads) or not at all (they could not be read):
    // each terminal's note says so.
    int screensNotWhole() const;
    // The listening control socket the release passed, the caller's from
    // now on; -1 when none came (an older running version) or it was
    // taken already.
    int takeControlSocket() { return std::exchange(controlSocket_, -1); }

private:
    HandoffReceiver(std::shared_ptr<HandoffConnection> connection, std::weak_ptr<HandoffReceiverHost> host,
                    HandoffAdopting* store, std::string token, std::string version, Options options);
    // The store while the receiving side that owns this receiver lives.
    HandoffAdopting* store() const { return host_.expired() ? nullptr : store_; }

    void handle(HandoffMessage message, std::vector<int> descriptors);
    void adopt(const HandoffMessages::Welcome& welcome);
    void attach(const HandoffMessages::Terminals& terminals, std::vector<int> descriptors);
    void rebuild(std::string id, std::string data);
    void rebuilt(const std::string& id, std::shared_ptr<ScreenRebuild> work);
    void showFirstScreen(const std::string& id, MovableTerminal& pane, bool replayed);
    void tailArrived(const std::string& id, std::string bytes);
    void rebuildLater(MovableTerminal& pane, const std::string& id, std::string data, bool tailDue);
    void confirmIfDone();
    void noteTerminalsConnected();
    void keepWhatArrived();
    bool laterScreensDue() const;
    void laterScreen(HandoffMessages::Snapshot snapshot);
    void laterScreensDone();
    void readWithoutScreens();
    void releaseScreenless();
    void takeOver();
    struct ScreensBack;
    void giveInputBack(ScreensBack& back, bool last);
    bool wholeHere(const std::string& id) const;
    void giveScreensBack(const HandoffMessages::TakeBack& message);
    void sendScreenBack(std::shared_ptr<ScreensBack> back);
    void releaseInput(const std::map<std::string, std::string>& first);
    void finish(bool orphaned);
    void fail(const std::string& text);
    void oldVersionGone();
    void stopHeartbeat();
    WallClock::time_point now() const;

    std::shared_ptr<HandoffConnection> connection_;
    std::weak_ptr<HandoffReceiverHost> host_;
    HandoffAdopting* store_;
    std::optional<HandoffStoreRecord> welcome_;
    // What the running version reads of a screen given back, as its
    // welcome said.
    ScreenSnapshot::Bounds peerScreenBounds_ = ScreenSnapshot::kFixedBounds;
    std::string token_;
    std::string version_;
    Options options_;
    // No trim of freed memory runs while this side takes the sessions over:
    // it would hold the allocator against the main thread.
    memoryRelease::Hold memoryHold_;
    Stage stage_ = Stage::greeting;
    std::map<std::string, MovableTerminalHandle> panes_;
    std::set<std::string> expected_;
    std::set<std::string> attached_;
    int screensPending_ = 0;
    int screensNotWhole_ = 0; // of those shown at once
    // Screens left for later, by pane; rebuilt in the background once
    // `ready` is out.
    struct LaterScreens;
    std::shared_ptr<LaterScreens> later_;
    bool screensDone_ = false;
    bool terminalsConnected_ = false;
    // The running version sends the screens that do not show at once
    // after the first `snapshotsDone`, and a second one after them.
    bool laterScreens_ = false;
    std::set<std::string> firstScreens_;
    // Both sides agreed that screens come with their tails.
    bool screenTails_ = false;
    // Screens shown at once, in place and waiting for their tails: whether
    // each was replayed.
    std::map<std::string, bool> firstTails_;
    bool allScreensDone_ = false;
    std::set<std::string> screenCame_;
    // Panes whose screen was replayed before `ready`: those that a take-back
    // before it gives back.
    std::set<std::string> replayed_;
    std::shared_ptr<HandoffReadTally> tally_;
    // The panes' held output was let go at the confirmation.
    bool outputShown_ = false;
    // Both sides agreed that the typed input is handed over: the attached
    // terminals hold theirs until the running version's comes.
    bool keyboardHandOver_ = false;
    // The running version hears of sessions closed here from the cut-over
    // on, and those it heard of before the trial.
    bool closedBeforeTrial_ = false;
    std::set<std::string> closedEarly_;
    bool keyboardSaid_ = false;
    bool inputReleased_ = false;
    int controlSocket_ = -1; // owned until taken
    std::optional<WallClock::time_point> firstAttach_;
    std::optional<std::int64_t> gapMilliseconds_;
    Scheduler::Ticket heartbeatTicket_;
    std::int64_t sequence_ = 0;
    std::optional<HandoffPicture> lastJournal_;
};

template <>
struct CaseNames<HandoffReceiver::Stage> {
    static constexpr std::array<std::string_view, 6> names{"greeting", "building",
                                                           "attaching", "confirmed", "trial", "finished"};
};

} // namespace zorvik
