#pragma once

#include "models/HandoffReclaim.h"
#include "models/HandoffStoreSide.h"
#include "telemetry/RollbackReason.h"
#include "handoff/MovableTerminalHandle.h"
#include "handoff/HandoffAuthenticator.h"
#include "handoff/HandoffConnection.h"
#include "handoff/WatchdogVerdict.h"

#include "platform/Scheduler.h"
#include "terminal/MemoryRelease.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zorvik {

// What the giving side does when its sender reaches a turn of the
// handoff. What to hand over comes from the store (HandoffPacking). Main
// thread.
class HandoffSenderHost {
public:
    virtual ~HandoffSenderHost() = default;
    // The new version takes over: the store's services given up, the
    // tray icon and the control listener gone.
    virtual void handoffRelease() = 0;
    // The listening control socket the release passes to a new version
    // that takes it, asked right after handoffRelease; -1 for none. It
    // stays the host's.
    virtual int controlSocketToPass() { return -1; }
    // The new version has the keyboard, or takes the windows' place
    // without saying so: every key the windows got reaches its terminal
    // first, then they go out of sight (unless the update was rolled back
    // meanwhile). May run the event loop.
    virtual void putWindowsAside() {}
    // The trial succeeded: the swap is committed and this process ends.
    virtual void senderCommitted() = 0;
    // The trial failed: every session comes back with `reclaim`, whose
    // descriptors the host now owns.
    virtual void senderRolledBack(RollbackReason reason, HandoffReclaim reclaim) = 0;
    // The trial failed and nothing more is taken from the new version: its
    // process ends now, before what it read is counted, so that output it
    // reads in its last moments is counted too. Before senderRolledBack.
    virtual void endNewVersion() = 0;
};

// The watch and the clocks of a sender; tests set their own.
struct HandoffSenderOptions {
    WatchdogVerdict::Limits limits;
    std::function<WatchdogVerdict::Clock::time_point()> clock;                    // unset: steady_clock
    std::function<std::chrono::system_clock::time_point()> wallClock;  // unset: system_clock (detachedAt)
    std::chrono::milliseconds tickInterval{250};
    // How long a rolled-back trial waits for the new version's screens.
    std::chrono::milliseconds takeBackLimit{3000};
    std::shared_ptr<Scheduler> scheduler; // the watch and the wait; unset: the event loop
    // What the new version counted it read of each terminal, by session id,
    // asked at a rollback when it said it counts (HandoffReadTally); none
    // or unset: every session it had may have been read.
    std::function<std::optional<std::map<std::string, std::uint64_t>>()> readTally;
    static constexpr std::size_t terminalsPerMessage = 64;
};

// The running version's side of a live update, over one accepted
// connection: it checks the new instance's greeting, describes the store,
// detaches every terminal and sends the masters and screens, lets the new
// version take over, then watches its trial until a commit or a rollback.
// When the new version names the screens it shows at once, those go first
// and `ready` comes before the others, which are captured only once it has
// taken over (its first heartbeat), in the trial, so that their work does
// not slow the new version down while it still rebuilds and shows what it
// shows, and their output is not held while it does; the trial commits only
// once the last of them is out and every message the new version needs is
// known to have been written. One that cannot be written rolls the update
// back: the new version lacks a session's terminal, screen or output.
// One per handoff, owned through shared_ptr (callbacks hold it weakly).
// Main thread only; only the encoding of screens runs on worker threads.
class HandoffSender : public std::enable_shared_from_this<HandoffSender> {
public:
    enum class Stage { awaitingHello, awaitingPrepared, sendingScreens, awaitingReady, watching, finished, takingBack };

    using SteadyClock = WatchdogVerdict::Clock;
    // Checks a greeting: none when accepted.
    using Authenticate = std::function<std::optional<HandoffAuthenticator::Refusal>(
        int socket, std::int64_t protocolVersion, const std::string& token)>;

    using Options = HandoffSenderOptions;

    // `store` says what to hand over and outlives the sender; none: an
    // empty store.
    static std::shared_ptr<HandoffSender> make(std::shared_ptr<HandoffConnection> connection,
                                               std::weak_ptr<HandoffSenderHost> host, const HandoffPacking* store,
                                               SteadyClock::time_point launchedAt, Authenticate authenticate,
                                               Options options = {});
    ~HandoffSender();

    // Takes the connection's messages and closing, starts it and the
    // watchdog tick. Sends nothing: the new instance speaks first. A
    // `greeting` already read off the connection is taken as its first
    // message.
    void start(std::optional<HandoffMessages::Hello> greeting = std::nullopt);
    // The new instance's process has exited. While the sessions are taken
    // back, what it wrote before its end (the screens it gave back) may
    // still wait on the connection, read on a thread of its own: the
    // take-back ends only at the connection's end, or at its limit.
    void newVersionExited();
    // One watchdog pass: stall tracking once `ready` came, then the
    // verdict. The timer runs it every tick interval.
    void tick();

    Stage stage() const { return stage_; }
    const WatchdogVerdict::Observation& observation() const { return observation_; }
    // What the new version reported when it confirmed; none before.
    const std::optional<HandoffMessages::Ready>& ready() const { return ready_; }
    // How many panes the store gave at the cut-over; 0 before it.
    int panesCutOver() const { return panesCutOver_; }

    // The sessions the new version said it closed, in the order it did.
    const std::vector<std::string>& closedThere() const { return closedIDs_; }

private:
    HandoffSender(std::shared_ptr<HandoffConnection> connection, std::weak_ptr<HandoffSenderHost> host,
                  const HandoffPacking* store, SteadyClock::time_point launchedAt, Authenticate authenticate,
                  Options options);

    struct Detached {
        std::string id;
        HandoffReclaim::Terminal terminal;
        MovableTerminalHandle pane;
    };

    void handle(HandoffMessage message, std::vector<int> descriptors);
    // The connection ended: everything the new version wrote was read.
    void connectionEnded();
    void applyVerdict();
    void authenticate(const HandoffMessages::Hello& hello);
    void cutOver(std::optional<std::vector<std::string>> firstScreens);
    struct Screens;
    void captureScreen(std::shared_ptr<Screens> screens);
    void sendFinishedScreens(Screens& screens);
    void endScreens();
    void screensProgressed(WatchdogVerdict::Seconds ahead);
    void endTail(const std::string& id, bool send);
    void endTailsOfEndedPrograms();
    void release();
    void handOverKeyboard();
    void stopInputHere();
    HandoffConnection::Completion confirmation();
    void written(std::optional<std::string> error);
    void endReadingOn(bool keep);
    void commit(bool sendCommit);
    void rollBack(RollbackReason reason);
    void takeBack(RollbackReason reason);
    void finishRollBack(RollbackReason reason);
    std::vector<std::string> outputLost(const HandoffReclaim& reclaim) const;
    void stopTimer();
    SteadyClock::time_point now() const;

    std::shared_ptr<HandoffConnection> connection_;
    std::weak_ptr<HandoffSenderHost> host_;
    const HandoffPacking* store_;
    Authenticate authenticate_;
    Options options_;
    // No trim of freed memory runs until the handoff ends: it would hold
    // the allocator against the main thread while the screens go out.
    std::optional<memoryRelease::Hold> memoryHold_{std::in_place};
    Stage stage_ = Stage::awaitingHello;
    WatchdogVerdict::Observation observation_;
    std::map<std::string, HandoffReclaim::Terminal> held_;
    std::vector<HandoffReclaim::Created> created_;
    std::vector<std::string> closedIDs_;
    std::optional<HandoffReclaim::Journal> latest_;
    std::map<std::string, std::uint64_t> bytesRead_;
    Scheduler::Ticket watchTicket_;
    std::optional<HandoffMessages::Ready> ready_;
    // The first heartbeat after `ready` came: the new version has taken
    // over and shows its window.
    bool tookOver_ = false;
    // The screens of a cut-over that names those shown first, until `ready`
    // lets the others go.
    std::shared_ptr<Screens> screensAfterReady_;
    // The last screen went out: a trial that ends may commit.
    bool allScreensSent_ = false;
    // Messages the new version needs (the store, terminals, screens,
    // tails, the ends of the screens, the release) handed to the
    // connection and not yet known to be written: the trial commits only
    // with none, and one that fails rolls the update back.
    int unconfirmed_ = 0;
    // The new version quits: the commit waits only for those.
    bool quitting_ = false;
    // Every screen's `snapshot` went out (its tail may not have), and
    // whether the later ones end with a second `snapshotsDone`.
    bool screensSent_ = false;
    bool laterScreensSplit_ = false;
    // What the new version's `prepared` said: later screens go with their
    // tails.
    bool screenTails_ = false;
    // Panes captured and read on here until the new version says their
    // screen is in place, by session id.
    std::map<std::string, MovableTerminalHandle> tailsDue_;
    // What the new version reads of a screen, as its greeting said.
    ScreenSnapshot::Bounds peerScreenBounds_ = ScreenSnapshot::kFixedBounds;
    // The screens whose next capture waits for a tail to go out.
    std::shared_ptr<Screens> screensAfterTail_;
    // A rolled-back trial whose screens come back: why, the screens so
    // far, and the limit of the wait.
    RollbackReason takingBackFor_ = RollbackReason::crashed;
    std::map<std::string, std::string> screensBack_;
    Scheduler::Ticket takeBackTicket_;
    int panesCutOver_ = 0;
    // What the new version's `prepared` said: it answers a take-back before
    // `ready` too, and counts what it reads.
    bool givesScreensBackEarly_ = false;
    bool talliesReads_ = false;
    // Panes detached at the cut-over whose output is still read here until
    // their capture.
    std::vector<MovableTerminalHandle> readingOn_;
    // Their sessions until their capture, or with tails until the tail
    // goes: the new version reads nothing of them before it, so output
    // waiting there is no stall of it (the wait for a screen in place has
    // its limit in the observation instead).
    std::set<std::string> readHere_;
    // Every pane detached at the cut-over, by session id: typed input goes
    // on reaching their programs from here until it is handed over.
    std::map<std::string, MovableTerminalHandle> inputPanes_;
    // What the new version's `prepared` said: it holds its typed input
    // until this side hands its own over, after `keyboardTaken`; this side
    // keeps its windows until then.
    bool keyboardHandOver_ = false;
    // This side takes no more typed input: handed over, or stopped at the
    // release.
    bool inputGone_ = false;
    // A hand-over of the keyboard is posted.
    bool keyboardDue_ = false;
    // The typed input a rolled-back trial's new version gave back.
    std::map<std::string, std::string> inputBack_;
};

} // namespace zorvik
