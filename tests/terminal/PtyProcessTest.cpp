#include "PtyTestHarness.h"
#include "platform/MainQueue.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <mutex>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <gtest/gtest.h>
#include <thread>

using namespace zorvik;
using namespace zorvik::test;
using Clock = std::chrono::steady_clock;

namespace {

// How long a wait on the test's own thread (the main queue held still on
// purpose) may take: far above what a loaded two-core machine needs, so
// only an event that never comes reaches it.
constexpr auto kCeiling = std::chrono::seconds(300);

unsigned char floodByte(unsigned long i) { // as the helper writes it
    return static_cast<unsigned char>((i * 131u) ^ (i >> 9));
}

// Where `output` first differs from the flood's bytes from its start, or
// its size when every byte is in place.
std::size_t firstWrongFloodByte(const std::string& output) {
    for (std::size_t i = 0; i < output.size(); ++i)
        if (static_cast<unsigned char>(output[i]) != floodByte(i))
            return i;
    return output.size();
}

void busyWait(std::chrono::nanoseconds d) {
    auto end = Clock::now() + d;
    while (Clock::now() < end) {
    }
}

// What the view saw at one delivery, with the process's queue state after
// the chunk was taken from the queue.
struct Delivery {
    std::size_t length;
    std::uint64_t deliveredAfter;  // bytes delivered including this chunk
    std::int64_t pending;          // pendingBytes then, read just before totalRead
    std::uint64_t totalRead;       // totalBytesRead at that moment
    bool suspended;                // reading paused for backpressure
    unsigned long turn;            // main-queue turn it ran in
};

TEST(PtyProcess, FloodArrivesInOrderWithBoundedQueueAndShortSlices) {
    OutputTurns turns = PtyProcess::makeOutputTurns();
    constexpr unsigned long total = 10ul << 20;
    PtyProcess process(turns);
    RecordingDelegate view;
    process.setDelegate(&view);
    view.output.reserve(total);

    // The main-queue turn counter: a task that posts itself again each turn,
    // so deliveries in one drain pass share a turn number. Shared, as the
    // last posted turn may run after this test.
    struct Ticker {
        unsigned long turn = 0;
        bool ticking = true;
        static void post(std::shared_ptr<Ticker> t) {
            MainQueue::post([t] {
                ++t->turn;
                if (t->ticking)
                    post(t);
            });
        }
    };
    auto ticker = std::make_shared<Ticker>();
    Ticker::post(ticker);

    // The slice is timed by a clock of the test's own: each delivery takes
    // 1.5 ms of it, so a pass may hand over three chunks (1.5, 3, 4.5 ms).
    std::uint64_t sliceClockNs = 0;
    constexpr std::uint64_t parseNs = 1'500'000;
    constexpr std::size_t chunksPerSlice = 3;
    process.setSliceClock([&] { return sliceClockNs; });

    std::vector<Delivery> deliveries;
    view.onRead = [&](std::string_view data) {
        // Stands in for parsing: about 40 MB/s, slower than the terminal
        // delivers, so the queue fills up.
        bool suspended = process.readSuspendedForBackpressure(); // before totalRead: no read while set
        busyWait(std::chrono::nanoseconds(25 * data.size()));
        sliceClockNs += parseNs;
        deliveries.push_back({data.size(), view.output.size(), process.pendingBytes(), process.totalBytesRead(),
                              suspended, ticker->turn});
    };

    pid_t pid = startChild(process, {ptyTestChild(), "flood", std::to_string(total)});
    ASSERT_GT(pid, 0);
    // Keep the main thread away at first, as a busy interface would: the
    // reader has to stop by itself at 4 MiB.
    ASSERT_TRUE(process.waitForReadSuspended(kCeiling));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(process.totalBytesRead(), std::uint64_t(process.pendingBytes())) << "nothing delivered yet";
    EXPECT_GE(process.pendingBytes(), PtyProcess::pendingHighWaterBytes);
    EXPECT_LT(process.pendingBytes(), PtyProcess::pendingHighWaterBytes + std::int64_t(PtyProcess::readSize))
        << "reading went on after the queue was full";
    ASSERT_TRUE(spinUntil([&] { return view.output.size() >= total; }, 60000))
        << "got " << view.output.size() << " bytes";
    ticker->ticking = false;
    ASSERT_TRUE(spinUntil([&] { return view.exits == 1; }));

    // Every byte, in order.
    ASSERT_EQ(view.output.size(), total);
    EXPECT_EQ(firstWrongFloodByte(view.output), total) << "first wrong byte";
    EXPECT_EQ(process.totalBytesRead(), total);

    // Reading paused once 4 MiB were queued, never much beyond, and resumed
    // only with 1 MiB or less left.
    std::int64_t maxQueued = 0;
    int pauses = 0, resumes = 0;
    for (std::size_t i = 0; i < deliveries.size(); ++i) {
        const Delivery& d = deliveries[i];
        // A delivery is a piece of a chunk taken from the queue: before its
        // chunk was taken the queue held at most what the previous delivery
        // left in it and what was read since.
        const std::int64_t queued =
            i == 0 ? static_cast<std::int64_t>(d.totalRead)
                   : deliveries[i - 1].pending + static_cast<std::int64_t>(d.totalRead - deliveries[i - 1].totalRead);
        maxQueued = std::max(maxQueued, queued);
        if (d.suspended && (i == 0 || !deliveries[i - 1].suspended))
            ++pauses;
        // Only taking the chunk of delivery i + 1 can clear the flag, and no
        // read happens while it is set, so what was left then is what was
        // queued at delivery i + 1 less what was read after the resume.
        if (i + 1 < deliveries.size() && d.suspended && !deliveries[i + 1].suspended) {
            ++resumes;
            const Delivery& next = deliveries[i + 1];
            const std::int64_t leftWhenResumed =
                next.pending - static_cast<std::int64_t>(next.totalRead - d.totalRead);
            EXPECT_LE(leftWhenResumed, std::int64_t{0x100000}) << "delivery " << i + 1;
        }
    }
    EXPECT_GE(pauses, 1);
    EXPECT_GE(resumes, 1);
    EXPECT_GE(maxQueued, PtyProcess::pendingHighWaterBytes);
    EXPECT_LT(maxQueued, PtyProcess::pendingHighWaterBytes + std::int64_t(PtyProcess::readSize));

    // A drain pass hands over no further chunk once a 4 ms slice has passed:
    // it holds the main thread for one slice plus one chunk at most. A pass
    // that began with reading paused (over 1 MiB queued, so more than three
    // chunks) runs for its whole slice.
    std::size_t passes = 0, fullPasses = 0;
    for (std::size_t i = 0; i < deliveries.size();) {
        std::size_t j = i;
        while (j + 1 < deliveries.size() && deliveries[j + 1].turn == deliveries[i].turn)
            ++j;
        const std::size_t length = j - i + 1;
        EXPECT_LE(length, chunksPerSlice) << "the pass that began at delivery " << i + 1 << " outran its slice";
        if (deliveries[i].suspended) {
            EXPECT_GE(length, chunksPerSlice) << "the pass that began at delivery " << i + 1 << " stopped early";
            ++fullPasses;
        }
        ++passes;
        i = j + 1;
    }
    EXPECT_GE(fullPasses, 1u);
    EXPECT_GT(passes, 20u);
    EXPECT_GT(passes, 20u);
}

// Several sessions with output waiting share the main thread: once all of
// them are draining, each turn of the loop gives every one of them one pass
// of its share of the slice, handing over one small piece, instead of one
// session's whole slice of large chunks after another's. Every byte still
// arrives, in order.
TEST(PtyProcess, BusySessionsShareEachTurnInSmallPieces) {
    OutputTurns outputTurns = PtyProcess::makeOutputTurns();
    constexpr int sessions = 4;
    constexpr unsigned long total = 2ul << 20;
    struct Ticker {
        unsigned long turn = 0;
        bool ticking = true;
        static void post(std::shared_ptr<Ticker> t) {
            MainQueue::post([t] {
                ++t->turn;
                if (t->ticking)
                    post(t);
            });
        }
    };
    struct Seen {
        int session;
        std::size_t length;
        unsigned long turn;
    };
    auto ticker = std::make_shared<Ticker>();
    // One clock for all: each delivery takes 1 ms of it, so a quarter of
    // the 4 ms slice is one delivery.
    std::uint64_t clockNs = 0;
    std::vector<Seen> seen;
    std::vector<std::unique_ptr<PtyProcess>> processes;
    std::vector<std::unique_ptr<RecordingDelegate>> views;
    for (int i = 0; i < sessions; ++i) {
        processes.push_back(std::make_unique<PtyProcess>(outputTurns));
        views.push_back(std::make_unique<RecordingDelegate>());
        processes[i]->setDelegate(views[i].get());
        processes[i]->setSliceClock([&] { return clockNs; });
        views[i]->onRead = [&, i](std::string_view data) {
            clockNs += 1'000'000;
            seen.push_back({i, data.size(), ticker->turn});
        };
        ASSERT_GT(startChild(*processes[i], {ptyTestChild(), "flood", std::to_string(total)}), 0);
    }
    // Output piles up for every session before the loop runs.
    auto allWaiting = [&] {
        for (const auto& p : processes)
            if (p->pendingBytes() < std::int64_t(1ul << 20))
                return false;
        return true;
    };
    for (const auto& p : processes)
        p->waitForBytesRead((1ul << 20) - 1, kCeiling);
    ASSERT_TRUE(allWaiting());
    Ticker::post(ticker);
    ASSERT_TRUE(spinUntil([&] {
        for (const auto& v : views)
            if (v->output.size() < total || v->exits == 0)
                return false;
        return true;
    }));
    ticker->ticking = false;

    for (const auto& v : views) {
        ASSERT_EQ(v->output.size(), total);
        EXPECT_EQ(firstWrongFloodByte(v->output), total) << "first wrong byte";
    }
    // From the first turn in which every session has drained until the
    // first megabyte (already waiting at the start) runs out for any.
    std::vector<std::size_t> delivered(sessions, 0);
    std::vector<bool> started(sessions, false);
    int startedCount = 0;
    unsigned long sharedFrom = 0;
    std::map<unsigned long, std::vector<int>> turns;
    for (const Seen& s : seen) {
        delivered[s.session] += s.length;
        if (delivered[s.session] > (1ul << 20))
            break;
        if (!started[s.session]) {
            started[s.session] = true;
            if (++startedCount == sessions)
                sharedFrom = s.turn + 1;
        }
        if (startedCount == sessions && s.turn >= sharedFrom) {
            EXPECT_LE(s.length, PtyProcess::sharedPieceBytes);
            turns[s.turn].push_back(s.session);
        }
    }
    ASSERT_GT(turns.size(), 10u);
    turns.erase(std::prev(turns.end())); // the last may be cut short by the window's end
    for (auto& [turn, who] : turns) {
        std::sort(who.begin(), who.end());
        EXPECT_EQ(who, (std::vector<int>{0, 1, 2, 3})) << "turn " << turn;
    }
}

// Writes `count` bytes of the flood pattern, starting at `from`, to a
// blocking descriptor.
void writePattern(int fd, unsigned long from, unsigned long count) {
    std::string bytes(count, '\0');
    for (unsigned long i = 0; i < count; ++i)
        bytes[i] = static_cast<char>(floodByte(from + i));
    for (std::size_t off = 0; off < bytes.size();) {
        ssize_t n = write(fd, bytes.data() + off, bytes.size() - off);
        ASSERT_GT(n, 0);
        off += static_cast<std::size_t>(n);
    }
}

bool waitForTotal(PtyProcess& process, std::uint64_t total) {
    process.waitForBytesRead(total - 1, kCeiling);
    return process.totalBytesRead() == total;
}

TEST(PtyProcess, QueueIsFullAtExactlyFourMebibytes) {
    OutputTurns turns = PtyProcess::makeOutputTurns();
    // A pipe in place of the terminal, so the byte counts are exact; the
    // main thread delivers nothing until the end.
    PtyProcess sleeper(turns);
    pid_t pid = startShell(sleeper, "exec sleep 30");
    ASSERT_GT(pid, 0);
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    PtyProcess process(turns);
    RecordingDelegate view;
    process.setDelegate(&view);
    process.connect(pipeFds[0], pid);

    constexpr unsigned long full = PtyProcess::pendingHighWaterBytes;
    std::thread([fd = pipeFds[1]] { writePattern(fd, 0, full - 1); }).join();
    ASSERT_TRUE(waitForTotal(process, full - 1));
    EXPECT_FALSE(process.readSuspendedForBackpressure()) << "0x3FFFFF queued is not full";

    writePattern(pipeFds[1], full - 1, 1);
    ASSERT_TRUE(waitForTotal(process, full));
    EXPECT_TRUE(process.readSuspendedForBackpressure()) << "0x400000 queued is full";
    writePattern(pipeFds[1], full, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(process.totalBytesRead(), full) << "reading went on with a full queue";

    // Delivering resumes the reader; everything arrives once, in order,
    // across many compactions of the queue.
    ASSERT_TRUE(spinUntil([&] { return view.output.size() == full + 1; }));
    EXPECT_GT(view.chunks, PtyProcess::pendingChunkFlushThreshold);
    EXPECT_EQ(firstWrongFloodByte(view.output), view.output.size()) << "first wrong byte";
    EXPECT_FALSE(process.readSuspendedForBackpressure());
    EXPECT_EQ(process.pendingBytes(), 0);

    close(pipeFds[1]);
    EXPECT_TRUE(spinUntil([&] { return !process.running(); })) << "a closed pipe is end of file";
    sleeper.terminate();
    waitForExit(pid);
}

namespace {

// A new terminal whose child side is raw, so that what the test writes
// there reaches the master unchanged: {master, child}, or {-1, -1} when
// one cannot be made.
std::pair<int, int> openRawTerminal() {
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0)
        return {-1, -1};
    termios raw{};
    const int child = grantpt(master) == 0 && unlockpt(master) == 0
                          ? ::ioctl(master, TIOCGPTPEER, O_RDWR | O_NOCTTY | O_CLOEXEC)
                          : -1;
    if (child < 0 || tcgetattr(child, &raw) != 0 || (cfmakeraw(&raw), tcsetattr(child, TCSANOW, &raw)) != 0) {
        if (child >= 0)
            ::close(child);
        ::close(master);
        return {-1, -1};
    }
    return {master, child};
}

// A process to connect to a raw terminal of the test's own, whose child
// side the test writes and reads, watching a sleeping shell; the shell is
// ended and the child side closed when the rig goes.
struct RawTerminalRig {
    OutputTurns turns = PtyProcess::makeOutputTurns();
    PtyProcess sleeper{turns};
    pid_t pid = -1;
    int master = -1;
    int child = -1;
    PtyProcess process{turns};
    RecordingDelegate view;

    RawTerminalRig() {
        pid = startShell(sleeper, "exec sleep 30");
        std::tie(master, child) = openRawTerminal();
        process.setDelegate(&view);
    }
    ~RawTerminalRig() {
        if (child >= 0)
            ::close(child);
        if (pid > 0) {
            sleeper.terminate();
            waitForExit(pid);
        }
    }
    // The shell started and the terminal opened: `process` may connect.
    void expectReady() const {
        ASSERT_GT(pid, 0);
        ASSERT_GE(child, 0) << "no terminal to test with";
    }
};

} // namespace

// A pseudo-terminal hands its reader a few KiB a read, whatever is asked.
// What waits in it when a read comes reaches the queue as one chunk (up to
// a read's size), not as one chunk per few KiB: a flood then costs the
// reader and the main thread a chunk per 128 KiB instead of per 4 KiB.
TEST(PtyProcess, OutputWaitingInTheTerminalIsReadAsOneChunk) {
    RawTerminalRig rig;
    ASSERT_NO_FATAL_FAILURE(rig.expectReady());
    std::vector<std::uint64_t> totals; // after each read, on the reading thread
    std::mutex totalsLock;
    rig.process.setReadCounter([&](std::uint64_t total) {
        std::lock_guard guard(totalsLock);
        if (total > 0)
            totals.push_back(total);
    });
    rig.process.connect(rig.master, rig.pid, false);
    // The terminal filled up before the first read: several reads' worth.
    ASSERT_EQ(fcntl(rig.child, F_SETFL, O_NONBLOCK), 0);
    unsigned long waiting = 0;
    for (char piece[1024];;) {
        for (std::size_t i = 0; i < sizeof piece; ++i)
            piece[i] = static_cast<char>(floodByte(waiting + i));
        const ssize_t n = ::write(rig.child, piece, sizeof piece);
        if (n <= 0)
            break;
        waiting += static_cast<unsigned long>(n);
    }
    ASSERT_GT(waiting, 8192u) << "the terminal holds too little to tell";
    rig.process.startReading();
    ASSERT_TRUE(waitForTotal(rig.process, waiting));
    {
        std::lock_guard guard(totalsLock);
        ASSERT_FALSE(totals.empty());
        EXPECT_EQ(totals.front(), waiting) << "read in " << totals.size() << " chunks";
    }
    ASSERT_TRUE(spinUntil([&] { return rig.view.output.size() == waiting; }));
    EXPECT_EQ(firstWrongFloodByte(rig.view.output), rig.view.output.size()) << "first wrong byte";

    rig.process.setReadCounter(nullptr);
}

// The terminal's file description is shared with every duplicate, and a
// holder in another process may make it blocking (a handed-over terminal
// is). Reading what the terminal holds then still stops once it is empty
// instead of waiting in a read: input sent afterwards is still written.
TEST(PtyProcess, ReadingAMadeBlockingTerminalNeverWaitsInARead) {
    RawTerminalRig rig;
    ASSERT_NO_FATAL_FAILURE(rig.expectReady());
    rig.process.connect(rig.master, rig.pid, false);
    const int flags = fcntl(rig.master, F_GETFL);
    ASSERT_EQ(fcntl(rig.master, F_SETFL, flags & ~O_NONBLOCK), 0);
    writePattern(rig.child, 0, 100);
    rig.process.startReading();
    ASSERT_TRUE(waitForTotal(rig.process, 100));
    ASSERT_EQ(fcntl(rig.master, F_SETFL, flags & ~O_NONBLOCK), 0); // blocking again, as a holder elsewhere may
    writePattern(rig.child, 100, 100);
    ASSERT_TRUE(waitForTotal(rig.process, 200));

    rig.process.send("ping");
    std::string got;
    pollfd p{rig.child, POLLIN, 0};
    for (auto until = Clock::now() + std::chrono::seconds(20); got.size() < 4 && Clock::now() < until;) {
        if (::poll(&p, 1, 100) > 0) {
            char buffer[16];
            const ssize_t n = ::read(rig.child, buffer, sizeof buffer);
            if (n > 0)
                got.append(buffer, std::size_t(n));
        }
    }
    EXPECT_EQ(got, "ping") << "the channel's thread waits in a read";
    writePattern(rig.child, 200, 1); // frees a thread that waits in a read
    ASSERT_TRUE(waitForTotal(rig.process, 201));
}

// Output slow to take in (text never drawn before, each cluster looked up
// and kept) reaches the queue in chunks of up to a whole read. A turn
// still ends within its budget and one small piece: one piece of a large
// chunk at this pace would hold the main thread for several milliseconds
// past the budget.
TEST(PtyProcess, ATurnOfSlowOutputEndsWithinItsBudgetAndOneSmallPiece) {
    OutputTurns turns = PtyProcess::makeOutputTurns();
    PtyProcess sleeper(turns);
    pid_t pid = startShell(sleeper, "exec sleep 30");
    ASSERT_GT(pid, 0);
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    PtyProcess process(turns);
    RecordingDelegate view;
    process.setDelegate(&view);
    struct Ticker {
        unsigned long turn = 0;
        bool ticking = true;
        static void post(std::shared_ptr<Ticker> t) {
            MainQueue::post([t] {
                ++t->turn;
                if (t->ticking)
                    post(t);
            });
        }
    };
    auto ticker = std::make_shared<Ticker>();
    // Taking in a byte costs 250 ns of the process's clock: 4 MB/s.
    constexpr std::uint64_t nsPerByte = 250;
    std::uint64_t clockNs = 0;
    process.setSliceClock([&] { return clockNs; });
    std::map<unsigned long, std::uint64_t> spentInTurn;
    view.onRead = [&](std::string_view data) {
        clockNs += data.size() * nsPerByte;
        spentInTurn[ticker->turn] += data.size() * nsPerByte;
    };
    process.connect(pipeFds[0], pid);

    // All of it queued, in large chunks, before the main loop runs.
    constexpr unsigned long total = 1ul << 20;
    std::thread writer([fd = pipeFds[1]] { writePattern(fd, 0, total); });
    ASSERT_TRUE(waitForTotal(process, total));
    writer.join();
    Ticker::post(ticker);
    ASSERT_TRUE(spinUntil([&] { return view.output.size() == total; }));
    ticker->ticking = false;

    ASSERT_GT(spentInTurn.size(), 10u);
    for (const auto& [turn, ns] : spentInTurn)
        EXPECT_LE(ns, PtyProcess::pendingTimeSliceNs + 2'500'000) << "turn " << turn;
    EXPECT_EQ(firstWrongFloodByte(view.output), view.output.size()) << "first wrong byte";

    close(pipeFds[1]);
    EXPECT_TRUE(spinUntil([&] { return !process.running(); }));
    sleeper.terminate();
    waitForExit(pid);
}

// A flood's last pass waits for more that never comes; the process goes
// idle after it, and output written after a quiet spell, large or as small
// as one byte, still reaches the view.
TEST(PtyProcess, OutputAfterAFloodStillArrives) {
    OutputTurns turns = PtyProcess::makeOutputTurns();
    PtyProcess sleeper(turns);
    pid_t pid = startShell(sleeper, "exec sleep 30");
    ASSERT_GT(pid, 0);
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    PtyProcess process(turns);
    RecordingDelegate view;
    process.setDelegate(&view);
    process.connect(pipeFds[0], pid);

    unsigned long written = 0;
    for (unsigned long burst : {1ul << 20, 1ul, PtyProcess::floodPassBytes * 4, 1ul, 2ul}) {
        std::thread([fd = pipeFds[1], written, burst] { writePattern(fd, written, burst); }).join();
        written += burst;
        ASSERT_TRUE(spinUntil([&] { return view.output.size() == written; }))
            << "after a burst of " << burst << " bytes got " << view.output.size() << " of " << written;
        EXPECT_EQ(process.pendingBytes(), 0);
    }
    EXPECT_EQ(firstWrongFloodByte(view.output), view.output.size()) << "first wrong byte";

    close(pipeFds[1]);
    EXPECT_TRUE(spinUntil([&] { return !process.running(); }));
    sleeper.terminate();
    waitForExit(pid);
}

TEST(PtyProcess, OutputLeftInTheTerminalWhenTheChildExitsIsStillDelivered) {
    OutputTurns turns = PtyProcess::makeOutputTurns();
    // The child fills the queue, so reading pauses; only then does it write
    // a short tail (far less than the terminal itself holds, so it can
    // finish) and exit. The tail waits in the terminal and must still be
    // read once the queue drains, although the exit came first.
    constexpr unsigned long bulk = PtyProcess::pendingHighWaterBytes;
    constexpr unsigned long tail = 1500;
    constexpr unsigned long total = bulk + tail;
    PtyProcess process(turns);
    RecordingDelegate view;
    process.setDelegate(&view);
    pid_t pid = startChild(process, {ptyTestChild(), "flood", std::to_string(bulk), std::to_string(tail)});
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(process.waitForReadSuspended(kCeiling));
    process.send("g"); // the tail may come now; reading stays paused

    const auto deadline = Clock::now() + kCeiling;
    siginfo_t info{};
    while (Clock::now() < deadline) {
        info.si_pid = 0;
        if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(info.si_pid, pid) << "the child did not exit";
    ASSERT_TRUE(process.readSuspendedForBackpressure());
    ASSERT_LE(process.totalBytesRead(), bulk) << "the tail was read while reading was paused";

    ASSERT_TRUE(spinUntil([&] { return view.exits == 1 && view.output.size() == total; }))
        << view.output.size() << " of " << total << " bytes";
    EXPECT_EQ(firstWrongFloodByte(view.output), view.output.size()) << "first wrong byte";
}

TEST(PtyProcess, ChildClosingItsSideEndsReadingButExitIsReportedOnlyAtExit) {
    OutputTurns turns = PtyProcess::makeOutputTurns();
    PtyProcess process(turns);
    RecordingDelegate view;
    process.setDelegate(&view);
    pid_t pid = startShell(process, "printf 'last words'; exec 0<&- 1>&- 2>&-; sleep 1");
    ASSERT_GT(pid, 0);

    ASSERT_TRUE(spinUntil([&] { return !process.running(); }));
    EXPECT_EQ(process.childfd(), -1);
    EXPECT_EQ(view.exits, 0);
    EXPECT_TRUE(processAlive(pid)) << "end of file came from the exit, not the closed side";
    spinUntil([&] { return view.output == "last words"; });
    EXPECT_EQ(view.output, "last words");

    // Input after end of file goes nowhere, not even to an error line
    // (looked for once the exit, a second later, is in).
    testing::internal::CaptureStdout();
    process.send("dropped\n");
    ASSERT_TRUE(spinUntil([&] { return view.exits == 1; }));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(process.running());
    EXPECT_EQ(process.shellPid(), 0) << "a reaped id is forgotten";
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1) << "already reaped";
    EXPECT_EQ(errno, ECHILD);
}

TEST(PtyProcess, ExitIsReportedOnceAndTheChildReaped) {
    OutputTurns turns = PtyProcess::makeOutputTurns();
    PtyProcess process(turns);
    RecordingDelegate view;
    process.setDelegate(&view);
    pid_t pid = startShell(process, "printf bye; exit 3");
    ASSERT_GT(pid, 0);
    EXPECT_EQ(process.shellPid(), pid);
    ASSERT_TRUE(spinUntil([&] { return view.exits == 1 && view.output == "bye"; }));
    test::drainMainQueue(); // a second report would be queued by now
    test::drainMainQueue();
    EXPECT_EQ(view.exits, 1);
    EXPECT_FALSE(process.running());
    EXPECT_EQ(processState(pid), 0) << "no zombie";
}

TEST(PtyProcess, ConnectingToAChildThatIsAlreadyGoneReportsItsExit) {
    OutputTurns turns = PtyProcess::makeOutputTurns();
    // A handed-over terminal whose process ended (and was reaped elsewhere)
    // before the watch could start.
    PtyForkRequest request;
    request.executable = "/bin/true";
    request.arguments = {"/bin/true"};
    PtyForkResult child = forkPty(request);
    ASSERT_TRUE(child.ok()) << child.errorMessage();
    ASSERT_EQ(waitForExit(child.pid), 0);
    PtyProcess process(turns);
    RecordingDelegate view;
    process.setDelegate(&view);
    process.connect(child.master, child.pid);
    EXPECT_TRUE(spinUntil([&] { return view.exits == 1; }));
    EXPECT_FALSE(process.running());
    EXPECT_EQ(process.shellPid(), 0);
}

std::atomic<int> termsReceived{0};

TEST(PtyProcess, AnAdoptedShellThatIsNotOurChildReportsItsExitAndIsNeverReaped) {
    OutputTurns turns = PtyProcess::makeOutputTurns();
    // The terminal's shell is another process's child, as a handed-over one
    // is: here a grandchild started in the background by our own child.
    PtyForkRequest request;
    request.executable = "/bin/sh";
    request.arguments = {"/bin/sh", "-c", "sleep 600 & echo pid=$!; wait"};
    request.environment = {"PATH=/usr/bin:/bin"};
    PtyForkResult parent = forkPty(request);
    ASSERT_TRUE(parent.ok()) << parent.errorMessage();
    std::string said;
    char buffer[256];
    while (said.find('\n') == std::string::npos) {
        pollfd readable{parent.master, POLLIN, 0};
        ASSERT_EQ(poll(&readable, 1, 60000), 1);
        const ssize_t n = read(parent.master, buffer, sizeof buffer);
        ASSERT_GT(n, 0) << std::strerror(errno);
        said.append(buffer, std::size_t(n));
    }
    const pid_t shell = pid_t(std::stol(said.substr(said.find("pid=") + 4)));
    PtyProcess process(turns);
    RecordingDelegate view;
    process.setDelegate(&view);
    process.connect(parent.master, shell);
    EXPECT_TRUE(process.running());
    EXPECT_EQ(process.shellPid(), shell);

    ASSERT_EQ(kill(shell, SIGKILL), 0);
    ASSERT_TRUE(spinUntil([&] { return view.exits == 1; })) << "the exit comes from the process watch";
    EXPECT_EQ(process.shellPid(), 0) << "forgotten: its id may be given out again";
    EXPECT_EQ(waitpid(shell, nullptr, WNOHANG), -1) << "not ours to reap";
    EXPECT_EQ(errno, ECHILD);
    EXPECT_EQ(waitForExit(parent.pid), 0) << "our own child is reaped by us";
}

TEST(PtyProcess, TerminateOnANeverConnectedProcessSendsNothing) {
    OutputTurns turns = PtyProcess::makeOutputTurns();
    // Were kill(0, SIGTERM) sent, it would reach this whole process group.
    struct sigaction count {}, old {};
    count.sa_handler = [](int) { ++termsReceived; };
    sigaction(SIGTERM, &count, &old);
    PtyProcess process(turns);
    process.terminate();
    EXPECT_FALSE(process.running());
    EXPECT_EQ(process.childfd(), -1);
    // A signal sent to a group holding this process is handled here before
    // kill(2) returns to it.
    sigaction(SIGTERM, &old, nullptr);
    EXPECT_EQ(termsReceived, 0);
    EXPECT_FALSE(process.detach(true).has_value());
}

TEST(PtyProcess, TerminateSendsSigtermAndReportsNoExit) {
    OutputTurns turns = PtyProcess::makeOutputTurns();
    PtyProcess process(turns);
    RecordingDelegate view;
    process.setDelegate(&view);
    // Closing the master hangs the terminal up; the child ignores that, so
    // only the SIGTERM can end it.
    pid_t pid = startShell(process, "trap '' HUP; printf ready; exec sleep 30");
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(spinUntil([&] { return view.output == "ready"; }));
    process.terminate();
    EXPECT_FALSE(process.running());
    EXPECT_EQ(process.childfd(), -1);
    int status = waitForExit(pid);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    test::drainMainQueue(); // the exit, had it been watched, is readable now
    EXPECT_EQ(view.exits, 0);
}

TEST(PtyProcess, InputReachesTheChildWholeAndInOrder) {
    OutputTurns turns = PtyProcess::makeOutputTurns();
    // Far more than the terminal's input queue holds: the writer must wait
    // for room and keep every buffer whole and in order.
    std::string file = tempPath("input");
    PtyProcess process(turns);
    RecordingDelegate view;
    process.setDelegate(&view);
    constexpr std::size_t total = 300000;
    pid_t pid = startShell(process, "stty raw -echo; printf ready; head -c " + std::to_string(total) + " > '" +
                                        file + "'; printf done");
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(spinUntil([&] { return view.output == "ready"; }));
    std::string sent;
    for (std::size_t size = 1; sent.size() < total; size = size * 3 % 7919 + 1) {
        std::string piece;
        for (std::size_t k = 0; k < size && sent.size() + piece.size() < total; ++k)
            piece.push_back(static_cast<char>('!' + (sent.size() + piece.size()) * 7 % 90));
        sent += piece;
        process.send(piece);
    }
    ASSERT_TRUE(spinUntil([&] { return view.output == "readydone"; })) << view.output;
    EXPECT_TRUE(readFile(file) == sent) << "the child received " << readFile(file).size() << " bytes";
    std::filesystem::remove(file);
    spinUntil([&] { return view.exits == 1; });
}

TEST(PtyProcess, InputTheChildHasNotReadIsCountedUntilItReadsIt) {
    OutputTurns turns = PtyProcess::makeOutputTurns();
    // The child waits on a gate before it reads: what was sent sits in the
    // terminal's own input queue, past this object's queue, and still counts.
    std::string gate = tempPath("gate");
    ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0);
    PtyProcess process(turns);
    RecordingDelegate view;
    process.setDelegate(&view);
    pid_t pid = startShell(process, "stty raw -echo; printf ready; cat '" + gate +
                                        "' >/dev/null; head -c 5 >/dev/null; printf done");
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(spinUntil([&] { return view.output == "ready"; }));
    EXPECT_EQ(process.unreadInputBytes(), 0u);
    process.send("hello");
    // The kernel hands written bytes to the other end's queue a moment
    // after the write returns.
    EXPECT_TRUE(spinUntil([&] { return process.unreadInputBytes() == 5u; })) << process.unreadInputBytes();
    ::close(::open(gate.c_str(), O_WRONLY)); // lets the child read
    ASSERT_TRUE(spinUntil([&] { return view.output == "readydone"; })) << view.output;
    EXPECT_EQ(process.unreadInputBytes(), 0u);
    spinUntil([&] { return view.exits == 1; });
    EXPECT_EQ(process.unreadInputBytes(), 0u);
    std::filesystem::remove(gate);
}

TEST(PtyProcess, DetachFlushesQueuedOutputAndForwardsInputUntilStopped) {
    OutputTurns turns = PtyProcess::makeOutputTurns();
    std::string first = tempPath("first"), second = tempPath("second");
    PtyProcess process(turns);
    RecordingDelegate view;
    process.setDelegate(&view);
    pid_t pid = startShell(process, "stty -echo; printf before; read a; printf %s \"$a\" > '" + first +
                                        "'; read b; printf %s \"$b\" > '" + second + "'; sleep 30");
    ASSERT_GT(pid, 0);

    // Let the output be read but not delivered: the main queue does not run.
    process.waitForBytesRead(5, kCeiling);
    ASSERT_EQ(view.output, "");

    std::optional<PtyProcess::Detached> detached = process.detach(true);
    ASSERT_TRUE(detached.has_value());
    EXPECT_EQ(view.output, "before") << "flushed before detach returned";
    EXPECT_EQ(detached->pid, pid);
    EXPECT_FALSE(process.running());
    EXPECT_EQ(process.childfd(), -1);
    EXPECT_TRUE(process.forwardingInput());
    EXPECT_FALSE(fcntl(detached->fd, F_GETFL) & O_NONBLOCK);
    EXPECT_TRUE(fcntl(detached->fd, F_GETFD) & FD_CLOEXEC);

    process.send("typed\n");
    EXPECT_TRUE(spinUntil([&] { return readFile(first) == "typed"; }));

    process.stopForwardingInput();
    EXPECT_FALSE(process.forwardingInput());
    process.send("dropped\n");
    EXPECT_FALSE(std::filesystem::exists(second));
    // The terminal itself still works through the detached descriptor, and
    // the child's next line is that one: nothing was forwarded before it.
    ASSERT_EQ(write(detached->fd, "direct\n", 7), 7);
    ASSERT_TRUE(spinUntil([&] { return !readFile(second).empty(); }));
    EXPECT_EQ(readFile(second), "direct");

    // The child is no longer this object's: its exit is not reported.
    kill(pid, SIGKILL);
    EXPECT_GE(waitForExit(pid), 0);
    test::drainMainQueue(); // the exit, had it been watched, is readable now
    EXPECT_EQ(view.exits, 0);
    close(detached->fd);
    std::filesystem::remove(first);
    std::filesystem::remove(second);
}

TEST(PtyProcess, DetachWithoutForwardingDropsInputAndReconnectStopsForwarding) {
    OutputTurns turns = PtyProcess::makeOutputTurns();
    std::string file = tempPath("noforward");
    PtyProcess process(turns);
    RecordingDelegate view;
    process.setDelegate(&view);
    pid_t pid = startShell(process, "stty -echo; printf go; read a; printf %s \"$a\" > '" + file + "'");
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(spinUntil([&] { return view.output == "go"; }));
    std::optional<PtyProcess::Detached> detached = process.detach(false);
    ASSERT_TRUE(detached.has_value());
    EXPECT_FALSE(process.forwardingInput());
    process.send("lost\n");
    EXPECT_FALSE(std::filesystem::exists(file)); // and the line read next is the one sent after reconnecting
    EXPECT_FALSE(process.detach(true).has_value()) << "nothing left to detach";

    // Taking the same terminal back (a failed handoff) makes it live again.
    process.connect(detached->fd, detached->pid);
    EXPECT_TRUE(process.running());
    process.send("back\n");
    ASSERT_TRUE(spinUntil([&] { return !readFile(file).empty(); }));
    EXPECT_EQ(readFile(file), "back");
    EXPECT_TRUE(spinUntil([&] { return view.exits == 1; }));
    std::filesystem::remove(file);

    // Connecting while forwarding closes the forward descriptor first.
    PtyProcess other(turns);
    pid_t second = startShell(other, "sleep 30");
    ASSERT_TRUE(other.detach(true).has_value());
    ASSERT_TRUE(other.forwardingInput());
    pid_t third = startShell(other, "sleep 30");
    EXPECT_FALSE(other.forwardingInput());
    for (pid_t p : {second, third}) {
        kill(p, SIGKILL);
        waitForExit(p);
    }
}

// Input the child has not taken yet when its terminal is handed over (or
// taken back) reaches it once and in order, before anything typed later,
// whichever way the hand-over goes. A write that the terminal took while
// the channel was closing was once given back as unwritten all the same,
// and its bytes (3.5 KiB here) reached the child twice.
TEST(PtyProcess, InputQueuedWhenTheTerminalIsHandedOverReachesTheChildOnceAndInOrder) {
    enum class Step { detachForwarding, readOnThenStopForwarding, readOnThenStopWithoutForwarding, takenBack,
                      takenBackAfterForwardingStopped };
    struct Case {
        const char* name;
        Step step;
    };
    const Case cases[] = {
        {"detached while forwarding", Step::detachForwarding},
        {"read on, then stopped while forwarding", Step::readOnThenStopForwarding},
        {"read on, then stopped without forwarding", Step::readOnThenStopWithoutForwarding},
        {"detached, then taken back", Step::takenBack},
        {"detached, forwarding stopped, then taken back", Step::takenBackAfterForwardingStopped},
    };
    OutputTurns turns = PtyProcess::makeOutputTurns();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Far more than the terminal holds, sent while the child waits on a
        // gate: most of it is still queued here when the terminal goes.
        const std::string gate = tempPath("handgate"), file = tempPath("handinput");
        ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0);
        // Numbered, so a byte out of place shows where it came from.
        std::string early;
        for (std::size_t i = 0; early.size() < 200000; ++i)
            early += std::to_string(i) + ";";
        early.resize(200000);
        const std::string later = "LATER", last = "LAST";
        const bool forwards = c.step != Step::readOnThenStopWithoutForwarding &&
                              c.step != Step::takenBackAfterForwardingStopped;
        const bool takenBack = c.step == Step::takenBack || c.step == Step::takenBackAfterForwardingStopped;
        std::string expected = early + (forwards ? later : "") + (takenBack ? last : "");

        PtyProcess process(turns);
        RecordingDelegate view;
        process.setDelegate(&view);
        const pid_t pid = startShell(process, "stty raw -echo; printf ready; cat '" + gate + "' >/dev/null; head -c " +
                                                  std::to_string(expected.size()) + " > '" + file + "'; printf done");
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(spinUntil([&] { return view.output == "ready"; }));
        process.send(early);
        ASSERT_TRUE(spinUntil([&] { return process.queuedInputBytes() < early.size(); }));
        ASSERT_GT(process.queuedInputBytes(), 0u) << "the terminal took it all: nothing was queued";

        std::optional<PtyProcess::Detached> detached;
        if (c.step == Step::readOnThenStopForwarding || c.step == Step::readOnThenStopWithoutForwarding) {
            detached = process.detachReadingOn();
            ASSERT_TRUE(detached.has_value());
            process.stopReading(forwards);
        } else {
            detached = process.detach(true);
            ASSERT_TRUE(detached.has_value());
        }
        if (c.step == Step::takenBackAfterForwardingStopped)
            process.stopForwardingInput();
        process.send(later); // forwarded, or dropped when nothing forwards
        if (takenBack) {
            process.connect(detached->fd, detached->pid);
            detached.reset();
            process.send(last);
        }
        EXPECT_GT(process.queuedInputBytes(), 0u) << "still waiting for the child";

        ::close(::open(gate.c_str(), O_WRONLY)); // the child reads from here on
        if (takenBack) {
            ASSERT_TRUE(spinUntil([&] { return view.output == "readydone"; })) << view.output;
        } else {
            ASSERT_TRUE(spinUntil([&] { return readFile(file).size() >= expected.size(); }))
                << "the child received " << readFile(file).size() << " of " << expected.size() << " bytes";
        }
        const std::string received = readFile(file);
        const auto wrong = std::mismatch(received.begin(), received.end(), expected.begin(), expected.end());
        EXPECT_TRUE(received == expected)
            << "the child received " << received.size() << " bytes, the first wrong at "
            << (wrong.first - received.begin()) << ": \""
            << received.substr(size_t(wrong.first - received.begin()), 24) << "\" instead of \""
            << expected.substr(size_t(wrong.second - expected.begin()), 24) << "\"";
        EXPECT_TRUE(spinUntil([&] { return process.queuedInputBytes() == 0; }));
        kill(pid, SIGKILL);
        if (takenBack)
            spinUntil([&] { return view.exits == 1; });
        else
            waitForExit(pid);
        if (detached)
            ::close(detached->fd);
        std::filesystem::remove(gate);
        std::filesystem::remove(file);
    }
}

// Two processes of the application writing to one terminal in turn, as a
// live update's two versions do: the one that hands its typed input over
// gives back exactly what the terminal has not taken yet (much of it: the
// child waits on a gate) and takes no more; the other writes that first,
// then what it was given meanwhile. Whichever side hands over, whether it
// was reading the terminal on, forwarding after a detach, writing or still
// holding, the child gets every byte once and in order.
TEST(PtyProcess, TypedInputHandedToAnotherWriterReachesTheChildOnceAndInOrder) {
    enum class From { forwarding, readingOn, receivingWriting, receivingHolding };
    struct Case {
        const char* name;
        From from;
    };
    const Case cases[] = {
        {"the giving side, forwarding after its detach", From::forwarding},
        {"the giving side, reading the terminal on", From::readingOn},
        {"the receiving side giving back what it had not written", From::receivingWriting},
        {"the receiving side giving back what it held", From::receivingHolding},
    };
    OutputTurns turns = PtyProcess::makeOutputTurns();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string gate = tempPath("writergate"), file = tempPath("writerinput");
        ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0);
        std::string early;
        for (std::size_t i = 0; early.size() < 200000; ++i)
            early += std::to_string(i) + ";";
        early.resize(200000);
        const std::string typedThere = "<typed there>", typedHere = "<typed here>";
        const std::string expected = early + typedThere + typedHere;

        // The giving side starts the child and detaches; the receiving side
        // connects the terminal and holds its typed input.
        PtyProcess giving(turns), receiving(turns);
        RecordingDelegate givingView, receivingView;
        giving.setDelegate(&givingView);
        receiving.setDelegate(&receivingView);
        const pid_t pid = startShell(giving, "stty raw -echo; printf ready; cat '" + gate + "' >/dev/null; head -c " +
                                                 std::to_string(expected.size()) + " > '" + file + "'; printf done");
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(spinUntil([&] { return givingView.output == "ready"; }));
        std::optional<PtyProcess::Detached> detached =
            c.from == From::readingOn ? giving.detachReadingOn() : giving.detach(true);
        ASSERT_TRUE(detached.has_value());
        receiving.connect(::fcntl(detached->fd, F_DUPFD_CLOEXEC, 0), detached->pid, false);
        receiving.holdInput();
        const bool back = c.from == From::receivingWriting || c.from == From::receivingHolding;
        PtyProcess& from = back ? receiving : giving;
        if (back) {
            // The giving side handed over already; the receiving side
            // writes, or still holds, when the sessions are taken back.
            EXPECT_EQ(giving.handOverInput(), "");
            if (c.from == From::receivingWriting)
                receiving.releaseInput();
        }
        from.send(early);
        if (c.from != From::receivingHolding) {
            ASSERT_TRUE(spinUntil([&] { return from.queuedInputBytes() < early.size(); }));
            ASSERT_GT(from.queuedInputBytes(), 0u) << "the terminal took it all: nothing was queued";
        }
        from.send(typedThere);
        if (!back)
            receiving.send(typedHere); // held until the hand-over
        ASSERT_TRUE(from.takesInput());

        const std::string rest = from.handOverInput();
        EXPECT_FALSE(from.takesInput());
        EXPECT_TRUE(from.inputHandedOver());
        EXPECT_GT(rest.size(), typedThere.size()) << "what the terminal had not taken comes back";
        from.send("<after the hand-over>");
        EXPECT_EQ(from.queuedInputBytes(), 0u) << "nothing typed is taken after the hand-over";
        ::close(::open(gate.c_str(), O_WRONLY)); // the child reads from here on
        if (back) {
            giving.connect(std::exchange(detached->fd, -1), detached->pid);
            EXPECT_TRUE(giving.takesInput());
            giving.send(rest);
            giving.send(typedHere);
        } else {
            receiving.releaseInput(rest);
        }
        ASSERT_TRUE(spinUntil([&] { return readFile(file).size() >= expected.size(); }))
            << "the child received " << readFile(file).size() << " of " << expected.size() << " bytes";
        const std::string received = readFile(file);
        const auto wrong = std::mismatch(received.begin(), received.end(), expected.begin(), expected.end());
        EXPECT_TRUE(received == expected)
            << "the child received " << received.size() << " bytes, the first wrong at "
            << (wrong.first - received.begin()) << ": \""
            << received.substr(size_t(wrong.first - received.begin()), 24) << "\" instead of \""
            << expected.substr(size_t(wrong.second - expected.begin()), 24) << "\"";
        kill(pid, SIGKILL);
        EXPECT_TRUE(spinUntil([&] { return receivingView.exits == 1; })) << "the receiving side watches the child";
        if (detached->fd >= 0)
            ::close(detached->fd);
        std::filesystem::remove(gate);
        std::filesystem::remove(file);
    }
}

TEST(PtyProcess, OutputStillQueuedWhenTheProcessGoesAwayIsDropped) {
    OutputTurns turns = PtyProcess::makeOutputTurns();
    // Release while reading and while a drain is posted: no crash, and the
    // child's terminal is closed (it sees a hang-up).
    RecordingDelegate view;
    pid_t pid;
    {
        PtyProcess process(turns);
        process.setDelegate(&view);
        pid = startChild(process, {ptyTestChild(), "flood", std::to_string(8u << 20)});
        ASSERT_GT(pid, 0);
        process.waitForBytesRead(0, kCeiling);
    }
    drainMainQueue();
    int status = waitForExit(pid);
    ASSERT_TRUE(WIFSIGNALED(status) || WIFEXITED(status));
}

} // namespace

namespace {

// What the terminal behind `fd` gives until `text` is in it, polling with
// a generous ceiling.
std::string readUntil(int fd, const std::string& text) {
    std::string got;
    const auto deadline = Clock::now() + kCeiling;
    while (got.find(text) == std::string::npos && Clock::now() < deadline) {
        pollfd p{fd, POLLIN, 100};
        if (::poll(&p, 1, 100) < 1)
            continue;
        char buffer[256];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0)
            got.append(buffer, std::size_t(n));
    }
    return got;
}

} // namespace

// A shell running `script` whose process handed its terminal out with
// detachReadingOn.
struct ReadOnAfterDetach {
    OutputTurns turns = PtyProcess::makeOutputTurns();
    PtyProcess process{turns};
    RecordingDelegate view;
    pid_t pid = 0;
    std::optional<PtyProcess::Detached> detached;
    explicit ReadOnAfterDetach(const std::string& script) {
        process.setDelegate(&view);
        pid = startShell(process, script);
        if (pid > 0)
            detached = process.detachReadingOn();
    }
};

TEST(PtyProcess, DetachReadingOnShowsOutputUntilStopReadingAndNotAByteAfter) {
    ReadOnAfterDetach shell("stty -echo; while read l; do echo \"got $l\"; done");
    PtyProcess& process = shell.process;
    RecordingDelegate& view = shell.view;
    const std::optional<PtyProcess::Detached>& detached = shell.detached;
    ASSERT_TRUE(detached.has_value());
    const pid_t pid = shell.pid;
    EXPECT_EQ(detached->pid, pid);
    EXPECT_TRUE(process.readingAfterDetach());
    EXPECT_FALSE(process.detachReadingOn().has_value()) << "handed out once";
    // Input and output go on here as before.
    process.send("one\n");
    ASSERT_TRUE(spinUntil([&] { return view.output.find("got one") != std::string::npos; })) << view.output;

    // Read but not yet delivered when the reading stops: the main queue
    // does not run meanwhile.
    const std::uint64_t before = process.totalBytesRead();
    process.send("two\n");
    ASSERT_TRUE(process.waitForBytesRead(before + std::strlen("got two\r\n") - 1, kCeiling)) << view.output;
    process.stopReading(true);
    EXPECT_NE(view.output.find("got two"), std::string::npos) << "delivered before stopReading returned";
    EXPECT_FALSE(process.readingAfterDetach());
    EXPECT_FALSE(process.running());
    EXPECT_EQ(process.childfd(), -1);
    EXPECT_TRUE(process.forwardingInput());

    // Forwarded input is answered on the detached descriptor alone.
    process.send("three\n");
    EXPECT_NE(readUntil(detached->fd, "got three").find("got three"), std::string::npos);
    ASSERT_EQ(::write(detached->fd, "four\n", 5), 5);
    EXPECT_NE(readUntil(detached->fd, "got four").find("got four"), std::string::npos);
    test::drainMainQueue();
    EXPECT_EQ(view.output.find("three"), std::string::npos);
    EXPECT_EQ(view.output.find("four"), std::string::npos);
    process.stopReading(true); // nothing left to stop

    // The child is not this object's any more: its exit is not reported.
    kill(pid, SIGKILL);
    EXPECT_GE(waitForExit(pid), 0);
    test::drainMainQueue();
    EXPECT_EQ(view.exits, 0);
    ::close(detached->fd);
}

TEST(PtyProcess, ACancelledDetachWatchesTheExitAgain) {
    for (const bool exitFirst : {false, true}) {
        SCOPED_TRACE(exitFirst ? "the child ended while detached" : "the child ends later");
        ReadOnAfterDetach shell("sleep 30");
        PtyProcess& process = shell.process;
        const pid_t pid = shell.pid;
        ASSERT_TRUE(shell.detached.has_value());
        ::close(shell.detached->fd);
        if (exitFirst) {
            kill(pid, SIGKILL);
            test::drainMainQueue();
            EXPECT_EQ(shell.view.exits, 0) << "not watched while detached";
        }
        process.cancelDetach();
        EXPECT_FALSE(process.readingAfterDetach());
        if (!exitFirst) {
            EXPECT_TRUE(process.running());
            kill(pid, SIGKILL);
        }
        EXPECT_TRUE(spinUntil([&] { return shell.view.exits == 1; }));
        EXPECT_EQ(process.shellPid(), 0) << "reaped";
    }
}

TEST(PtyProcess, ConnectedToReadLaterTheOutputWaitsInTheTerminalWhileInputAndTheExitGoOn) {
    OutputTurns turns = PtyProcess::makeOutputTurns();
    ReadOnAfterDetach first("stty -echo; read l; echo \"got $l\"; read m; echo \"and $m\"");
    ASSERT_TRUE(first.detached.has_value());
    first.process.stopReading(false);
    const std::optional<PtyProcess::Detached>& detached = first.detached;

    PtyProcess process(turns);
    RecordingDelegate view;
    process.setDelegate(&view);
    process.connect(detached->fd, detached->pid, false);
    EXPECT_TRUE(process.running());
    EXPECT_TRUE(process.readingLater());
    process.send("x\n");
    // The answer waits in the terminal, unread.
    ASSERT_TRUE(spinUntil([&] {
        pollfd p{process.childfd(), POLLIN, 0};
        return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
    }));
    test::drainMainQueue();
    EXPECT_EQ(view.output, "");

    process.startReading();
    EXPECT_FALSE(process.readingLater());
    EXPECT_TRUE(spinUntil([&] { return view.output.find("got x") != std::string::npos; })) << view.output;
    process.send("y\n");
    EXPECT_TRUE(spinUntil([&] { return view.output.find("and y") != std::string::npos; })) << view.output;
    EXPECT_TRUE(spinUntil([&] { return view.exits == 1; }));
    EXPECT_EQ(first.view.output, "");
}

namespace {

// How many of seq's lines 1, 2, 3… `text` holds, in order and each once,
// the last one maybe cut short; 0 when a line is missing, doubled or out
// of place.
std::uint64_t countedLines(const std::string& text) {
    std::uint64_t expected = 1;
    std::size_t at = 0;
    while (true) {
        const std::size_t end = text.find("\r\n", at);
        if (end == std::string::npos) {
            const std::string cut = (std::to_string(expected) + "\r").substr(0, text.size() - at);
            return text.compare(at, std::string::npos, cut) == 0 ? expected - 1 : 0;
        }
        if (text.compare(at, end - at, std::to_string(expected)) != 0)
            return 0;
        ++expected;
        at = end + 2;
    }
}

} // namespace

// A session flooding output while its screen travels to the new version
// keeps a bounded tail: once the most it keeps is delivered, delivery
// pauses, the reading pauses behind it and the child waits in the
// terminal. Not a byte is lost, whether the keeping ends with the reading
// stopped (the new version reads on) or with the detach cancelled.
TEST(PtyProcess, OutputKeptForATailStopsAtItsBoundAndLosesNothing) {
    for (const bool stopped : {true, false}) {
        SCOPED_TRACE(stopped ? "the reading stops" : "the detach is cancelled");
        ReadOnAfterDetach shell("exec seq 1 1000000000");
        PtyProcess& process = shell.process;
        ASSERT_TRUE(shell.detached.has_value());
        process.keepDelivered();
        spinUntil([&] { return process.readSuspendedForBackpressure() || shell.view.output.size() > (64u << 20); });
        ASSERT_TRUE(process.readSuspendedForBackpressure())
            << shell.view.output.size() << " bytes shown, and the reading never paused";
        const std::size_t shown = shell.view.output.size();
        test::drainMainQueue();
        EXPECT_EQ(shell.view.output.size(), shown) << "delivery waits while the keep is full";
        if (stopped) {
            process.stopReading(false);
            const std::string tail = process.takeDelivered();
            EXPECT_LE(tail.size(), PtyProcess::maxTakenBytes);
            EXPECT_EQ(shell.view.output.compare(shell.view.output.size() - tail.size(), tail.size(), tail), 0)
                << "the tail is the end of what was shown";
            // The new version reads on from the next byte.
            const std::uint64_t last = countedLines(shell.view.output);
            ASSERT_GT(last, 0u) << "what was shown is whole: " << shell.view.output.substr(0, 80) << " … "
                                << shell.view.output.substr(shell.view.output.size() - 80);
            const std::string more = readUntil(shell.detached->fd, "\r\n" + std::to_string(last + 10) + "\r\n");
            EXPECT_GT(countedLines(shell.view.output + more), last + 9) << "nothing lost at the cut";
        } else {
            process.cancelDetach();
            EXPECT_TRUE(spinUntil([&] { return shell.view.output.size() > shown + PtyProcess::maxKeptBytes; }))
                << "delivery goes on here";
            EXPECT_GT(countedLines(shell.view.output), 0u) << "nothing lost while paused";
        }
        ::close(shell.detached->fd);
        kill(shell.pid, SIGKILL);
        if (stopped)
            EXPECT_GE(waitForExit(shell.pid), 0);
        else
            EXPECT_TRUE(spinUntil([&] { return shell.view.exits == 1; }));
    }
}
