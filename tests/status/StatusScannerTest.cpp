#include "status/StatusScanner.h"
#include "ManualScheduler.h"
#include "TempHome.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

using namespace zorvik;
namespace fs = std::filesystem;

namespace {

// A transcript source that answers from a table and counts its reads.
class FakeAgent : public AgentTranscriptSource {
public:
    std::map<std::string, TranscriptInfo> facts;
    std::map<std::string, std::string> relocations;
    mutable int reads = 0;

    std::optional<std::string> relocatedTranscript(const std::string& id) const override {
        auto it = relocations.find(id);
        return it == relocations.end() ? std::nullopt : std::optional(it->second);
    }
    std::optional<TranscriptInfo> transcriptInfo(const std::string& path) const override {
        ++reads;
        auto it = facts.find(path);
        return it == facts.end() ? std::nullopt : std::optional(it->second);
    }
    // The agent's transcript folder: regular files below it.
    fs::path folder;
    bool isTranscript(const std::string& path) const override {
        return path.rfind(folder.string() + "/", 0) == 0 && fs::is_regular_file(path);
    }
};

struct Fixture {
    test::TempHome home;
    fs::path state = home.path() / "state";
    fs::path legacy = home.path() / "legacy";
    fs::path sessions = home.path() / "sessions";
    double now = 2'000'000'000.0;
    FakeAgent agent;
    StatusScanner scanner{StatusSources{
        [this] { return std::vector<fs::path>{state, legacy}; },
        [this] { return std::vector<fs::path>{sessions}; },
        [this](AgentKind) -> const AgentTranscriptSource* { return &agent; },
        std::make_shared<test::ManualScheduler>(WallTimes::fromSeconds(now)),
    }};

    Fixture() {
        fs::create_directories(state);
        agent.folder = home.path();
    }

    // Writes a file and sets its modification time (seconds since 1970).
    fs::path write(const fs::path& path, const std::string& body, double mtime = 1'999'999'000.0) {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::trunc) << body;
        timeval times[2];
        times[0].tv_sec = times[1].tv_sec = time_t(mtime);
        times[0].tv_usec = times[1].tv_usec = suseconds_t((mtime - double(time_t(mtime))) * 1e6);
        ::utimes(path.c_str(), times);
        return path;
    }
};

} // namespace

TEST(StatusScanner, NewestRecordWinsAndATieGoesToTheGreaterKey) {
    Fixture f;
    f.write(f.state / "A.json", R"({"state":"perm","zorvikSession":"s1"})", 100);
    f.write(f.state / "B.json", R"({"state":"working","zorvikSession":"s1"})", 100);
    f.write(f.state / "C.json", R"({"state":"idle","zorvikSession":"s2"})", 300);
    f.write(f.state / "D.json", R"({"state":"ask","zorvikSession":"s2"})", 200);
    auto result = f.scanner.scan();
    ASSERT_EQ(result.snapshots.size(), 2u);
    EXPECT_EQ(result.snapshots["s1"].state, SessionState::working);
    EXPECT_EQ(result.snapshots["s2"].state, SessionState::idle);
    EXPECT_EQ(result.snapshots["s2"].writtenAt, WallTime(std::chrono::seconds(300)));
}

TEST(StatusScanner, SameKeyInBothFoldersTheLaterFileWinsAndATieTheLegacyOne) {
    Fixture f;
    f.write(f.state / "k.json", R"({"state":"perm","zorvikSession":"s"})", 100);
    f.write(f.legacy / "k.json", R"({"state":"idle","zorvikSession":"s"})", 100);
    EXPECT_EQ(f.scanner.scan().snapshots["s"].state, SessionState::idle);
    f.write(f.state / "k.json", R"({"state":"perm","zorvikSession":"s"})", 101);
    EXPECT_EQ(f.scanner.scan().snapshots["s"].state, SessionState::perm);
}

TEST(StatusScanner, BadRecordsAreDroppedAndNullCountsAsAbsent) {
    Fixture f;
    f.write(f.state / "bad.json", R"({"state":"perm","zorvikSession":"s1","prPending":"yes"})");
    f.write(f.state / "nul.json", R"({"state":"perm","zorvikSession":"s2","unconfirmed":null})");
    f.write(f.state / "nosession.json", R"({"state":"perm"})");
    f.write(f.state / "junk.json", "not json");
    f.write(f.state / "other.json", R"({"zorvikSession":"s3","agent":"gemini","state":"sleeping"})");
    auto result = f.scanner.scan();
    EXPECT_FALSE(result.snapshots.count("s1"));
    ASSERT_TRUE(result.snapshots.count("s2"));
    EXPECT_FALSE(result.snapshots["s2"].unconfirmed);
    ASSERT_TRUE(result.snapshots.count("s3"));
    EXPECT_EQ(result.snapshots["s3"].agent, AgentKind::claude);
    EXPECT_FALSE(result.snapshots["s3"].state.has_value());
    EXPECT_EQ(result.snapshots.size(), 2u);
}

TEST(StatusScanner, SubAgentCountIsFreshForTwelveSeconds) {
    struct Case { double ageMs; int count; int64_t expected; };
    const Case cases[] = {{11999, 3, 3}, {12000, 3, 0}, {2000, 0, 0}, {2000, -2, 0}};
    for (const auto& c : cases) {
        Fixture f;
        f.write(f.state / "k.json", R"({"state":"idle","zorvikSession":"s"})");
        f.write(f.state / "k.agents.json", "{\"count\":" + std::to_string(c.count) +
                                               ",\"ts\":" + std::to_string(int64_t(f.now * 1000 - c.ageMs)) + "}");
        EXPECT_EQ(f.scanner.scan().snapshots["s"].agentCount, c.expected) << c.ageMs << " " << c.count;
    }
    Fixture alone;
    alone.write(alone.state / "k.agents.json", R"({"count":3,"ts":1})");
    EXPECT_TRUE(alone.scanner.scan().snapshots.empty());
}

TEST(StatusScanner, EndRecordsAreReportedOnceInTheirWindowAndAlwaysConsumed) {
    struct Case { std::string body; bool reported; std::string reason; };
    Fixture f;
    auto ts = [&](double ago) { return std::to_string(int64_t((f.now - ago) * 1000)); };
    const Case cases[] = {
        {R"({"zorvikSession":"s","reason":"prompt_input_exit","ts":)" + ts(119) + "}", true, "prompt_input_exit"},
        {R"({"zorvikSession":"s","ts":)" + ts(10) + "}", true, "other"},
        {R"({"zorvikSession":"s","ts":)" + ts(121) + "}", false, ""},
        {R"({"zorvikSession":"s"})", false, ""},
        {R"({"reason":"x","ts":)" + ts(1) + "}", false, ""},
        {R"({"zorvikSession":5})", false, ""},
    };
    for (const auto& c : cases) {
        auto file = f.write(f.state / "k.end.json", c.body);
        auto result = f.scanner.scan();
        EXPECT_FALSE(fs::exists(file)) << c.body;
        ASSERT_EQ(result.exits.size(), c.reported ? 1u : 0u) << c.body;
        if (c.reported) {
            EXPECT_EQ(result.exits[0].zorvikSession, "s");
            EXPECT_EQ(result.exits[0].reason, c.reason);
            const std::int64_t ms = std::stoll(c.body.substr(c.body.find("\"ts\":") + 5));
            EXPECT_EQ(result.exits[0].at, WallTime(std::chrono::milliseconds(ms)));
        }
    }
}

TEST(StatusScanner, MetaRecordsAreNeitherReadNorDeleted) {
    Fixture f;
    f.write(f.state / "k.json", R"({"state":"idle","zorvikSession":"s"})");
    auto meta = f.write(f.state / "k.meta.json", R"({"nameSince":5})");
    auto before = f.scanner.scan().snapshots["s"];
    EXPECT_TRUE(fs::exists(meta));
    EXPECT_FALSE(before.claudeNameSince.has_value());
}

// The agent process the hooks recorded beside the winning record names the
// writer of the session's status; anything but a whole number above 0, or
// another key's record, names none.
TEST(StatusScanner, TheWinningRecordsWriterComesFromItsMetaRecord) {
    struct Case {
        const char* meta; // none: no meta record
        std::optional<int32_t> pid;
    } cases[] = {
        {R"({"v":1,"agents":{},"pid":4242})", 4242},
        {nullptr, std::nullopt},
        {R"({"v":1,"agents":{}})", std::nullopt},
        {R"({"pid":"4242"})", std::nullopt},
        {R"({"pid":-3})", std::nullopt},
        {R"({"pid":0})", std::nullopt},
        {R"({"pid":12.5})", std::nullopt},
        {R"({"pid":99999999999})", std::nullopt},
        {"not json", std::nullopt},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.write(f.state / "old.json", R"({"state":"idle","zorvikSession":"s"})", 1'999'998'000.0);
        f.write(f.state / "old.meta.json", R"({"pid":7})");
        f.write(f.state / "new.json", R"({"state":"working","zorvikSession":"s"})");
        if (c.meta)
            f.write(f.state / "new.meta.json", c.meta);
        const auto snap = f.scanner.scan().snapshots["s"];
        EXPECT_EQ(snap.state, SessionState::working);
        EXPECT_EQ(snap.agentPid, c.pid) << (c.meta ? c.meta : "no meta record");
    }
}

TEST(StatusScanner, PromptIsConfirmedFromTheTranscript) {
    struct Case {
        const char* state;
        std::optional<std::string> pendingTool;
        bool plan;
        SessionState expected;
        bool stillUnconfirmed;
    };
    const Case cases[] = {
        {"perm", "AskUserQuestion", false, SessionState::ask, false},
        {"perm", "Bash", true, SessionState::plan, false},
        {"ask", "Bash", false, SessionState::perm, false},
        {"perm", std::nullopt, false, SessionState::perm, true},
        {"wait", "Bash", false, SessionState::wait, true},
    };
    for (const auto& c : cases) {
        Fixture f;
        auto transcript = f.write(f.home.path() / "t.jsonl", "{}\n").string();
        TranscriptInfo info;
        info.pendingTool = c.pendingTool;
        info.pendingPlanProposal = c.plan;
        f.agent.facts[transcript] = info;
        f.write(f.state / "k.json", std::string(R"({"zorvikSession":"s","unconfirmed":true,"state":")") +
                                        c.state + R"(","transcriptPath":")" + transcript + "\"}");
        auto snap = f.scanner.scan().snapshots["s"];
        EXPECT_EQ(snap.state, c.expected) << c.state;
        EXPECT_EQ(snap.unconfirmed, c.stillUnconfirmed) << c.state;
    }
}

TEST(StatusScanner, FactsMergeWithTheRecordAndAreCachedBySignature) {
    Fixture f;
    auto transcript = f.write(f.home.path() / "t.jsonl", "{}\n").string();
    TranscriptInfo info;
    info.modelID = "";
    info.cwd = "";
    info.ctxPct = 37.5;
    info.branch = "main";
    f.agent.facts[transcript] = info;
    f.write(f.state / "k.json", R"({"zorvikSession":"s","state":"working","model":"claude-x","cwd":"/w","transcriptPath":")" +
                                    transcript + "\"}");
    auto snap = f.scanner.scan().snapshots["s"];
    EXPECT_EQ(snap.modelID, "claude-x");
    EXPECT_EQ(snap.cwd, "/w");
    EXPECT_EQ(snap.ctxPct, 37.5);
    EXPECT_EQ(snap.branch, "main");
    EXPECT_EQ(snap.transcriptPath, transcript);
    EXPECT_EQ(f.agent.reads, 1);
    f.scanner.scan();
    EXPECT_EQ(f.agent.reads, 1) << "an unchanged transcript is not read again";
    EXPECT_FALSE(f.scanner.cachedTranscriptChanged());
    std::ofstream(transcript, std::ios::app) << "x";
    EXPECT_TRUE(f.scanner.cachedTranscriptChanged());
    f.scanner.scan();
    EXPECT_EQ(f.agent.reads, 2);
    fs::remove(f.state / "k.json");
    f.scanner.scan();
    EXPECT_EQ(f.scanner.cachedTranscriptCount(), 0u) << "the cache follows the live sessions";
}

TEST(StatusScanner, MissingTranscriptIsRelocatedThroughTheIntegration) {
    Fixture f;
    auto moved = f.write(f.home.path() / "moved.jsonl", "{}\n").string();
    f.agent.relocations["k"] = moved;
    f.agent.facts[moved] = TranscriptInfo{};
    f.write(f.state / "k.json", R"({"zorvikSession":"s","state":"idle","transcriptPath":"/nowhere/k.jsonl"})");
    EXPECT_EQ(f.scanner.scan().snapshots["s"].transcriptPath, moved);
    EXPECT_EQ(f.scanner.relocatedCount(), 1u);
    fs::remove(f.state / "k.json");
    f.scanner.scan();
    EXPECT_EQ(f.scanner.relocatedCount(), 0u);
}

TEST(StatusScanner, ClaudeSessionNames) {
    Fixture f;
    f.write(f.state / "a.json", R"({"zorvikSession":"s1","state":"idle"})");
    f.write(f.state / "b.json", R"({"zorvikSession":"s2","state":"idle"})");
    f.write(f.state / "c.json", R"({"zorvikSession":"s3","state":"idle"})");
    f.write(f.sessions / "1.json", "{\"sessionId\":\"a\",\"name\":\"\\t Fix\\u00a0bug \\u3000\",\"nameSince\":42}");
    f.write(f.sessions / "2.json", R"({"sessionId":"b","name":"Auto","nameSource":"derived"})");
    f.write(f.sessions / "3.json", R"({"sessionId":"c","name":"   "})");
    auto map = f.scanner.scan().snapshots;
    EXPECT_EQ(map["s1"].claudeName, "Fix\u00a0bug");
    EXPECT_TRUE(map["s1"].claudeNameUserSet);
    EXPECT_EQ(map["s1"].claudeNameSince, WallTime(std::chrono::milliseconds(42)));
    EXPECT_EQ(map["s2"].claudeName, "Auto");
    EXPECT_FALSE(map["s2"].claudeNameUserSet);
    EXPECT_FALSE(map["s3"].claudeName.has_value());
}

TEST(StatusScanner, NoStateFolderGivesAnEmptyMap) {
    Fixture f;
    fs::remove_all(f.state);
    EXPECT_TRUE(f.scanner.scan().snapshots.empty());
}

TEST(StatusScanner, FifosLinksAndOversizedFilesAreSkippedWithoutHanging) {
    Fixture f;
    ASSERT_EQ(::mkfifo((f.state / "pipe.json").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((f.state / "pipe.end.json").c_str(), 0600), 0);
    auto real = f.write(f.home.path() / "elsewhere.json", R"({"zorvikSession":"s","state":"perm"})");
    fs::create_symlink(real, f.state / "link.json");
    f.write(f.state / "huge.json", R"({"zorvikSession":"h","state":"perm","extra":")" + std::string(2 << 20, 'x') + "\"}");
    auto result = f.scanner.scan();
    EXPECT_TRUE(result.snapshots.empty());
    EXPECT_TRUE(fs::exists(f.state / "pipe.end.json")) << "only regular files are consumed";
}

TEST(StatusScanner, ARecordNamesOnlyATranscriptOfItsAgentsOwnFolders) {
    Fixture f;
    f.agent.folder = f.home.path() / "projects";
    const std::string inside = f.write(f.agent.folder / "a.jsonl", "{}\n").string();
    const std::string outside = f.write(f.home.path() / "elsewhere.jsonl", "{}\n").string();
    f.agent.facts[inside] = TranscriptInfo{};
    f.agent.facts[outside] = TranscriptInfo{};
    const std::string through = (f.agent.folder / ".." / "elsewhere.jsonl").string();
    struct Case {
        std::string recorded;
        std::optional<std::string> accepted;
    };
    const Case cases[] = {{inside, inside}, {outside, std::nullopt}, {"/dev/zero", std::nullopt}, {through, std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.recorded);
        f.write(f.state / "k.json", R"({"zorvikSession":"s","state":"working","transcriptPath":")" + c.recorded + "\"}");
        const int before = f.agent.reads;
        auto snap = f.scanner.scan().snapshots["s"];
        EXPECT_EQ(snap.transcriptPath, c.accepted);
        if (!c.accepted)
            EXPECT_EQ(f.agent.reads, before) << "nothing read from it";
    }
}
