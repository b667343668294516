#include "status/StatusWatcher.h"
#include "EventLoop.h"
#include "TempHome.h"

#include <iostream>
#include <map>
#include <fstream>
#include <gtest/gtest.h>

using namespace zorvik;
namespace fs = std::filesystem;

namespace {

class OneTranscript : public AgentTranscriptSource {
public:
    std::optional<std::string> relocatedTranscript(const std::string&) const override { return std::nullopt; }
    std::optional<TranscriptInfo> transcriptInfo(const std::string&) const override { return TranscriptInfo{}; }
    bool isTranscript(const std::string& path) const override { return fs::is_regular_file(path); }
};

struct WatcherFixture {
    test::TempHome home;
    fs::path state = home.path() / "st" / "state";
    OneTranscript agent;
    std::vector<std::map<std::string, StatusSnapshot>> deliveries;
    std::vector<std::vector<ClaudeExit>> exits;
    std::unique_ptr<StatusWatcher> watcher = std::make_unique<StatusWatcher>(
        [this](const auto& map) { deliveries.push_back(map); },
        [this](const auto& list) { exits.push_back(list); },
        StatusSources{
            [this] { return std::vector<fs::path>{state}; },
            [] { return std::vector<fs::path>{}; },
            [this](AgentKind) -> const AgentTranscriptSource* { return &agent; },
            Scheduler::eventLoop(),
        });

    // Starts the watcher and waits for its first scan's delivery.
    void started() {
        watcher->start();
        ASSERT_TRUE(test::spinUntil([&] { return !deliveries.empty(); }));
    }

    // A record moved into the state folder in one step, and its delivery:
    // a scan that was still to come would have come before it. Counts one
    // scan of its own.
    void marker() {
        const std::string name = "marker" + std::to_string(++markers);
        const fs::path staged = home.path() / (name + ".json");
        std::ofstream(staged) << R"({"state":"working","zorvikSession":")" << name << "\"}";
        fs::rename(staged, state / staged.filename());
        ASSERT_TRUE(test::spinUntil([&] { return !deliveries.empty() && deliveries.back().count(name); }));
    }
    int markers = 0;
};

} // namespace

TEST(StatusWatcher, StartCreatesTheStateFolderAndScansOnce) {
    WatcherFixture f;
    f.watcher->start();
    EXPECT_TRUE(fs::is_directory(f.state));
    ASSERT_TRUE(test::spinUntil([&] { return !f.deliveries.empty(); }));
    f.marker();
    EXPECT_EQ(f.watcher->scanCount(), 2) << "the first scan and the marker's";
    EXPECT_TRUE(f.deliveries.front().empty());
}

TEST(StatusWatcher, ABurstOfWritesCostsOneScanAndReachesTheMainThread) {
    WatcherFixture f;
    f.started();
    const int before = f.watcher->scanCount();
    for (int i = 0; i < 10; ++i)
        std::ofstream(f.state / ("k" + std::to_string(i) + ".json"))
            << R"({"state":"perm","zorvikSession":"s)" << i << "\"}";
    ASSERT_TRUE(test::spinUntil([&] { return !f.deliveries.empty() && f.deliveries.back().size() == 10; }));
    EXPECT_EQ(f.deliveries.back().at("s3").statusTitle(), "Needs permission");
    f.marker();
    EXPECT_EQ(f.watcher->scanCount() - before, 2) << "the burst's one scan and the marker's";
}

TEST(StatusWatcher, PollScansOnlyWhenACachedTranscriptChanged) {
    WatcherFixture f;
    fs::create_directories(f.state);
    auto transcript = f.home.path() / "t.jsonl";
    std::ofstream(transcript) << "{}\n";
    std::ofstream(f.state / "k.json") << R"({"state":"working","zorvikSession":"s","transcriptPath":")"
                                        << transcript.string() << "\"}";
    f.started();
    const int before = f.watcher->scanCount();
    f.watcher->pollTranscripts();
    f.marker();
    EXPECT_EQ(f.watcher->scanCount(), before + 1) << "only the marker's scan";
    std::ofstream(transcript, std::ios::app) << "x";
    const size_t delivered = f.deliveries.size();
    f.watcher->pollTranscripts();
    // The change's scan delivered: it has read the folder, so the marker
    // written next cannot ride along in it.
    ASSERT_TRUE(test::spinUntil([&] { return f.deliveries.size() > delivered; }));
    EXPECT_EQ(f.watcher->scanCount(), before + 2) << "one scan for the change";
    f.marker();
    EXPECT_EQ(f.watcher->scanCount(), before + 3) << "one scan for the change, and the marker's";
}

TEST(StatusWatcher, ExitsArriveAfterTheirScansSnapshots) {
    WatcherFixture f;
    f.started();
    std::vector<std::string> order;
    f.deliveries.clear();
    const auto ts = std::to_string(int64_t(std::time(nullptr)) * 1000);
    std::ofstream(f.state / "a.end.json") << R"({"zorvikSession":"s1","ts":)" << ts << "}";
    std::ofstream(f.state / "b.end.json") << R"({"zorvikSession":"s2","ts":)" << ts << "}";
    ASSERT_TRUE(test::spinUntil([&] { return !f.exits.empty(); }));
    EXPECT_FALSE(f.deliveries.empty());
    size_t total = 0;
    for (auto& e : f.exits)
        total += e.size();
    EXPECT_EQ(total, 2u);
}

TEST(StatusWatcher, NothingIsDeliveredAfterTheWatcherIsGone) {
    WatcherFixture f;
    f.started();
    const size_t delivered = f.deliveries.size();
    std::ofstream(f.state / "k.json") << R"({"state":"perm","zorvikSession":"s"})";
    f.watcher->stop();
    f.watcher.reset(); // joins its queue: whatever it posted is queued by now
    test::drainMainQueue();
    EXPECT_EQ(f.deliveries.size(), delivered);
}

TEST(StatusWatcher, AHugeTranscriptDelaysNoOtherSessionsStatus) {
    // A record names a 64 GiB sparse transcript inside the agent's own
    // folder; another names one outside it. Neither may hold up the third
    // session's status: reading either to its end would take minutes.
    test::TempHome home;
    const fs::path inside = home.path() / ".claude/projects/-w/0f8fad5b-d9cb-469f-a165-70867728950e.jsonl";
    const fs::path outside = home.path() / "elsewhere/big.jsonl";
    for (const fs::path& p : {inside, outside}) {
        fs::create_directories(p.parent_path());
        std::ofstream(p) << R"({"type":"user"})" << "\n";
        fs::resize_file(p, std::uintmax_t(64) << 30);
    }
    const fs::path state = home.path() / ".zorvik/session-status/state";
    fs::create_directories(state);
    std::ofstream(state / "a.json") << R"({"state":"working","agent":"claude","zorvikSession":"a","transcriptPath":")"
                                    << inside.string() << "\"}";
    std::ofstream(state / "o.json") << R"({"state":"working","agent":"claude","zorvikSession":"o","transcriptPath":")"
                                    << outside.string() << "\"}";
    std::vector<std::map<std::string, StatusSnapshot>> deliveries;
    StatusWatcher watcher([&](const auto& map) { deliveries.push_back(map); }, [](const auto&) {});
    watcher.start();
    ASSERT_TRUE(test::spinUntil([&] { return !deliveries.empty(); }, 20000)) << "the first scan never ended";
    EXPECT_EQ(deliveries.back().at("a").transcriptPath, inside.string());
    EXPECT_FALSE(deliveries.back().at("o").transcriptPath.has_value()) << "not the agent's transcript";

    const auto written = std::chrono::steady_clock::now();
    std::ofstream(state / "b.json") << R"({"state":"perm","agent":"claude","zorvikSession":"b"})";
    ASSERT_TRUE(test::spinUntil([&] { return !deliveries.empty() && deliveries.back().count("b"); }, 20000));
    const auto took = std::chrono::steady_clock::now() - written;
    std::cout << "[ figure ] another session's record beside a 64 GiB transcript: "
              << std::chrono::duration<double, std::milli>(took).count() << " ms\n";
    EXPECT_EQ(deliveries.back().at("b").statusTitle(), "Needs permission");
}
