// A live update of twenty busy sessions, both engines in one process over a
// socket pair: each terminal view holds 10,000 lines of coloured output 200
// columns wide and runs a real child. As in the application's window, one
// pane shows at the take-over and the others are rebuilt after `ready`.
// Measured: from `prepared` to `ready` (goal: 400 ms or less), and for
// every pane how long its output was held: from when the giving side
// stopped reading its terminal (at the cut-over for the pane shown, just
// before its capture for the others, which it goes on reading and showing
// until then) to the held output being shown on the receiving side (goal:
// 250 ms or less). Also, for comparison, the worst time from the cut-over
// itself to a pane's held output being shown. Beside the worst wait, the
// processor time and the page faults of the whole process from the
// cut-over until every pane showed, in the same run: with every usable
// processor busy, that time over the processors bounds the wait from
// below. ZORVIK_BENCH_TIMELINE set prints, for the first run, when each
// pane's reading stopped, its capture, rebuild and release in milliseconds
// after the cut-over.
#include "QtBenchMain.h"

#include "snapshot/ScreenSnapshot.h"
#include "terminal/PtyProcess.h"
#include "terminal/SessionTerminalHost.h"
#include "terminal/SessionTerminalView.h"
#include "terminal/ShellSweeps.h"
#include "handoff/HandoffReceiver.h"
#include "handoff/HandoffScreenBounds.h"
#include "handoff/HandoffSender.h"
#include "platform/lzfse/Lzfse.h"

#include "../tests/handoff/WorstScreen.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <functional>
#include <optional>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sys/resource.h>
#include <sys/socket.h>
#include <ctime>
#include <sys/wait.h>
#include <unistd.h>

using namespace zorvik;

namespace {

constexpr int kSessions = 20;
constexpr int kCols = 200;
constexpr int kRows = 50;
constexpr int kLines = 10000;

using Clock = std::chrono::steady_clock;

// The processor time (ms) and minor page faults of the whole process.
struct Usage {
    double cpuMs = 0;
    long faults = 0;
    static Usage now() {
        rusage u{};
        getrusage(RUSAGE_SELF, &u);
        auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
        return {ms(u.ru_utime) + ms(u.ru_stime), u.ru_minflt};
    }
};

// When one pane's steps happened, for the timeline.
struct PaneTimes {
    std::optional<Clock::time_point> stoppedReading, captureStart, captureEnd, rebuilt, released;
    std::optional<Usage> releasedUsage;
};

std::string colouredSession(unsigned seed) {
    static const char* const kWords[] = {"error", "warning", "note", "src/terminal/ScreenCapture.cpp", "expected",
                                         "return", "const", "struct", "int64_t", "value", "session", "build"};
    std::mt19937 rng(seed);
    std::string s;
    for (int line = 0; line < kLines; ++line) {
        int width = line % 17 == 0 ? kCols + 40 : 60 + int(rng() % 140);
        for (int used = 0; used < width;) {
            std::string w = kWords[rng() % std::size(kWords)];
            switch (rng() % 4) {
            case 0: s += "\x1b[1;31m"; break;
            case 1: s += "\x1b[38;5;" + std::to_string(16 + rng() % 200) + "m"; break;
            default: s += "\x1b[0m"; break;
            }
            s += w + " ";
            used += int(w.size()) + 1;
        }
        s += "\x1b[0m\r\n";
    }
    return s;
}

std::unique_ptr<SessionTerminalHost> makeView(OutputTurns& turns, ShellSweeps& sweeps, int cols = kCols,
                                              int scrollback = kLines) {
    vt::TerminalOptions options;
    options.cols = cols;
    options.rows = kRows;
    options.scrollback = scrollback;
    QFont font("DejaVu Sans Mono");
    font.setPixelSize(12);
    auto terminal = std::make_unique<SessionTerminalHost>(font, options, nullptr, turns, sweeps);
    terminal->view().resize(terminal->view().optimalSize(cols, kRows));
    return terminal;
}

// The longest single step the panes of one side took on the main thread.
struct SideSteps {
    double longestMs = 0;
    template <class F>
    auto timed(F&& f) {
        const auto start = Clock::now();
        struct Note {
            SideSteps& steps;
            Clock::time_point start;
            ~Note() {
                steps.longestMs =
                    std::max(steps.longestMs, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            }
        } note{*this, start};
        return f();
    }
};

// Every firing of a timer of one millisecond on the main thread, which
// both sides share here: a gap between two is a turn of the main thread
// that held it. With it the processor time the thread had used: on a busy
// machine a gap may be the thread waiting for a processor, which holds
// nothing of the application's; that time tells the two apart. Meanwhile a
// window's frame is painted every 16 ms, as the windows of both sides paint
// while the screens travel: a fill of a window's size, which Qt's raster
// engine cuts into pieces for its global thread pool and waits for, so a
// turn here also lasts as long as that pool is busy.
class MainThreadTurns {
public:
    MainThreadTurns() {
        beats_.reserve(1 << 18);
        cpu_.reserve(1 << 18);
        beat_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&beat_, &QTimer::timeout, [this] { note(); });
        beat_.start(1);
        QObject::connect(&paint_, &QTimer::timeout, [this] {
            QPainter painter(&frame_);
            painter.fillRect(frame_.rect(), QColor(20, 24, 28, (++frames_ % 2) ? 250 : 240));
        });
        paint_.start(16);
        note();
    }
    // The longest turn so far (ms), and the most processor time (ms) the
    // thread used in one; the timers stop.
    std::pair<double, double> longest() {
        note();
        beat_.stop();
        paint_.stop();
        double turn = 0, cpu = 0;
        for (std::size_t i = 1; i < beats_.size(); ++i) {
            turn = std::max(turn, std::chrono::duration<double, std::milli>(beats_[i] - beats_[i - 1]).count());
            cpu = std::max(cpu, cpu_[i] - cpu_[i - 1]);
        }
        return {turn, cpu};
    }

private:
    void note() {
        beats_.push_back(Clock::now());
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        cpu_.push_back(double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6);
    }
    std::vector<Clock::time_point> beats_;
    std::vector<double> cpu_;
    QTimer beat_, paint_;
    QImage frame_{1600, 1000, QImage::Format_ARGB32_Premultiplied};
    int frames_ = 0;
};

// A pane of either side that notes when its steps happened: on the
// giving side its capture, on the receiving side its rebuild and when its
// held output was shown.
struct TimedPane final : QObject, MovableTerminal {
    SessionTerminalHost& view;
    PaneTimes times;
    SideSteps* steps = nullptr; // the side's longest step, when measured
    explicit TimedPane(SessionTerminalHost& v, SideSteps* s = nullptr) : view(v), steps(s) {}
    template <class F>
    auto step(F&& f) {
        if (!steps)
            return f();
        return steps->timed(std::forward<F>(f));
    }
    // The giving side asks for the process to detach it, then again to stop
    // reading it, if it read on: the time of the ask that stops the reading
    // (noted just before it does).
    PtyProcess& process() override {
        if (!times.stoppedReading || view.process().readingAfterDetach())
            times.stoppedReading = Clock::now();
        return view.process();
    }
    QObject* lifetimeObject() override { return this; }
    ScreenSnapshot takeSnapshot(std::int64_t s, std::optional<std::string> t) override {
        times.captureStart = Clock::now();
        ScreenSnapshot snapshot = step([&] { return view.takeSnapshot(s, std::move(t)); });
        times.captureEnd = Clock::now();
        return snapshot;
    }
    std::unique_ptr<vt::Terminal> lendEngine() override {
        times.captureStart = Clock::now();
        return step([&] { return view.lendEngine(); });
    }
    std::unique_ptr<vt::Terminal> returnEngine(std::unique_ptr<vt::Terminal> e) override {
        auto left = step([&] { return view.returnEngine(std::move(e)); });
        times.captureEnd = Clock::now();
        return left;
    }
    void holdOutput() override { view.holdOutput(); }
    void restoreSnapshot(const ScreenSnapshot& s) override {
        step([&] { view.restoreSnapshot(s); });
        times.rebuilt = Clock::now();
    }
    std::unique_ptr<vt::Terminal> blankScreenEngine() override {
        return step([&] { return view.blankScreenEngine(); });
    }
    void adoptRestoredEngine(std::unique_ptr<vt::Terminal> e) override {
        step([&] { view.adoptRestoredEngine(std::move(e)); });
        times.rebuilt = Clock::now();
    }
    void releaseHeldOutput() override {
        step([&] { view.releaseHeldOutput(); });
        if (!times.released) {
            times.released = Clock::now();
            times.releasedUsage = Usage::now();
        }
    }
    void showAnsweredOutput(std::string_view bytes) override {
        step([&] { view.showAnsweredOutput(bytes); });
    }
    void nudgeRedraw() override { view.nudgeRedraw(); }
    void restoreWhenNeeded(std::function<void()> rebuild) override { view.restoreWhenNeeded(std::move(rebuild)); }
    void restoreNow() override { view.restoreNow(); }
};

struct Giving final : HandoffSenderHost, HandoffPacking {
    std::map<std::string, MovableTerminal*> handedOver;
    std::int64_t scrollback = kLines;
    mutable Clock::time_point cutOver;
    mutable Usage cutOverUsage;
    std::optional<Clock::time_point> ready;
    HandoffPicture picture() const override {
        HandoffPicture p;
        for (const auto& [id, pane] : handedOver) {
            HandoffSessionRecord r;
            r.id = id;
            p.sessions.push_back(r);
        }
        return p;
    }
    std::map<std::string, MovableTerminal*> panes() const override {
        cutOver = Clock::now();
        cutOverUsage = Usage::now();
        return handedOver;
    }
    std::int64_t captureScrollback(const std::string&) const override { return scrollback; }
    std::optional<std::string> captureTitle(const std::string& id) const override { return id; }
    void handoffRelease() override { ready = Clock::now(); }
    void senderCommitted() override {}
    std::optional<RollbackReason> rolledBack;
    void senderRolledBack(RollbackReason reason, HandoffReclaim reclaim) override {
        rolledBack = reason;
        for (const auto& [id, t] : reclaim.terminals)
            ::close(t.fd);
    }
    void endNewVersion() override {} // the receiving engine runs in this process
};

struct Receiving final : HandoffReceiverHost, HandoffAdopting {
    OutputTurns turns = PtyProcess::makeOutputTurns(); // the receiving program's
    ShellSweeps sweeps;
    int cols = kCols, scrollback = kLines;
    SideSteps* steps = nullptr;
    std::vector<std::unique_ptr<SessionTerminalHost>> views;
    std::vector<std::unique_ptr<TimedPane>> panes;
    Clock::time_point prepared;
    std::string shown; // the one pane the window shows
    std::map<std::string, MovableTerminal*> adopt(const HandoffStoreRecord&,
                                              const std::vector<HandoffSessionRecord>& sessions) override {
        std::map<std::string, MovableTerminal*> out;
        for (const auto& r : sessions) {
            views.push_back(makeView(turns, sweeps, cols, scrollback));
            panes.push_back(std::make_unique<TimedPane>(*views.back(), steps));
            out[r.id] = panes.back().get();
        }
        if (!sessions.empty())
            shown = sessions.front().id;
        prepared = Clock::now();
        return out;
    }
    bool shownAtTakeOver(const std::string& id) const override { return id == shown; }
    bool allShown() const {
        return std::all_of(panes.begin(), panes.end(), [](const auto& p) { return p->times.released.has_value(); });
    }
    void discard(const std::string&) override {}
    void handoffTakeOver() override {}
    HandoffPicture picture() const override { return {}; }
    void handoffCommitted(bool) override {}
    void abandonHandoff(const std::string&) override {}
};

void BM_TwentySessionsPreparedToReady(benchmark::State& state) {
    std::vector<std::string> screens;
    for (int i = 0; i < kSessions; ++i)
        screens.push_back(colouredSession(unsigned(i + 1)));
    double worstShown = 0, worstCpu = 0, worstFaults = 0, worstAfterCutOver = 0, worstTurn = 0, worstTurnCpu = 0;
    bool timeline = std::getenv("ZORVIK_BENCH_TIMELINE") != nullptr;
    for (auto _ : state) {
        OutputTurns turns = PtyProcess::makeOutputTurns(); // the giving program's
        ShellSweeps sweeps;
        std::vector<std::unique_ptr<SessionTerminalHost>> giving;
        std::vector<std::unique_ptr<TimedPane>> givingPanes;
        auto givingHost = std::make_shared<Giving>();
        std::vector<pid_t> children;
        for (int i = 0; i < kSessions; ++i) {
            giving.push_back(makeView(turns, sweeps));
            giving.back()->view().feed(screens[std::size_t(i)]);
            giving.back()->startProcess("/bin/sh", {"-c", "echo after the cut-over; exec sleep 600"},
                                        {"PATH=/usr/bin:/bin"}, std::nullopt);
            children.push_back(giving.back()->process().shellPid());
            givingPanes.push_back(std::make_unique<TimedPane>(*giving.back()));
            givingHost->handedOver["s" + std::to_string(100 + i)] = givingPanes.back().get();
        }
        auto receivingHost = std::make_shared<Receiving>();
        int pair[2];
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair);
        auto sender = HandoffSender::make(HandoffConnection::make(pair[0]), givingHost, givingHost.get(), Clock::now(),
                                          [](int, std::int64_t, const std::string&) {
                                              return std::optional<HandoffAuthenticator::Refusal>();
                                          });
        auto receiver = HandoffReceiver::make(HandoffConnection::make(pair[1]), receivingHost, receivingHost.get(), "t", "2");
        sender->start();
        receiver->start();
        // Until every pane has shown its held output, the hidden ones after
        // `ready`; a pane that never does counts as the whole wait.
        // The loop sleeps between events, as the application's does: one
        // that polled would keep a processor from the workers.
        const auto giveUp = Clock::now() + std::chrono::seconds(60);
        QTimer wake;
        wake.start(100);
        MainThreadTurns mainTurns;
        while ((!givingHost->ready || !receivingHost->allShown()) && Clock::now() < giveUp)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        const auto [turn, turnCpu] = mainTurns.longest();
        worstTurn = std::max(worstTurn, turn);
        worstTurnCpu = std::max(worstTurnCpu, turnCpu);
        if (!givingHost->ready) {
            state.SkipWithError("no ready within a minute");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(*givingHost->ready - receivingHost->prepared).count());
        auto afterCutOver = [&](const std::optional<Clock::time_point>& at) {
            return at ? std::chrono::duration<double, std::milli>(*at - givingHost->cutOver).count() : -1.0;
        };
        double shown = 0, lastShown = 0;
        Usage last = Usage::now();
        for (std::size_t i = 0; i < receivingHost->panes.size(); ++i) {
            // The receiving panes were made in the same (id) order.
            const PaneTimes& r = receivingHost->panes[i]->times;
            const auto released = r.released.value_or(Clock::now());
            const auto stopped = i < givingPanes.size() && givingPanes[i]->times.stoppedReading
                                     ? *givingPanes[i]->times.stoppedReading
                                     : givingHost->cutOver;
            shown = std::max(shown, std::chrono::duration<double, std::milli>(released - stopped).count());
            const double wait = afterCutOver(released);
            if (wait >= lastShown) {
                lastShown = wait;
                last = r.releasedUsage.value_or(Usage::now());
            }
        }
        worstAfterCutOver = std::max(worstAfterCutOver, lastShown);
        if (shown >= worstShown) {
            worstShown = shown;
            worstCpu = last.cpuMs - givingHost->cutOverUsage.cpuMs;
            worstFaults = double(last.faults - givingHost->cutOverUsage.faults);
        }
        if (timeline) {
            timeline = false;
            std::fprintf(stderr, "pane  stopped reading  capture from   to  rebuilt  shown  (ms after the cut-over)\n");
            for (std::size_t i = 0; i < givingPanes.size(); ++i) {
                const PaneTimes& g = givingPanes[i]->times;
                // The receiving panes were made in the same (id) order.
                const PaneTimes r = i < receivingHost->panes.size() ? receivingHost->panes[i]->times : PaneTimes{};
                std::fprintf(stderr, "s%zu  %15.0f  %12.0f %4.0f %8.0f %6.0f\n", 100 + i, afterCutOver(g.stoppedReading),
                             afterCutOver(g.captureStart),
                             afterCutOver(g.captureEnd), afterCutOver(r.rebuilt), afterCutOver(r.released));
            }
        }

        sender.reset();
        receiver.reset();
        for (pid_t pid : children) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        QCoreApplication::processEvents();
    }
    state.counters["worst_held_output_shown_ms"] = worstShown;
    state.counters["worst_shown_after_cut_over_ms"] = worstAfterCutOver;
    state.counters["cpu_after_cut_over_ms"] = worstCpu;
    state.counters["page_faults_after_cut_over"] = worstFaults;
    state.counters["main_thread_longest_turn_ms"] = worstTurn;
    state.counters["main_thread_longest_turn_cpu_ms"] = worstTurnCpu;
}
BENCHMARK(BM_TwentySessionsPreparedToReady)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// One shown session whose scrollback is long, `lines` lines 120 columns
// wide (one line in `colourEvery` a colour per word, the others plain
// words, some wrapping), handed over alone; with `printing`, its program
// prints on as fast as the terminal takes it throughout. Measured: from
// the cut-over to its screen in place with its held output shown (goal:
// 2 s or less at 1,000,000 lines), and the longest the main thread was
// held meanwhile, by a timer that fires every millisecond: both sides run
// on this one thread, so that is the longest turn of either (goal: 16 ms
// or less), and the most processor time the thread used between two
// firings, while it paints a window's frame every 16 ms as the windows of
// both sides do. Beside it the longest single step each side's pane took
// there.
// A screen that does not arrive whole (fewer lines than were printed) fails the run: a million
// lines coloured as densely as the shorter screens are more than one
// screen's message carries (the snapshot's bounds of decoded text and
// values), and arrive with their oldest lines cut. Printed beside the
// figures: the screen's document, written out and compressed.
// BM_ShownSessionDenseScrollback hands over the Settings' most scrollback
// of dense lines: 16 words a line in colour pairs of their own, or the
// densest screen (a new colour pair on every word, links and combining
// marks across all 120 columns).
constexpr int kLongCols = 120;

enum class Density { sixteenColours = 1, densest };

void feedDenseScrollback(SessionTerminalHost& view, int lines, Density density) {
    static const char* const kWords[] = {"error", "warning", "note", "expected", "return", "const", "struct",
                                         "value", "session", "build", "alpha", "beta"};
    std::string s;
    constexpr int kChunk = 5000;
    for (int line = 1; line <= lines; ++line) {
        if (density == Density::densest) {
            test::appendWorstLine(s, line);
        } else {
            s += "line " + std::to_string(line) + ":";
            for (int w = 0; w < 16; ++w)
                s += "\x1b[38;5;" + std::to_string((line + w * 16) % 256) + ";48;5;" +
                     std::to_string((line * 3 + w) % 256) + "m " + kWords[(line + w) % 12];
            s += "\x1b[0m\r\n";
        }
        if (line % kChunk == 0) {
            view.view().feed(s);
            s.clear();
        }
    }
    view.view().feed(s);
}

// The screen's document: its size written out, and compressed.
struct DocumentSize {
    double writtenMB = 0, compressedMB = 0;
};
DocumentSize documentOf(SessionTerminalHost& view, std::int64_t scrollback) {
    ScreenSnapshot snapshot = view.takeSnapshot(scrollback, std::nullopt);
    (void)snapshot.fitWithin(handoffScreenBounds::ours());
    const ScreenSnapshot::Encoded encoded = snapshot.encoded();
    lzfse::DecodeBuffer buffer;
    const auto written = lzfse::decodeInto(encoded.bytes, handoffScreenBounds::ours().bytes, buffer);
    DocumentSize size;
    size.compressedMB = double(encoded.bytes.size()) / 1e6;
    if (const auto* n = std::get_if<size_t>(&written))
        size.writtenMB = double(*n) / 1e6;
    return size;
}

void feedLongScrollback(SessionTerminalHost& view, int lines, int colourEvery) {
    static const char* const kWords[] = {"error", "warning", "note", "src/terminal/ScreenCapture.cpp", "expected",
                                         "return", "const", "struct", "int64_t", "value", "session", "build"};
    std::mt19937 rng(7);
    std::string s;
    for (int line = 0; line < lines; ++line) {
        const bool coloured = line % colourEvery == 0;
        const int width = line % 17 == 0 ? kLongCols + 10 : 50 + int(rng() % 60);
        s += "line " + std::to_string(line) + ":";
        for (int used = 0; used < width;) {
            const char* w = kWords[rng() % std::size(kWords)];
            if (coloured)
                s += "\x1b[38;5;" + std::to_string(16 + rng() % 200) + "m";
            s += ' ';
            s += w;
            used += int(std::strlen(w)) + 1;
        }
        s += coloured ? "\x1b[0m\r\n" : "\r\n";
        if (s.size() > (1u << 20)) {
            view.view().feed(s);
            s.clear();
        }
    }
    view.view().feed(s);
}

void handOverLongScrollback(benchmark::State& state, int lines, bool printing,
                            const std::function<void(SessionTerminalHost&)>& feed) {
    double worstScreen = 0, worstTurn = 0, worstTurnCpu = 0, worstSender = 0, worstReceiver = 0;
    std::optional<DocumentSize> document;
    for (auto _ : state) {
        OutputTurns turns = PtyProcess::makeOutputTurns(); // the giving program's
        ShellSweeps sweeps;
        SideSteps senderSteps, receiverSteps;
        auto giving = makeView(turns, sweeps, kLongCols, lines);
        feed(*giving);
        const std::int64_t printed = giving->view().terminal().lineCount();
        if (!document)
            document = documentOf(*giving, lines);
        giving->startProcess("/bin/sh",
                             {"-c", printing ? "exec yes 'printing on through the handoff: alpha beta gamma delta "
                                               "epsilon zeta eta theta iota kappa lambda mu nu xi omicron pi'"
                                             : "echo after the cut-over; exec sleep 600"},
                             {"PATH=/usr/bin:/bin"}, std::nullopt);
        const pid_t child = giving->process().shellPid();
        auto givingPane = std::make_unique<TimedPane>(*giving, &senderSteps);
        auto givingHost = std::make_shared<Giving>();
        givingHost->scrollback = lines;
        givingHost->handedOver["s100"] = givingPane.get();
        auto receivingHost = std::make_shared<Receiving>();
        receivingHost->cols = kLongCols;
        receivingHost->scrollback = lines;
        receivingHost->steps = &receiverSteps;
        int pair[2];
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair);
        auto sender = HandoffSender::make(HandoffConnection::make(pair[0]), givingHost, givingHost.get(), Clock::now(),
                                          [](int, std::int64_t, const std::string&) {
                                              return std::optional<HandoffAuthenticator::Refusal>();
                                          });
        auto receiver =
            HandoffReceiver::make(HandoffConnection::make(pair[1]), receivingHost, receivingHost.get(), "t", "2");
        MainThreadTurns mainTurns;
        sender->start();
        receiver->start();
        const auto giveUp = Clock::now() + std::chrono::seconds(300);
        while ((!givingHost->ready || !receivingHost->allShown()) && !givingHost->rolledBack && Clock::now() < giveUp)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        const auto [turn, turnCpu] = mainTurns.longest();
        if (!givingHost->ready || !receivingHost->allShown()) {
            const std::string why =
                givingHost->rolledBack
                    ? "the handoff rolled back (" + std::string(rawValue(*givingHost->rolledBack)) + ")"
                    : std::string("no screen within five minutes");
            state.SkipWithError((why + " after " +
                                 std::to_string(int(std::chrono::duration<double, std::milli>(
                                                        Clock::now() - givingHost->cutOver).count())) +
                                 " ms from the cut-over; longest main-thread turn " + std::to_string(int(turn)) +
                                 " ms, sender's longest step " + std::to_string(int(senderSteps.longestMs)) + " ms")
                                    .c_str());
            break;
        }
        const std::int64_t arrived = receivingHost->views.front()->view().terminal().lineCount();
        if (arrived < printed) {
            state.SkipWithError(("the screen arrived with " + std::to_string(arrived) + " of " +
                                 std::to_string(printed) + " lines")
                                    .c_str());
            break;
        }
        const auto released = *receivingHost->panes.front()->times.released;
        const double screen = std::chrono::duration<double, std::milli>(released - givingHost->cutOver).count();
        state.SetIterationTime(screen / 1e3);
        worstScreen = std::max(worstScreen, screen);
        worstTurn = std::max(worstTurn, turn);
        worstTurnCpu = std::max(worstTurnCpu, turnCpu);
        worstSender = std::max(worstSender, senderSteps.longestMs);
        worstReceiver = std::max(worstReceiver, receiverSteps.longestMs);

        sender.reset();
        receiver.reset();
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        QCoreApplication::processEvents();
    }
    state.counters["cut_over_to_screen_ms"] = worstScreen;
    state.counters["main_thread_longest_turn_ms"] = worstTurn;
    state.counters["main_thread_longest_turn_cpu_ms"] = worstTurnCpu;
    state.counters["sender_longest_step_ms"] = worstSender;
    state.counters["receiver_longest_step_ms"] = worstReceiver;
    if (document) {
        state.counters["document_MB"] = document->writtenMB;
        state.counters["document_compressed_MB"] = document->compressedMB;
    }
}

void BM_ShownSessionLongScrollback(benchmark::State& state) {
    const int lines = int(state.range(0));
    const int colourEvery = int(state.range(1));
    handOverLongScrollback(state, lines, state.range(2) != 0,
                           [&](SessionTerminalHost& view) { feedLongScrollback(view, lines, colourEvery); });
}

void BM_ShownSessionDenseScrollback(benchmark::State& state) {
    const int lines = int(state.range(0));
    const auto density = Density(state.range(1));
    handOverLongScrollback(state, lines, false,
                           [&](SessionTerminalHost& view) { feedDenseScrollback(view, lines, density); });
}
BENCHMARK(BM_ShownSessionLongScrollback)
    ->Args({50000, 4, 0})
    ->Args({200000, 4, 0})
    ->Args({200000, 4, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
// The Settings' most scrollback: 16 colour pairs a line, then the densest.
BENCHMARK(BM_ShownSessionDenseScrollback)
    ->Args({200000, int(Density::sixteenColours)})
    ->Args({200000, int(Density::densest)})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_ShownSessionLongScrollback)
    ->Args({1000000, 16, 0})
    ->Args({1000000, 16, 1})
    ->Args({1000000, 4, 0})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace

int main(int argc, char** argv) { return bench::runWithWidgets(argc, argv); }
