#pragma once

#include "terminal/OutputTurns.h"
#include "terminal/PtyProcessDelegate.h"

#include <QObject>
#include <QTimer>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace zorvik {

class ProcessExitMonitor;
class PtyChannel;

// The live connection between one terminal view and the child behind its
// pseudo-terminal: reads the child's output on an I/O thread into a bounded
// queue, hands it to the view on the main thread in the turns every
// process's output shares (see OutputTurns),
// writes input to the child, watches for the child's exit, ends the child,
// and can detach the running terminal so that another process can take it.
//
// Every public call but totalBytesRead() belongs on the main thread.
class PtyProcess final : public QObject, private OutputTurns::Source {
public:
    struct Detached {
        int fd;    // a duplicate of the master; the caller owns it
        pid_t pid; // the child's process id
    };

    // Its output is handed over in `turns`, which every process the
    // program makes shares and which outlives them all.
    explicit PtyProcess(OutputTurns& turns);
    ~PtyProcess() override;
    PtyProcess(const PtyProcess&) = delete;
    PtyProcess& operator=(const PtyProcess&) = delete;

    // The owning view. Not owned; the view outlives the process or clears it.
    void setDelegate(PtyProcessDelegate* delegate) { delegate_ = delegate; }
    PtyProcessDelegate* delegate() const { return delegate_; }

    // The child is connected and its output is being read.
    bool running() const { return running_.load(); }
    // The master descriptor; -1 when there is none.
    int childfd() const { return childfd_.load(); }
    // The child's process id; 0 before a child is connected and once its exit
    // has been reaped, so that nothing ever signals a recycled id.
    pid_t shellPid() const { return shellPid_; }
    // Every byte ever read on this object. Any thread.
    std::uint64_t totalBytesRead() const;
    // Also tells `counter` the total read after every read, on the reading
    // thread; unset: nothing is told. Main thread.
    void setReadCounter(std::function<void(std::uint64_t total)> counter);
    // Typed input still reaches the child after a detach.
    bool forwardingInput() const { return forwarding_; }

    // A detached descriptor parked here by a handoff that stopped reading;
    // owned by the process and closed when it goes away (or is replaced).
    int suspendedDescriptor() const { return suspendedDescriptor_; }
    void setSuspendedDescriptor(int fd);

    // Bytes every process has handed to its view so far: how hard sessions
    // are printing. Main thread.
    static std::uint64_t bytesDelivered();

    // Output read and not yet delivered, and whether reading has paused for
    // it; for diagnostics and tests.
    std::int64_t pendingBytes() const;
    bool readSuspendedForBackpressure() const;
    // Block the calling thread until more than `bytes` were read in all, or
    // until reading paused for output not yet delivered; false when
    // `ceiling` passed first. For callers that keep the main queue from
    // running while the reader goes on (tests of its pace). Any thread.
    bool waitForBytesRead(std::uint64_t bytes, std::chrono::milliseconds ceiling) const;
    bool waitForReadSuspended(std::chrono::milliseconds ceiling) const;

    // Takes over a master descriptor (which this object then owns) and its
    // child; starts watching the child and, unless `readNow` is false,
    // reading. Without reading, input still reaches the child and its exit
    // is still seen; the output waits in the terminal until startReading.
    void connect(int fd, pid_t pid, bool readNow = true);
    // Starts the reading a connect left for later; nothing otherwise.
    void startReading();
    // Connected without reading yet.
    bool readingLater() const { return readingLater_; }
    // Typed input for the child (keys, pastes, what is sent as typed).
    void send(std::string_view data);
    // The terminal emulator's answers to the child's queries: written at
    // once wherever this process still writes to the terminal, never held
    // and never refused after a hand-over (the queries came in output only
    // this process read).
    void sendReply(std::string_view data);
    // Input queued for the child and not yet taken by the terminal, the
    // input still written after a detach included.
    std::size_t queuedInputBytes() const;
    // Input the child has not read yet: what is queued here and what waits
    // in the terminal's own input queue (in canonical mode only whole lines
    // count there). Briefly opens the terminal's other end to ask.
    std::size_t unreadInputBytes() const;
    // The most input the application holds for a child that does not read:
    // beyond it terminal replies are dropped and agents' input refused.
    static constexpr std::size_t maxQueuedInput = std::size_t(2) << 20;
    // Ends the connection and sends SIGTERM to the child; process groups,
    // SIGHUP and SIGKILL are the session's business.
    void terminate();
    // Stops reading and hands back a duplicate of the master with the child;
    // none when there is nothing to detach. Input queued and not yet taken
    // by the terminal is still written to it, before anything forwarded.
    std::optional<Detached> detach(bool forwardingInput);
    // Detach in two halves: hands back the duplicate and stops watching the
    // child's exit, but goes on reading and showing its output, and sending
    // input, until stopReading. Whoever gets the duplicate reads nothing
    // from it before then. None when there is nothing to detach.
    std::optional<Detached> detachReadingOn();
    // Ends the reading a detachReadingOn left on, and waits for it: what
    // was read has reached the view when this returns, and nothing is read
    // afterwards. Input queued and not yet taken by the terminal is still
    // written to it, through a descriptor of its own, and typed input
    // follows it there when `forwardingInput`. Nothing unless reading went
    // on.
    void stopReading(bool forwardingInput);
    // Takes back a detachReadingOn before its stopReading: the child's exit
    // is watched here again and the process goes on as before it. The
    // duplicate handed out is the caller's to close.
    void cancelDetach();
    // Between detachReadingOn and stopReading (or cancelDetach).
    bool readingAfterDetach() const { return readingOn_; }
    // While reading on after detachReadingOn: from now on every byte
    // delivered to the view is also kept, until takeDelivered. A cancelDetach
    // drops what was kept and ends the keeping. Once maxKeptBytes are kept,
    // delivery pauses: output waits in the queue, then in the terminal, and
    // the child blocks, so nothing is lost and what is kept stays bounded.
    void keepDelivered();
    // What was delivered since keepDelivered (after stopReading: all of
    // it, with the queue), and the keeping ends. Empty when nothing was
    // kept. At most maxKeptBytes and the piece that crossed them, the rest
    // of the read being handed over, and pendingHighWaterBytes plus the
    // read that crossed them (see maxTakenBytes).
    std::string takeDelivered();
    static constexpr std::size_t maxKeptBytes = 0x100000; // 1 MiB
    // ---- typed input across a live update ----
    // From now on typed input waits here, in order, instead of reaching the
    // child: another process may still be writing what was typed before
    // (the version that handed this terminal over, until it hands its
    // input over too). Replies still go at once.
    void holdInput();
    // Writes `first` (what the other process had not written), then what
    // was held, and ends the holding. Nothing is written to a terminal
    // this process no longer has.
    void releaseInput(std::string first = {});
    bool holdingInput() const { return heldInput_.has_value(); }
    // This process takes no more typed input for the child, and hands over
    // what it was given and has not written yet, in order: the rest of
    // what a detach forwards, what the channel still queues, what is held.
    // Typed input sent afterwards is dropped (takesInput says so) until a
    // connect or a cancelled detach takes the terminal back, or a
    // holdInput keeps it for another hand-over.
    std::string handOverInput();
    // Typed input sent now reaches the child, or will: written, forwarded
    // after a detach or held.
    bool takesInput() const;
    // The typed input went to another process (handOverInput, or a
    // detach's forwarding stopped): the terminal is that process's now.
    bool inputHandedOver() const { return inputHandedOver_; }

    // Typed input no longer reaches the child after a detach (it is handed
    // over, as handOverInput says); what was queued before still does. A
    // connect to the same terminal writes what is left of it first; the
    // process going away, or a connect to another terminal, drops it.
    // With nothing left, the descriptor is closed.
    void stopForwardingInput();

    // The clock that times handing over this process's output, in
    // nanoseconds; unset: the monotonic clock. Tests set one they advance
    // themselves.
    void setSliceClock(std::function<std::uint64_t()> nowNs) { sliceClock_ = std::move(nowNs); }

    static constexpr std::size_t readSize = 0x20000;                // 128 KiB
    static constexpr std::size_t pendingChunkFlushThreshold = 32;
    static constexpr std::uint64_t pendingTimeSliceNs = 4'000'000;  // 4 ms
    static constexpr std::int64_t pendingHighWaterBytes = 0x400000; // 4 MiB
    static constexpr std::int64_t pendingLowWaterBytes = 0x100000;  // 1 MiB
    // With several sessions' output waiting at once, each turn's slice is
    // shared out among them, one piece of at most this size each in
    // rotation, so one turn of the main loop stays a few milliseconds long
    // however many sessions print, and requests, input and drawing are not
    // kept waiting behind dozens of floods.
    static constexpr std::size_t sharedPieceBytes = 0x1000;         // 4 KiB
    // A session alone takes larger pieces, yet not a whole read at once: a
    // read gathers up to 128 KiB, and a piece of output slow to take in
    // (new clusters, each one looked up and kept) costs about a millisecond
    // per 4 KiB, so a turn runs past its budget by at most a few
    // milliseconds.
    static constexpr std::size_t alonePieceBytes = 0x2000;          // 8 KiB
    // The most takeDelivered gives after stopReading: what was kept, up to
    // its bound and a piece past it; the read being handed over; the queue,
    // up to its high water and the read that crossed it.
    static constexpr std::size_t maxTakenBytes =
        maxKeptBytes + alonePieceBytes + readSize + std::size_t(pendingHighWaterBytes) + readSize;
    // A session that handed over at least this much since it joined the
    // turns and emptied its queue met a flood: it joins them again after
    // gatherMs, with what has been read by then, so the main loop takes a
    // flood in a few large passes instead of one small pass per read (a
    // pseudo-terminal gives a few KiB a read). Output after a quiet spell,
    // and small output, still goes at once.
    static constexpr std::size_t floodPassBytes = 0x400;            // 1 KiB
    static constexpr int gatherMs = 1;
    // Output of sessions nobody sees takes at most a third of the main
    // thread's time by the wall clock (see OutputTurns).
    static constexpr unsigned hiddenSpacing = 3;

    // Turns at the pace above on the monotonic clock: the composition root
    // makes one for all its processes (tests one for theirs).
    static OutputTurns makeOutputTurns();

private:
    void armRead();
    void readCompleted(std::string data, int error);
    bool enqueue(std::string bytes);
    // One piece for the turns (see OutputTurns::Source).
    Served serve(std::size_t piece) override;
    bool outputShown() const override;
    // The next chunk read; none when the queue is empty, which ends the
    // scheduled drain unless `stayScheduled` (a pass is due anyway).
    std::optional<std::string> nextChunk(bool stayScheduled = false);
    void processExited();
    void deliver(std::string_view bytes);
    void postDrain();
    void resumeAfterKept();
    // Closes the channel and hands back its input not yet written.
    std::string closeChannel();
    // Input queued after a detach and not yet written, when `fd` is the
    // same terminal; the writer after the detach ends either way.
    std::string takeForwarded(int fd);
    void dropExitMonitor();

    OutputTurns& turns_;
    PtyProcessDelegate* delegate_ = nullptr;
    std::atomic<int> childfd_{-1};
    pid_t shellPid_ = 0;
    std::atomic<bool> running_{false};
    // The I/O thread of `io_` stands in for both the read queue and the
    // stream channel's own queue: each read and its completion run there.
    // Closing the channel joins that thread, which stands in for waiting on
    // the channel-closed group and for a synchronous pass over the read queue.
    std::unique_ptr<PtyChannel> io_;
    std::unique_ptr<ProcessExitMonitor> exitMonitor_;
    std::atomic<bool> detaching_{false};
    bool readingLater_ = false;
    bool readingOn_ = false;
    std::optional<std::string> kept_; // delivered since keepDelivered
    // Left the turns with output queued because kept_ is full; the queue
    // is served again when the keeping ends.
    bool pausedForKept_ = false;

    mutable std::mutex pendingLock_; // guards the seven fields below
    std::vector<std::string> pendingChunks_;
    std::size_t pendingChunkIndex_ = 0;
    bool pendingScheduled_ = false;
    std::int64_t pendingBytes_ = 0;
    bool readSuspendedForBackpressure_ = false;
    std::uint64_t totalBytesRead_ = 0;
    std::function<void(std::uint64_t)> readCounter_;
    mutable std::condition_variable readGrew_; // told whenever the reader adds to the queue

    // The chunk being handed over in pieces, how far it got, and what was
    // handed over since the process joined the turns. Main thread.
    std::string current_;
    std::size_t currentOffset_ = 0;
    std::size_t handedInTurns_ = 0;
    // Joins the turns again after a flood emptied the queue, once more has
    // been read.
    QTimer gather_;

    int suspendedDescriptor_ = -1;
    // After a stopReading: a channel that only writes, on a duplicate of
    // the master of its own, made when there is input to forward or left
    // over (most processes never have). It writes the input queued before
    // the stop, then what send forwards while `forwarding_`, in order.
    std::unique_ptr<PtyChannel> forward_;
    bool forwarding_ = false;
    // Typed input held for a hand-over (holdInput), and whether it was
    // handed over (handOverInput).
    std::optional<std::string> heldInput_;
    bool inputHandedOver_ = false;
    std::function<std::uint64_t()> sliceClock_;
};

} // namespace zorvik
