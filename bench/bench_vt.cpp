// Engine throughput and memory. Each case feeds a whole generated file through
// a 120x40 terminal with 10,000 lines of scrollback, in 64 KiB reads as a
// pseudo-terminal would deliver them. Run pinned to one core for figures
// that compare: taskset -c 2 build/bench/bench_vt
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <string>

#include "Workloads.h"
#include "vt/BigPages.h"
#include "vt/PagePopulator.h"
#include "vt/Terminal.h"

using zorvik::vt::MemoryStats;
using zorvik::vt::Terminal;
using zorvik::vt::TerminalOptions;

namespace {

constexpr size_t kFileSize = 16u << 20;
constexpr size_t kReadSize = 64u << 10;

const char* const kWords[] = {"the",     "terminal", "engine", "parses", "bytes",  "into",    "cells",
                              "while",   "agents",   "write",  "code",   "return", "value",   "const",
                              "include", "struct",   "if",     "else",   "for",    "session", "output"};

std::string word(std::mt19937& rng) { return kWords[rng() % std::size(kWords)]; }

std::string plainAscii() {
    std::mt19937 rng(1);
    std::string s;
    s.reserve(kFileSize + 256);
    while (s.size() < kFileSize) {
        size_t len = 20 + rng() % 90;
        std::string line;
        while (line.size() < len) line += word(rng) + " ";
        s += line + "\r\n";
    }
    return s;
}

// Syntax-highlighted output: a new colour every word, 256-colour and
// truecolour, drawn from a theme of 48 truecolours as editors and agents use.
std::string sgrHeavy() {
    std::mt19937 rng(2);
    std::string s;
    s.reserve(kFileSize + 256);
    char buf[64];
    unsigned theme[48];
    for (auto& c : theme) c = unsigned(rng() & 0xFFFFFF);
    while (s.size() < kFileSize) {
        for (int w = 0; w < 12; ++w) {
            unsigned c = theme[rng() % 48];
            if (rng() % 2) std::snprintf(buf, sizeof buf, "\x1b[38;5;%um", unsigned(rng() % 256));
            else std::snprintf(buf, sizeof buf, "\x1b[1;38;2;%u;%u;%um", c >> 16, (c >> 8) & 255, c & 255);
            s += buf;
            s += word(rng);
            s += "\x1b[0m ";
        }
        s += "\r\n";
    }
    return s;
}

std::string cjkEmoji() {
    std::mt19937 rng(3);
    const char* const pieces[] = {"漢字", "日本語", "中文", "한국어", "終端", "😀", "🚀", "👍🏽", "❤️", "👨‍👩‍👧", "テスト"};
    std::string s;
    s.reserve(kFileSize + 256);
    while (s.size() < kFileSize) {
        int cells = 0;
        while (cells < 100) {
            s += pieces[rng() % std::size(pieces)];
            cells += 4;
        }
        s += "\r\n";
    }
    return s;
}

std::string cursorRedraw() {
    std::mt19937 rng(4);
    std::string s;
    s.reserve(kFileSize + 4096);
    char buf[64];
    while (s.size() < kFileSize) {
        s += "\x1b[?2026h";
        for (int row = 1; row <= 40; ++row) {
            std::snprintf(buf, sizeof buf, "\x1b[%d;1H\x1b[48;5;%um", row, unsigned(rng() % 8 + 232));
            s += buf;
            for (int c = 0; c < 120; ++c) s += char('a' + (rng() % 26));
        }
        s += "\x1b[0m\x1b[?2026l";
    }
    return s;
}

std::string longLines() {
    std::mt19937 rng(5);
    std::string s;
    s.reserve(kFileSize + 4096);
    while (s.size() < kFileSize) {
        size_t len = 600 + rng() % 2000;
        for (size_t i = 0; i < len; ++i) s += char('!' + rng() % 90);
        s += "\r\n";
    }
    return s;
}

// The heap in use and the big tables' memory the engine maps itself.
size_t heapInUse() { return mallinfo2().uordblks + zorvik::vt::BigPages::mappedBytes(); }

// The process's resident memory, once the engine's page thread is done
// (it populates ahead and unmaps what was released).
size_t residentBytes() {
    zorvik::vt::PagePopulator::waitUntilIdle();
    size_t pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%zu %zu", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * size_t(sysconf(_SC_PAGESIZE));
}

// bytes_per_cell: the rows' own bytes per stored cell; heap_per_cell: all the
// heap the terminal holds at the end (rows, and the tables of styles, links
// and clusters its cells name) per stored cell.
void countMemory(benchmark::State& state, const MemoryStats& mem, size_t heap) {
    const double cells = double(std::max<size_t>(mem.storedCells, 1));
    state.counters["bytes_per_cell"] = double(mem.bytes) / cells;
    state.counters["heap_per_cell"] = double(heap) / cells;
}

// Steady state: one terminal fed the file again and again, its scrollback
// full after the first time. Honest only for output that interns nothing
// the next pass could find again (plain text, colours: pens are not looked
// up beyond the recent few).
void feedFile(benchmark::State& state, const std::string& file) {
    const size_t before = heapInUse();
    auto t = std::make_unique<Terminal>(TerminalOptions{120, 40, 10000});
    for (auto _ : state) {
        for (size_t i = 0; i < file.size(); i += kReadSize)
            t->feed(std::string_view(file).substr(i, kReadSize));
        benchmark::DoNotOptimize(t->cursor());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
    countMemory(state, t->memoryStats(), heapInUse() - before);
}

// Processor time of the calling thread, user and kernel, in milliseconds.
double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

long minorFaults() {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return u.ru_minflt;
}

// First pass, what a user meets: every iteration a fresh terminal fed the
// whole file once, its tables and scrollback growing from nothing. The
// memory the last one held is given back to the system before the next
// starts (untimed), so each pays for the pages it touches as a new session
// does, not a heap the previous iteration warmed. faults: the page faults
// the feeding thread takes in one pass (not those the engine's page
// populator takes ahead of it); longest_read_ms: the longest any one read
// took to feed; longest_read_cpu_ms: the most processor time any one read
// took on the feeding thread, in the kernel too (page faults, zeroing and
// compacting memory for them), which leaves out a loaded machine's waits
// for a core; resident_per_cell: the resident memory the pass added per
// stored cell, where heap_per_cell counts the big tables' whole mappings,
// touched or not.
void feedFresh(benchmark::State& state, const std::string& file) {
    MemoryStats mem;
    size_t heap = 0;
    size_t resident = 0;
    size_t residentBefore = residentBytes();
    std::chrono::steady_clock::duration longestRead{};
    double longestReadCpuMs = 0;
    const long faultsBefore = minorFaults();
    for (auto _ : state) {
        const size_t before = heapInUse();
        auto t = std::make_unique<Terminal>(TerminalOptions{120, 40, 10000});
        for (size_t i = 0; i < file.size(); i += kReadSize) {
            const auto start = std::chrono::steady_clock::now();
            const double startCpuMs = threadCpuMs();
            t->feed(std::string_view(file).substr(i, kReadSize));
            longestReadCpuMs = std::max(longestReadCpuMs, threadCpuMs() - startCpuMs);
            longestRead = std::max(longestRead, std::chrono::steady_clock::now() - start);
        }
        benchmark::DoNotOptimize(t->cursor());
        state.PauseTiming();
        mem = t->memoryStats();
        heap = heapInUse() - before;
        resident = std::max(residentBytes(), residentBefore) - residentBefore;
        t.reset();
        malloc_trim(0);
        residentBefore = residentBytes();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
    countMemory(state, mem, heap);
    state.counters["faults"] = double(minorFaults() - faultsBefore) / double(std::max<int64_t>(state.iterations(), 1));
    state.counters["longest_read_ms"] = std::chrono::duration<double, std::milli>(longestRead).count();
    state.counters["longest_read_cpu_ms"] = longestReadCpuMs;
    state.counters["resident_per_cell"] = double(resident) / double(std::max<size_t>(mem.storedCells, 1));
}

const std::string& plainFile() {
    static const std::string f = plainAscii();
    return f;
}
const std::string& sgrFile() {
    static const std::string f = sgrHeavy();
    return f;
}
void BM_PlainAscii(benchmark::State& s) {
    feedFile(s, plainFile());
}
void BM_SgrHeavy(benchmark::State& s) {
    feedFile(s, sgrFile());
}
void BM_CjkEmoji(benchmark::State& s) {
    static const std::string f = cjkEmoji();
    feedFile(s, f);
}
void BM_CursorRedraw(benchmark::State& s) {
    static const std::string f = cursorRedraw();
    feedFile(s, f);
}
void BM_LongLinesWrapping(benchmark::State& s) {
    static const std::string f = longLines();
    feedFile(s, f);
}
// Every word a style never seen before, 64 MiB of it.
const std::string& colourfulFile() {
    static const std::string f = zorvik::bench::colourfulStream(64u << 20);
    return f;
}
void BM_Colourful(benchmark::State& s) { feedFile(s, colourfulFile()); }
void BM_PlainAscii_FirstPass(benchmark::State& s) { feedFresh(s, plainFile()); }
void BM_SgrHeavy_FirstPass(benchmark::State& s) { feedFresh(s, sgrFile()); }
void BM_Colourful_FirstPass(benchmark::State& s) { feedFresh(s, colourfulFile()); }
// The colourful flood in reads of a pipe's size, as the window hands them
// to the engine: the longest any one read took (longest_read_ms) and how
// many took over 2 ms (slow_reads). Reclaiming the tables, which hold
// hundreds of thousands of live styles once the scrollback is full, must
// not make any one read stand out.
void BM_Colourful_SmallReads(benchmark::State& state) {
    const std::string& file = colourfulFile();
    constexpr size_t kSmallRead = 4096;
    std::chrono::steady_clock::duration longest{};
    int64_t slow = 0;
    uint64_t sweeps = 0;
    for (auto _ : state) {
        auto t = std::make_unique<Terminal>(TerminalOptions{120, 40, 10000});
        for (size_t i = 0; i < file.size(); i += kSmallRead) {
            const auto start = std::chrono::steady_clock::now();
            t->feed(std::string_view(file).substr(i, kSmallRead));
            const auto took = std::chrono::steady_clock::now() - start;
            longest = std::max(longest, took);
            slow += took > std::chrono::milliseconds(2);
        }
        benchmark::DoNotOptimize(t->cursor());
        sweeps = t->styleSweeps();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
    state.counters["longest_read_ms"] = std::chrono::duration<double, std::milli>(longest).count();
    state.counters["slow_reads"] = double(slow) / double(std::max<int64_t>(state.iterations(), 1));
    state.counters["sweeps"] = double(sweeps);
}
// Every word a hyperlink never seen before (about 290,000 of them). A
// second pass would find the links the scrollback still holds: first pass only.
void BM_DistinctLinks_FirstPass(benchmark::State& s) {
    static const std::string f = zorvik::bench::linkStream(kFileSize);
    feedFresh(s, f);
}
// 20,000 lines of letters carrying two random combining marks each: first
// pass only, like the links.
void BM_Clusters_FirstPass(benchmark::State& s) {
    static const std::string f = zorvik::bench::clusterStream(20000);
    feedFresh(s, f);
}

// Lines of wide characters drawn from more than 20,000 distinct ones, as
// bench_view_throughput's wide flood: most rows leave the screen in the
// two-byte form with their pictographs listed apart.
void BM_ManyWide_FirstPass(benchmark::State& s) {
    static const std::string f = zorvik::bench::manyWideStream(kFileSize);
    feedFresh(s, f);
}

enum class Fill { Plain, Mixed, Cjk, NewPairEveryCell };

// 10,000 lines of 120 columns in the scrollback: the heap they really take
// (measured by the allocator) and the bytes per stored cell. `Mixed` adds a
// colour change every word and a wide character per line, which keeps lines
// out of the packed one-byte form. `Cjk` is text in a script beyond
// Latin-1: ideographs with the same colour changes and an emoji per line.
// `NewPairEveryCell` is the worst case for
// styles: every cell a truecolour foreground and background never seen
// before, so every cell holds a style of its own.
void scrollbackMemory(benchmark::State& state, Fill fill) {
    const bool mixed = fill == Fill::Mixed;
    std::mt19937 rng(6);
    std::string text;
    char sgr[64];
    for (int l = 0; l < 10040; ++l) {
        for (int c = 0; c < 120; ++c) {
            if (fill == Fill::NewPairEveryCell) {
                const unsigned fg = rng() & 0xFFFFFF, bg = rng() & 0xFFFFFF;
                std::snprintf(sgr, sizeof sgr, "\x1b[38;2;%u;%u;%u;48;2;%u;%u;%um", fg >> 16, (fg >> 8) & 255, fg & 255,
                              bg >> 16, (bg >> 8) & 255, bg & 255);
                text += sgr;
            }
            if ((mixed || fill == Fill::Cjk) && c % 8 == 0) text += "\x1b[38;5;" + std::to_string(rng() % 256) + "m";
            if (fill == Fill::Cjk && c < 118) {
                // Ideographs, and an emoji beyond the first plane at the middle.
                const char32_t ch = c == 60 ? U'\U0001F600' : char32_t(0x4E00 + rng() % 0x5000);
                if (ch > 0xFFFF) text += char(0xF0 | (ch >> 18)), text += char(0x80 | ((ch >> 12) & 63));
                else text += char(0xE0 | (ch >> 12));
                text += char(0x80 | ((ch >> 6) & 63));
                text += char(0x80 | (ch & 63));
                ++c;
                continue;
            }
            if (mixed && c == 60) {
                text += "\xe4\xb8\xad";
                ++c;
                continue;
            }
            text += char('!' + rng() % 90);
        }
        text += "\r\n";
    }
    size_t heap = 0;
    MemoryStats mem;
    for (auto _ : state) {
        size_t before = heapInUse();
        auto* t = new Terminal(TerminalOptions{120, 40, 10000});
        t->feed(text);
        heap = heapInUse() - before;
        mem = t->memoryStats();
        delete t;
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
    state.counters["heap_MB"] = double(heap) / 1e6;
    state.counters["bytes_per_cell"] = double(heap) / double(std::max<size_t>(mem.storedCells, 1));
    state.counters["stored_cells"] = double(mem.storedCells);
    state.counters["packed_lines"] = double(mem.packedLines);
}

void BM_ScrollbackMemory(benchmark::State& s) { scrollbackMemory(s, Fill::Plain); }
void BM_ScrollbackMemoryMixed(benchmark::State& s) { scrollbackMemory(s, Fill::Mixed); }
void BM_ScrollbackMemoryCjk(benchmark::State& s) { scrollbackMemory(s, Fill::Cjk); }
void BM_ScrollbackMemoryNewPairEveryCell(benchmark::State& s) { scrollbackMemory(s, Fill::NewPairEveryCell); }

}  // namespace

BENCHMARK(BM_PlainAscii)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SgrHeavy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CjkEmoji)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CursorRedraw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LongLinesWrapping)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Colourful)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainAscii_FirstPass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SgrHeavy_FirstPass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Colourful_FirstPass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Colourful_SmallReads)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_DistinctLinks_FirstPass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Clusters_FirstPass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManyWide_FirstPass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScrollbackMemory)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ScrollbackMemoryMixed)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ScrollbackMemoryCjk)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ScrollbackMemoryNewPairEveryCell)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
