// Moving a busy session's screen to a new process: capture + encode on the
// giving side, decode + replay on the receiving side, for a 200-column
// terminal holding 10,000 lines of coloured output. The goal is 10 ms or
// less each way, so twenty busy sessions hand over well within half a
// second.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <sys/resource.h>

#include "snapshot/ScreenSnapshot.h"
#include "vt/Terminal.h"

using zorvik::ScreenSnapshot;
using zorvik::vt::Terminal;
using zorvik::vt::TerminalOptions;

namespace {

constexpr int kCols = 200;
constexpr int kRows = 50;
constexpr int kLines = 10000;

class Answers : public zorvik::vt::TerminalDelegate {
public:
    void sendToChild(std::string_view bytes) override { out.append(bytes); }
    std::string out;
};

// Compiler-style output: words in a dozen colours, bold, underlines, a few
// lines filled to the edge so they wrap.
std::string colouredSession() {
    static const char* const kWords[] = {"error", "warning", "note", "src/terminal/ScreenCapture.cpp", "expected",
                                         "return", "const", "struct", "int64_t", "value", "session", "build"};
    std::mt19937 rng(7);
    std::string s;
    for (int line = 0; line < kLines; ++line) {
        int width = line % 17 == 0 ? kCols + 40 : 60 + int(rng() % 140);
        int used = 0;
        while (used < width) {
            std::string w = kWords[rng() % std::size(kWords)];
            switch (rng() % 6) {
            case 0: s += "\x1b[1;31m"; break;
            case 1: s += "\x1b[38;5;" + std::to_string(16 + rng() % 200) + "m"; break;
            case 2: s += "\x1b[38;2;" + std::to_string(rng() % 256) + ";120;40m"; break;
            case 3: s += "\x1b[4:3;58;5;9m"; break;
            default: s += "\x1b[0m"; break;
            }
            s += w + " ";
            used += int(w.size()) + 1;
        }
        s += "\x1b[0m\r\n";
    }
    return s;
}

// The whole process's processor time and minor page faults over a run of
// iterations, per iteration: the work runs on several threads, so the
// benchmark's own CPU column (the calling thread's) tells only a part.
class ProcessUsage {
public:
    ProcessUsage() : start_(now()) {}
    void report(benchmark::State& state) const {
        const auto [cpu, faults] = now();
        const double n = double(std::max<benchmark::IterationCount>(state.iterations(), 1));
        state.counters["process_cpu_ms"] = (cpu - start_.first) / n;
        state.counters["page_faults"] = double(faults - start_.second) / n;
    }

private:
    static std::pair<double, long> now() {
        rusage u{};
        getrusage(RUSAGE_SELF, &u);
        auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
        return {ms(u.ru_utime) + ms(u.ru_stime), u.ru_minflt};
    }
    std::pair<double, long> start_;
};

struct Session {
    Session() : terminal(TerminalOptions{kCols, kRows, kLines}) {
        terminal.setDelegate(&answers);
        terminal.feed(colouredSession());
    }
    ScreenSnapshot::Exchange exchange() {
        return [this](std::string_view bytes) {
            answers.out.clear();
            terminal.feed(bytes);
            return std::exchange(answers.out, {});
        };
    }
    Answers answers;
    Terminal terminal;
};

void BM_CaptureAndEncode(benchmark::State& state) {
    Session session;
    size_t compressed = 0, json = 0;
    ProcessUsage usage;
    for (auto _ : state) {
        ScreenSnapshot s = zorvik::captureScreen(session.terminal, kLines, "title", session.exchange());
        auto e = s.encoded();
        compressed = e.bytes.size();
        benchmark::DoNotOptimize(e.bytes.data());
    }
    usage.report(state);
    state.counters["compressed_bytes"] = double(compressed);
    (void)json;
}
BENCHMARK(BM_CaptureAndEncode)->Unit(benchmark::kMillisecond);

void BM_DecodeAndReplay(benchmark::State& state) {
    Session session;
    auto bytes = zorvik::captureScreen(session.terminal, kLines, "title", session.exchange()).encoded().bytes;
    size_t fed = 0;
    ProcessUsage usage;
    for (auto _ : state) {
        auto d = ScreenSnapshot::decode(bytes);
        Terminal fresh(TerminalOptions{kCols, kRows, kLines});
        fed = 0;
        zorvik::replayScreen(fresh, *d.snapshot, [&](std::string_view b) {
            fed += b.size();
            fresh.feed(b);
        });
        benchmark::DoNotOptimize(fresh.lineCount());
    }
    usage.report(state);
    state.counters["compressed_bytes"] = double(bytes.size());
    state.counters["replayed_bytes"] = double(fed);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_DecodeAndReplay)->Unit(benchmark::kMillisecond);

// The parts, to see where the time goes.
void BM_CaptureOnly(benchmark::State& state) {
    Session session;
    ProcessUsage usage;
    for (auto _ : state) {
        ScreenSnapshot s = zorvik::captureScreen(session.terminal, kLines, "title", session.exchange());
        benchmark::DoNotOptimize(s.normal.lines.size());
    }
    usage.report(state);
}
BENCHMARK(BM_CaptureOnly)->Unit(benchmark::kMillisecond);

void BM_EncodeOnly(benchmark::State& state) {
    Session session;
    const ScreenSnapshot s = zorvik::captureScreen(session.terminal, kLines, "title", session.exchange());
    ProcessUsage usage;
    for (auto _ : state) {
        auto e = s.encoded();
        benchmark::DoNotOptimize(e.bytes.data());
    }
    usage.report(state);
}
BENCHMARK(BM_EncodeOnly)->Unit(benchmark::kMillisecond);

void BM_DecodeOnly(benchmark::State& state) {
    Session session;
    auto bytes = zorvik::captureScreen(session.terminal, kLines, "title", session.exchange()).encoded().bytes;
    ProcessUsage usage;
    for (auto _ : state) {
        auto d = ScreenSnapshot::decode(bytes);
        benchmark::DoNotOptimize(d.snapshot->normal.lines.size());
    }
    usage.report(state);
}
BENCHMARK(BM_DecodeOnly)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
