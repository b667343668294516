// Whole-pipeline throughput: `cat` of a large file on a real pseudo-terminal,
// read by PtyProcess, parsed by the engine and drawn by SessionTerminalView in
// a real window, timed until the last byte is on the screen. Run it under
// Xvfb (bench/view-throughput.sh does, and compares other terminals). It
// also reports the longest stretch the flood held the main loop, and the
// longest single event of each kind within the flood (calls posted to the
// loop, such as handing output to the view; paints; timers, such as a
// frame's flush; anything else), which say what that stretch was made of.
//
//   bench_view_throughput --generate DIR   writes DIR/plain.txt, DIR/sgr.txt,
//                                          DIR/dense.txt, DIR/unicode.txt,
//                                          DIR/manywide.txt, DIR/colourful.txt
//                                          and DIR/clusters.txt
//   ZORVIK_THROUGHPUT_DIR=DIR bench_view_throughput [benchmark flags]
//
// The window is 1200x800 pixels unless ZORVIK_THROUGHPUT_GRID=COLSxROWS
// sizes it to that many cells; ZORVIK_THROUGHPUT_RUNS sets the runs per
// file (3).
//
// With ZORVIK_THROUGHPUT_SHOTS=DIR the window's last screen of each workload
// is saved there as <workload>.png, to compare drawings between builds.
#include "Workloads.h"
#include "terminal/SessionTerminalHost.h"
#include "terminal/SessionTerminalView.h"
#include "terminal/ShellSweeps.h"
#include "vt/Unicode.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <utility>
#include <random>
#include <string>
#include <vector>

using namespace zorvik;

namespace {

constexpr std::size_t fileSize = 64ull * 1000 * 1000; // 64 MB
constexpr std::size_t unicodeFileSize = 16ull * 1024 * 1024; // 16 MiB

// Set when a case could not run: the program then exits non-zero, so a
// script comparing figures never reads a missing case as a result.
bool caseFailed = false;

void failCase(benchmark::State& state, const std::string& why) {
    std::fprintf(stderr, "bench_view_throughput: %s\n", why.c_str());
    state.SkipWithError(why.c_str());
    caseFailed = true;
}

std::string dataDir() {
    const char* d = std::getenv("ZORVIK_THROUGHPUT_DIR");
    return d ? d : "/tmp/zorvik-throughput";
}

// Log-like lines of printable ASCII.
void writePlain(const std::string& path) {
    std::ofstream out(path, std::ios::binary);
    std::mt19937 rng(7);
    std::string line;
    std::size_t written = 0;
    while (written < fileSize) {
        line.clear();
        const int len = 20 + int(rng() % 100);
        for (int i = 0; i < len; ++i)
            line += char(' ' + rng() % 95);
        line += '\n';
        out << line;
        written += line.size();
    }
}

// Short words, each with its own colour and attributes: what a highlighter
// or a coloured test runner writes.
void writeSgr(const std::string& path) {
    std::ofstream out(path, std::ios::binary);
    std::mt19937 rng(11);
    const char* words[] = {"return", "const", "auto", "value", "0x7f", "if", "(x)", "{", "}", "nullptr", "int", "ok"};
    std::string chunk;
    std::size_t written = 0;
    int col = 0;
    while (written < fileSize) {
        chunk.clear();
        switch (rng() % 5) {
        case 0: chunk += "\x1b[38;5;" + std::to_string(rng() % 256) + "m"; break;
        case 1: chunk += "\x1b[1;3" + std::to_string(rng() % 8) + "m"; break;
        case 2:
            chunk += "\x1b[38;2;" + std::to_string(rng() % 256) + ";" + std::to_string(rng() % 256) + ";" +
                     std::to_string(rng() % 256) + "m";
            break;
        case 3: chunk += "\x1b[4;48;5;" + std::to_string(232 + rng() % 24) + "m"; break;
        default: chunk += "\x1b[0m"; break;
        }
        chunk += words[rng() % 12];
        chunk += ' ';
        col += 8;
        if (col > 100) {
            chunk += "\x1b[0m\n";
            col = 0;
        }
        out << chunk;
        written += chunk.size();
    }
}

// A full-screen program redrawing all of a 120x40 screen again and again:
// each frame homes the cursor and rewrites every row in place, in colours
// and attributes that change every few cells, as a dashboard, a monitor or
// an editor scrolling its page does. Nothing scrolls; every row changes.
void writeDense(const std::string& path) {
    constexpr int cols = 120, rows = 40;
    std::ofstream out(path, std::ios::binary);
    std::mt19937 rng(19);
    std::string frame;
    std::size_t written = 0;
    for (int n = 0; written < fileSize; ++n) {
        frame.clear();
        frame += "\x1b[H";
        for (int r = 0; r < rows; ++r) {
            frame += "\x1b[" + std::to_string(r + 1) + ";1H";
            for (int c = 0; c < cols;) {
                switch (rng() % 4) {
                case 0: frame += "\x1b[38;5;" + std::to_string(rng() % 256) + "m"; break;
                case 1: frame += "\x1b[1;3" + std::to_string(rng() % 8) + ";4" + std::to_string(rng() % 8) + "m"; break;
                case 2: frame += "\x1b[0;7m"; break;
                default: frame += "\x1b[0m"; break;
                }
                for (int run = std::min(cols - c, 3 + int(rng() % 10)); run > 0; --run, ++c)
                    frame += char('!' + (rng() + unsigned(n)) % 94);
            }
            frame += "\x1b[0m";
        }
        out << frame;
        written += frame.size();
    }
}

// Chat-like lines in Chinese, Japanese and Korean with emoji between the
// words: single pictographs, skin tones, joined families, flags and
// keycaps, and a little ASCII.
void writeUnicode(const std::string& path) {
    std::ofstream out(path, std::ios::binary);
    std::mt19937 rng(13);
    const char* sequences[] = {
        "\U0001F44D\U0001F3FD", "\U0001F468\u200D\U0001F469\u200D\U0001F467", "\U0001F1EF\U0001F1F5",
        "\U0001F1E8\U0001F1F3", "1\uFE0F\u20E3", "\u2764\uFE0F", "\U0001F469\U0001F3FB\u200D\U0001F4BB"};
    std::string line;
    std::size_t written = 0;
    while (written < unicodeFileSize) {
        line.clear();
        const int words = 4 + int(rng() % 10);
        for (int w = 0; w < words; ++w) {
            switch (rng() % 8) {
            case 0: case 1: case 2:  // common hanzi / kanji
                for (int i = 1 + int(rng() % 4); i > 0; --i) vt::Unicode::appendUtf8(line, char32_t(0x4E00 + rng() % 3000));
                break;
            case 3:  // kana
                for (int i = 2 + int(rng() % 4); i > 0; --i) vt::Unicode::appendUtf8(line, char32_t(0x3041 + rng() % 86));
                break;
            case 4:  // hangul syllables
                for (int i = 1 + int(rng() % 3); i > 0; --i) vt::Unicode::appendUtf8(line, char32_t(0xAC00 + rng() % 2000));
                break;
            case 5:  // a pictograph
                vt::Unicode::appendUtf8(line, char32_t(0x1F600 + rng() % 80));
                break;
            case 6:
                line += sequences[rng() % std::size(sequences)];
                break;
            default:
                line += "ok";
                break;
            }
            line += ' ';
        }
        line += '\n';
        out << line;
        written += line.size();
    }
}

// The wide-character flood (see bench::manyWideStream), 16 MiB: a screen
// of it meets new glyphs on every frame, where `unicode.txt` keeps to a
// few thousand characters. Returns how many distinct characters it holds.
std::size_t writeManyWide(const std::string& path) {
    std::size_t distinct = 0;
    std::ofstream(path, std::ios::binary) << bench::manyWideStream(unicodeFileSize, &distinct);
    return distinct;
}

// CPU time of the calling thread (or of the whole process): unlike wall
// time it does not grow when the machine is busy with other work.
double cpuMs(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}
double threadCpuMs() { return cpuMs(CLOCK_THREAD_CPUTIME_ID); }

// "COLSxROWS" as two numbers; nothing when unset or not of that form.
std::optional<std::pair<int, int>> gridOf(const char* text) {
    int cols = 0, rows = 0;
    char end = 0;
    if (!text || std::sscanf(text, "%dx%d%c", &cols, &rows, &end) != 2 || cols < 2 || rows < 2)
        return std::nullopt;
    return std::pair{cols, rows};
}

// Runs the main loop, waiting in it (not spinning: a spinning wait would
// take the main thread's core from the drawing it measures) for `ms`
// milliseconds, or until `done` holds when it is checked every `checkMs`.
template <typename Done>
void runLoop(int ms, int checkMs, Done done) {
    QEventLoop loop;
    QTimer check, limit;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    check.start(checkMs);
    if (ms > 0)
        limit.start(ms);
    if (!done())
        loop.exec();
}

// The application, timing each event the loop delivers (not those sent
// from inside another, which count in theirs) in main-thread CPU time
// while `timing` is set, the longest of each kind kept.
class TimedApplication final : public QApplication {
public:
    using QApplication::QApplication;

    // The kinds, each with its counter's name.
    enum Kind { Posted, Paint, Timer, Other, Kinds };
    static constexpr const char* counterNames[Kinds] = {
        "longest_posted_ms",  // calls posted to the loop: the output turns
        "longest_paint_ms",   // an update request, with the paints inside it
        "longest_timer_ms",   // timers: a frame's flush, with the slices it paints
        "longest_other_ms",   // the window system's events and anything else
    };
    using Longest = std::array<double, Kinds>;
    bool timing = false;
    Longest longest{};
    // The events delivered since the loop's last tick, each as its kind,
    // its receiver's class and its CPU time: what a stretch was made of.
    struct Event {
        Kind kind;
        const char* receiver;
        double ms;
    };
    std::vector<Event> stretch;

    bool notify(QObject* receiver, QEvent* event) override {
        if (!timing || depth_ > 0) return QApplication::notify(receiver, event);
        const Kind kind = kindOf(event->type());
        // Named before: the event may delete its receiver.
        const char* name = receiver->metaObject()->className();
        ++depth_;
        const double start = threadCpuMs();
        const bool handled = QApplication::notify(receiver, event);
        const double spent = threadCpuMs() - start;
        --depth_;
        longest[kind] = std::max(longest[kind], spent);
        stretch.push_back({kind, name, spent});
        return handled;
    }

private:
    static Kind kindOf(QEvent::Type type) {
        switch (type) {
        case QEvent::MetaCall: return Posted;
        case QEvent::UpdateRequest:
        case QEvent::Paint: return Paint;
        case QEvent::Timer: return Timer;
        default: return Other;
        }
    }
    int depth_ = 0;
};

TimedApplication* timedApp() { return static_cast<TimedApplication*>(QCoreApplication::instance()); }

// A stretch's events, the longest first: kind, receiver and milliseconds
// of each taking 0.5 ms or more, then how many shorter ones took the rest
// (no commas: it is a field of the benchmark's CSV line).
std::string describe(std::vector<TimedApplication::Event> events) {
    static constexpr const char* kindNames[TimedApplication::Kinds] = {"posted", "paint", "timer", "other"};
    std::sort(events.begin(), events.end(), [](const auto& a, const auto& b) { return a.ms > b.ms; });
    std::string out;
    char buffer[160];
    std::size_t shorter = 0;
    double rest = 0;
    for (const TimedApplication::Event& e : events) {
        if (e.ms < 0.5) {
            ++shorter;
            rest += e.ms;
            continue;
        }
        std::snprintf(buffer, sizeof buffer, "%s%s %s %.1f", out.empty() ? "" : " + ", kindNames[e.kind], e.receiver,
                      e.ms);
        out += buffer;
    }
    if (shorter > 0) {
        std::snprintf(buffer, sizeof buffer, "%s%zu shorter %.1f", out.empty() ? "" : " + ", shorter, rest);
        out += buffer;
    }
    return out;
}

struct ExitWatch : TerminalEvents {
    QEventLoop* loop = nullptr;
    bool exited = false;
    void titleChanged(std::string_view) override {}
    void workingDirectoryChanged(std::string_view) override {}
    void childExited() override {
        exited = true;
        if (loop)
            loop->quit();
    }
};

void catThroughView(benchmark::State& state, const char* name) {
    const std::string path = dataDir() + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        failCase(state, "missing " + path + " (run with --generate DIR first, then set ZORVIK_THROUGHPUT_DIR=DIR)");
        return;
    }
    std::fseek(f, 0, SEEK_END);
    const long bytes = std::ftell(f);
    std::fclose(f);

    double longestStall = 0, processCpu = 0;
    std::string madeOf;
    TimedApplication::Longest longestEvents{};
    const std::optional<std::pair<int, int>> cells = gridOf(std::getenv("ZORVIK_THROUGHPUT_GRID"));
    for (auto _ : state) {
        QWidget window;
        QFont font("DejaVu Sans Mono");
        font.setPixelSize(14);
        vt::TerminalOptions options;
        options.scrollback = 10000;
        OutputTurns turns = PtyProcess::makeOutputTurns();
        ShellSweeps sweeps;
        SessionTerminalHost terminal(font, options, nullptr, turns, sweeps);
        SessionTerminalView* view = &terminal.view();
        view->setParent(&window);
        const QSize size = cells ? view->optimalSize(cells->first, cells->second) : QSize(1200, 800);
        window.resize(size);
        view->setGeometry(QRect(QPoint(0, 0), size));
        ExitWatch watch;
        terminal.setEvents(&watch);
        window.show();
        runLoop(200, 200, [] { return false; });

        // The longest main-thread CPU stretch between two turns of the loop
        // during the flood (goal: under 100 ms: one read slice, the feeding
        // of one chunk and a repaint; never the whole flood at once).
        double lastTurn = threadCpuMs(), longest = 0;
        std::vector<TimedApplication::Event> longestMadeOf;
        QTimer tick;
        tick.setInterval(1);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const double now = threadCpuMs();
            if (now - lastTurn > longest) {
                longest = now - lastTurn;
                longestMadeOf = timedApp()->stretch;
            }
            timedApp()->stretch.clear();
            lastTurn = now;
        });
        QElapsedTimer clock;
        clock.start();
        const double cpuAtStart = cpuMs(CLOCK_PROCESS_CPUTIME_ID);
        terminal.startProcess("/bin/cat", {path}, {"PATH=/usr/bin:/bin", "LANG=C.UTF-8"}, std::nullopt);
        lastTurn = threadCpuMs();
        tick.start();
        timedApp()->longest = {};
        timedApp()->stretch.clear();
        timedApp()->timing = true;
        const auto startedAt = SessionTerminalHost::Clock::now();
        {
            QEventLoop loop;
            watch.loop = &loop;
            if (!watch.exited)
                loop.exec();
            watch.loop = nullptr;
        }
        double doneNs = double(clock.nsecsElapsed());
        // The child's exit is seen apart from its output, so the last chunks
        // may still be on their way: wait for a quiet 300 ms and count up to
        // the last chunk's arrival only.
        auto lastOutput = terminal.lastOutputAt();
        QElapsedTimer quiet;
        quiet.start();
        runLoop(0, 20, [&] {
            if (terminal.lastOutputAt() != lastOutput) {
                lastOutput = terminal.lastOutputAt();
                quiet.restart();
            }
            return quiet.elapsed() >= 300;
        });
        tick.stop();
        timedApp()->timing = false;
        if (longest > longestStall) {
            longestStall = longest;
            madeOf = describe(longestMadeOf);
        }
        for (int k = 0; k < TimedApplication::Kinds; ++k)
            longestEvents[k] = std::max(longestEvents[k], timedApp()->longest[k]);
        doneNs = std::max(doneNs, double(std::chrono::duration_cast<std::chrono::nanoseconds>(lastOutput - startedAt).count()));
        // The last byte is in: paint what is due now, synchronously.
        QElapsedTimer paint;
        paint.start();
        view->flushRepaint();
        view->repaint();
        state.SetIterationTime((doneNs + double(paint.nsecsElapsed())) / 1e9);
        processCpu += cpuMs(CLOCK_PROCESS_CPUTIME_ID) - cpuAtStart;
        if (const char* shots = std::getenv("ZORVIK_THROUGHPUT_SHOTS")) {
            const QString file = QString::fromUtf8(shots) + "/" + QString::fromUtf8(name).section('.', 0, 0) + ".png";
            view->grab().save(file);
        }
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * bytes);
    state.counters["longest_loop_stall_ms"] = longestStall;
    state.SetLabel(madeOf);
    for (int k = 0; k < TimedApplication::Kinds; ++k)
        state.counters[TimedApplication::counterNames[k]] = longestEvents[k];
    // Our own CPU per run (the reader, the engine and the drawing, not cat):
    // steadier than the wall time on a loaded machine.
    state.counters["cpu_ms_per_run"] = processCpu / double(std::max<std::int64_t>(1, state.iterations()));
}

} // namespace


int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--generate") == 0) {
        writePlain(std::string(argv[2]) + "/plain.txt");
        writeSgr(std::string(argv[2]) + "/sgr.txt");
        writeDense(std::string(argv[2]) + "/dense.txt");
        writeUnicode(std::string(argv[2]) + "/unicode.txt");
        // Every word a new colour pair (64 MB), and 20,000 lines of letters
        // carrying two random combining marks each.
        std::ofstream(std::string(argv[2]) + "/colourful.txt", std::ios::binary) << bench::colourfulStream(fileSize);
        std::ofstream(std::string(argv[2]) + "/clusters.txt", std::ios::binary) << bench::clusterStream(20000);
        const std::size_t distinct = writeManyWide(std::string(argv[2]) + "/manywide.txt");
        if (distinct < 20000) {
            std::fprintf(stderr, "bench_view_throughput: manywide.txt holds only %zu distinct characters\n", distinct);
            return 1;
        }
        return 0;
    }
    TimedApplication app(argc, argv);
    const char* runsText = std::getenv("ZORVIK_THROUGHPUT_RUNS");
    const int runs = runsText && std::atoi(runsText) > 0 ? std::atoi(runsText) : 3;
    for (const char* kind : {"plain", "sgr", "dense", "unicode", "manywide", "colourful", "clusters"}) {
        const std::string file = std::string(kind) + ".txt";
        benchmark::RegisterBenchmark((std::string("catThroughView/") + kind).c_str(),
                                     [file](benchmark::State& state) { catThroughView(state, file.c_str()); })
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(runs);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return caseFailed ? 1 : 0;
}
