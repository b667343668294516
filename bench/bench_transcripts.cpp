// Reading status facts from a large Claude Code transcript: cold (the whole
// file scanned for the model identity) and after a 10 KB append (only the
// tail window and the new bytes). The appended case runs on every growth of
// an active session's transcript, so it should stay under 2 ms.

#include "status/transcripts/ClaudeTranscriptReader.h"
#include "status/transcripts/TranscriptFile.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Builds synthetic JSON Lines transcripts in a per-process temporary directory and times
// ClaudeTranscriptReader::read on them. Text flows from turn() through turnsOf() into
// makeTranscript(), which puts one model-identity record ahead of all the turns. A counter shared
// by these builders gives the lines their timestamps and tool ids, so output depends on what was
// generated earlier in the process. One case reads the file under a fresh hard link in each pass;
// the other reads one path that keeps growing. Both keep file preparation outside the timed span,
// and main removes the directory after the runs.
constexpr std::size_t kTranscriptBytes = 8u << 20;
// A minimum, not an exact size: a turn is a little over 5 KB, so asking for 10,000 bytes yields
// two whole turns.
constexpr std::size_t kAppendBytes = 10'000;

// Not reset between transcripts, so ids stay distinct across everything generated in one process.
int lineNumber = 0;

std::string stamp() {
    const int s = lineNumber++;
    char buf[40];
    std::snprintf(buf, sizeof buf, "2025-06-01T%02d:%02d:%02d.%03dZ", (s / 3600) % 24, (s / 60) % 60, s % 60, s % 1000);
    return buf;
}

// One conversation turn as Claude Code writes it: a tool call with its
// usage, the tool's result, and the assistant's reply with usage.
std::string turn() {
    // Taken before stamp() advances the counter. A turn uses three stamps, so ids run toolu_0,
    // toolu_3, toolu_6. The result below must carry the same id to pair with its call.
    const std::string id = "toolu_" + std::to_string(lineNumber);
    const json common = {{"cwd", "/home/dev/src/app"}, {"gitBranch", "main"}, {"sessionId", "bench"},
                         {"version", "2.0.0"}};
    json use = common;
    // Braced initializers are evaluated left to right, so stamp() has already advanced the counter
    // when the usage is built: the first turn reports 48,001 cached tokens here and 51,003 in its
    // reply.
    use.update({{"type", "assistant"},
                {"timestamp", stamp()},
                {"message",
                 {{"role", "assistant"},
                  {"model", "claude-sonnet-4-5"},
                  {"usage", {{"input_tokens", 12}, {"output_tokens", 310}, {"cache_read_input_tokens", 48'000 + lineNumber},
                             {"cache_creation_input_tokens", 900}}},
                  {"content", json::array({{{"type", "tool_use"}, {"id", id}, {"name", "Read"},
                                            {"input", {{"file_path", "/home/dev/src/app/main.cpp"}}}}})}}}});
    json result = common;
    result.update({{"type", "user"},
                   {"timestamp", stamp()},
                   {"message",
                    {{"role", "user"},
                     {"content", json::array({{{"type", "tool_result"}, {"tool_use_id", id},
                                               {"content", std::string(2600, 'x') + "\n  int main() {}\n"}}})}}},
                   {"toolUseResult", {{"stdout", std::string(1200, 'y')}, {"interrupted", false}}}});
    json reply = common;
    reply.update({{"type", "assistant"},
                  {"timestamp", stamp()},
                  {"message",
                   {{"role", "assistant"},
                    {"model", "claude-sonnet-4-5"},
                    {"usage", {{"input_tokens", 8}, {"output_tokens", 120}, {"cache_read_input_tokens", 51'000 + lineNumber},
                               {"cache_creation_input_tokens", 400}}},
                    {"content", json::array({{{"type", "text"}, {"text", "The entry point is in main.cpp; " + std::string(400, 'z')}}})}}}});
    // dump() escapes the line breaks inside the tool output, so each record stays on one physical
    // line.
    return use.dump() + "\n" + result.dump() + "\n" + reply.dump() + "\n";
}

// Stops only at a turn boundary, so the text can exceed the request by up to one turn but doesn't
// end in a partial record.
std::string turnsOf(std::size_t bytes) {
    std::string out;
    while (out.size() < bytes) out += turn();
    return out;
}

fs::path benchDir() {
    // Initialised on the first call only; the process id keeps simultaneous runs out of each
    // other's files.
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("zorvik-bench-transcripts-" + std::to_string(::getpid()));
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

fs::path makeTranscript(const std::string& name) {
    const fs::path p = benchDir() / name;
    // The stream is closed when the function returns, so callers see the complete file and its
    // final size.
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << json({{"type", "attachment"},
                 {"attachment", {{"type", "model"}, {"identity", {{"modelId", "claude-sonnet-4-5"},
                                                                  {"marketingName", "Sonnet 4.5"}}}}}})
               .dump()
        << "\n";
    out << turnsOf(kTranscriptBytes);
    return p;
}

void BM_ClaudeTranscriptCold(benchmark::State& state) {
    const fs::path source = makeTranscript("cold.jsonl");
    const auto size = fs::file_size(source);
    int n = 0;
    for (auto _ : state) {
        // A new name each time: the identity scan has never seen it.
        state.PauseTiming();
        const fs::path alias = benchDir() / ("cold-" + std::to_string(n++) + ".jsonl");
        // A link gives the same contents a new path without copying 8 MiB for every pass.
        fs::create_hard_link(source, alias);
        state.ResumeTiming();
        auto info = zorvik::ClaudeTranscriptReader::read(alias.string());
        benchmark::DoNotOptimize(info);
        if (!info || !info->ctxPct) state.SkipWithError("no context use found");
        state.PauseTiming();
        fs::remove(alias);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}

void BM_ClaudeTranscriptAfterAppend(benchmark::State& state) {
    const fs::path p = makeTranscript("append.jsonl");
    (void)zorvik::ClaudeTranscriptReader::read(p.string()); // the first, full pass
    // Built once, before the loop, so generating JSON costs no measured time; each pass appends
    // this same text.
    const std::string appended = turnsOf(kAppendBytes);
    for (auto _ : state) {
        state.PauseTiming();
        {
            // The inner scope closes the stream, so the new bytes have reached the file before the
            // clock resumes and the reader opens it.
            std::ofstream out(p, std::ios::binary | std::ios::app);
            out << appended;
        }
        state.ResumeTiming();
        auto info = zorvik::ClaudeTranscriptReader::read(p.string());
        benchmark::DoNotOptimize(info);
        if (!info || !info->ctxPct) state.SkipWithError("no context use found");
    }
    // The 128 KiB tail window plus the appended bytes are what is read.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(zorvik::kTailWindows[0] + appended.size()));
}

BENCHMARK(BM_ClaudeTranscriptCold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClaudeTranscriptAfterAppend)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing and ending the program
    // abnormally after the results are printed.
    fs::remove_all(benchDir(), ec);
    return 0;
}
