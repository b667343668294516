// Whole-pipeline throughput: `cat` of a large file on a real pseudo-terminal,
// read by PtyProcess, parsed by the engine and drawn by ZorvikTerminalView in
// a real window, timed until the last byte is on the screen. Run it under
// Xvfb (bench/view-throughput.sh does, and compares other terminals). It
// also reports the longest stretch the flood held the main loop.
//
//   bench_view_throughput --generate DIR   writes DIR/plain.txt and DIR/sgr.txt
//   ZORVIK_THROUGHPUT_DIR=DIR bench_view_throughput [benchmark flags]
#include "terminal/ZorvikTerminalView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>

using namespace zorvik;

namespace {

constexpr std::size_t fileSize = 64ull * 1000 * 1000; // 64 MB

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

// CPU time of the calling thread: unlike wall time it does not grow when
// the machine is busy with other work.
double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

struct ExitWatch : TerminalEvents {
    bool exited = false;
    void titleChanged(std::string_view) override {}
    void workingDirectoryChanged(std::string_view) override {}
    void childExited() override { exited = true; }
};

void catThroughView(benchmark::State& state, const char* name) {
    const std::string path = dataDir() + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        state.SkipWithError(("missing " + path + " (run with --generate first)").c_str());
        return;
    }
    std::fseek(f, 0, SEEK_END);
    const long bytes = std::ftell(f);
    std::fclose(f);

    double longestStall = 0;
    for (auto _ : state) {
        QWidget window;
        window.resize(1200, 800);
        QFont font("DejaVu Sans Mono");
        font.setPixelSize(14);
        vt::TerminalOptions options;
        options.scrollback = 10000;
        auto* view = new ZorvikTerminalView(font, options, &window);
        view->setGeometry(0, 0, 1200, 800);
        ExitWatch watch;
        view->setEvents(&watch);
        window.show();
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 200)
            QApplication::processEvents(QEventLoop::AllEvents, 10);

        // The longest main-thread CPU stretch between two turns of the loop
        // during the flood (goal: under 100 ms: one read slice, the feeding
        // of one chunk and a repaint; never the whole flood at once).
        double lastTurn = threadCpuMs(), longest = 0;
        QTimer tick;
        tick.setInterval(1);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const double now = threadCpuMs();
            longest = std::max(longest, now - lastTurn);
            lastTurn = now;
        });
        QElapsedTimer clock;
        clock.start();
        view->startProcess("/bin/cat", {path}, {"PATH=/usr/bin:/bin", "LANG=C.UTF-8"}, std::nullopt);
        lastTurn = threadCpuMs();
        tick.start();
        while (!watch.exited)
            QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
        tick.stop();
        longestStall = std::max(longestStall, longest);
        // The last byte is drawn: paint what is due now, synchronously.
        view->flushRepaint();
        view->repaint();
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * bytes);
    state.counters["longest_loop_stall_ms"] = longestStall;
}

} // namespace

BENCHMARK_CAPTURE(catThroughView, plain, "plain.txt")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(catThroughView, sgr, "sgr.txt")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--generate") == 0) {
        writePlain(std::string(argv[2]) + "/plain.txt");
        writeSgr(std::string(argv[2]) + "/sgr.txt");
        return 0;
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
