// The hover card and the session overview. Goals: one overview tick over
// 60 sessions, 40 of them agents whose 5 MB transcripts have not changed,
// costs under 4 ms on the main thread and under 10 ms on the preview
// worker; opening the card of a session with a 5 MB transcript, read and
// laid out, takes under 15 ms. Also measured: opening the overview over 30
// sessions, tiles drawn.
#include "catalog/AppConfig.h"
#include "status/transcripts/ConversationCache.h"
#include "models/DetachedTerminal.h"
#include "models/Session.h"
#include "models/SessionStore.h"
#include "models/StoreAssembly.h"
#include "ui/overlays/MissionControl.h"
#include "ui/overlays/MissionTile.h"
#include "ui/sidebar/SessionPreview.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "QtBenchMain.h"

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

using namespace zorvik;
namespace fs = std::filesystem;

namespace {

// A started shell whose screen is 24 rows of build output.
class ScreenTerminal final : public DetachedTerminal {
public:
    ScreenTerminal() {
        for (int i = 0; i < 24; ++i)
            rows_.push_back(i < 20 ? std::optional<std::string>("[" + std::to_string(i) +
                                                                "/240] Building CXX object src/ui/overlays/Tile.cpp.o")
                                   : std::optional<std::string>(""));
    }
    bool isProcessRunning() const override { return true; }
    pid_t shellPid() const override { return 4242; }
    std::vector<std::optional<std::string>> screenRowTexts() const override { return rows_; }

private:
    std::vector<std::optional<std::string>> rows_;
};

// A transcript of about `bytes` of alternating turns.
void writeTranscript(const fs::path& path, std::size_t bytes) {
    std::ofstream out(path);
    std::size_t written = 0;
    for (int i = 0; written < bytes; ++i) {
        const std::string role = i % 2 ? "assistant" : "user";
        const std::string line = R"({"type":")" + role + R"(","message":{"role":")" + role +
                                 R"(","content":[{"type":"text","text":"Turn )" + std::to_string(i) +
                                 R"(: the parser now keeps its place across reloads, and the tests cover the three cases we saw in the logs."}]}})" +
                                 "\n";
        out << line;
        written += line.size();
    }
}

double threadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

struct World {
    QTemporaryDir home;
    std::unique_ptr<AppConfig> config;
    std::unique_ptr<StoreAssembly> parts;
    SessionStore* store = nullptr; // the parts'
    std::vector<std::string> transcripts;

    // `agents` of the `sessions` name a 5 MB transcript each (hard links of
    // one file, so the disk holds it once).
    World(int sessions, int agents) {
        qputenv("HOME", home.path().toUtf8());
        AppConfig::Options options;
        options.configPath = home.filePath("config.json").toStdString();
        config = std::make_unique<AppConfig>(options);
        parts = std::make_unique<StoreAssembly>(*config);
        store = &parts->store();
        const fs::path first = fs::path(home.path().toStdString()) / "t0.jsonl";
        writeTranscript(first, 5 << 20);
        for (int i = 0; i < agents; ++i) {
            const fs::path p = fs::path(home.path().toStdString()) / ("t" + std::to_string(i) + ".jsonl");
            if (i > 0)
                fs::create_hard_link(first, p);
            transcripts.push_back(p.string());
        }
        for (int i = 0; i < sessions; ++i) {
            auto s = std::make_shared<Session>(Uuid::random().toString(), i + 1, std::nullopt, *config, false,
                                               Session::Clock::now(), true,
                                               [](const SessionTerminalOptions&) {
                                                   return std::make_unique<ScreenTerminal>();
                                               });
            s->setCustomName("Session " + std::to_string(i));
            if (i < agents) {
                StatusSnapshot st;
                st.state = i % 2 ? SessionState::working : SessionState::perm;
                st.transcriptPath = transcripts[size_t(i)];
                s->agent().setStatus(st);
            }
            store->appendSession(s);
        }
    }
};

bool readsPending(const MissionControl& grid) {
    for (const MissionTile* t : grid.tiles())
        if (t->readInFlight)
            return true;
    return false;
}

void settle(const MissionControl& grid) {
    while (readsPending(grid))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// Main-thread time of one tick and of taking in its answers (the waits in
// between are idle, not counted).
void BM_OverviewTick60Sessions40UnchangedTranscripts(benchmark::State& state) {
    World w(60, 40);
    MissionControl grid(*w.store, w.config->theme(), nullptr);
    settle(grid); // the first reads fill the cache
    for (auto _ : state) {
        const double start = threadCpuSeconds();
        grid.tick();
        settle(grid);
        state.SetIterationTime(threadCpuSeconds() - start);
    }
}
BENCHMARK(BM_OverviewTick60Sessions40UnchangedTranscripts)->UseManualTime()->Unit(benchmark::kMillisecond);

// What the preview worker does for one tick: 40 transcripts asked again,
// none changed.
void BM_WorkerTick40UnchangedTranscripts(benchmark::State& state) {
    World w(0, 40);
    ConversationCache cache;
    for (const auto& p : w.transcripts)
        cache.read(p, TileContent::maxEntries);
    for (auto _ : state)
        for (const auto& p : w.transcripts)
            benchmark::DoNotOptimize(cache.read(p, TileContent::maxEntries));
}
BENCHMARK(BM_WorkerTick40UnchangedTranscripts)->Unit(benchmark::kMillisecond);

// The card of a session with a 5 MB transcript: the read (never cached
// here) and the card's layout.
void BM_CardOpen5MBTranscript(benchmark::State& state) {
    World w(1, 1);
    Session& s = *w.store->sessions()[0];
    const QFont font = QApplication::font();
    for (auto _ : state) {
        const auto entries = ConversationPreview::read(w.transcripts[0], PreviewContent::maxEntries);
        const SessionPreview card(PreviewContent::of(s, entries), w.config->theme(), font, "DejaVu Sans Mono");
        benchmark::DoNotOptimize(card.height());
    }
}
BENCHMARK(BM_CardOpen5MBTranscript)->Unit(benchmark::kMillisecond);

// Opening the overview over 30 sessions (20 agents, transcripts cached),
// its tiles drawn once.
void BM_OverviewOpen30Sessions(benchmark::State& state) {
    World w(30, 20);
    {
        MissionControl warm(*w.store, w.config->theme(), nullptr);
        settle(warm);
    }
    for (auto _ : state) {
        MissionControl grid(*w.store, w.config->theme(), nullptr);
        settle(grid);
        benchmark::DoNotOptimize(grid.grab());
    }
}
BENCHMARK(BM_OverviewOpen30Sessions)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) { return zorvik::bench::runWithWidgets(argc, argv); }
