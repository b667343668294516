/*
 * Checks how small JSON files in a state directory become one record per session. RawState and
 * AgentsInfo are first decoded from texts alone, then classify sorts file names into kinds, and
 * the last test writes a whole directory and lets scan combine the three. The current time is
 * passed in as an argument and file times are set by hand, so no result depends on when the tests
 * run.
 */
#include "catalog/StatusRecords.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <fcntl.h>
#include <sys/stat.h>

using namespace zorvik;
using namespace std::chrono_literals;

TEST(StatusRecords, RawStateDecoding) {
    // No key is required: an empty object decodes to a default record.
    auto empty = RawState::decode("{}");
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, RawState{});

    // unknownKey holds an array and is still accepted, since the strict type check further down
    // concerns the known keys.
    auto full = RawState::decode(R"({"state":"perm","extra":"x","mode":"plan","zorvikSession":"S1",
        "prPending":false,"unconfirmed":null,"transcriptPath":"/t.jsonl","cwd":"/w","agent":"codex",
        "activity":"","model":"gpt-5","unknownKey":[1,2]})");
    ASSERT_TRUE(full);
    EXPECT_EQ(full->state, "perm");
    EXPECT_EQ(full->unconfirmed, std::nullopt); // null counts as absent
    EXPECT_EQ(full->prPending, false);
    EXPECT_EQ(full->activity, ""); // empty is present
    EXPECT_EQ(full->agentKind(), AgentKind::codex);
    // The round trip must give an equal record although the text differs: the null for unconfirmed
    // is absent after decoding, so encoding leaves the key out.
    EXPECT_EQ(RawState::decode(full->encoded()), full);
    EXPECT_EQ(full->encoded().find("unconfirmed"), std::string::npos);
    // Alphabetical order would put model before state, so the encoder has to keep an order of its
    // own.
    EXPECT_LT(full->encoded().find("\"state\""), full->encoded().find("\"model\""));

    // A value of the wrong type drops the whole record.
    for (const char* bad : {R"({"state": 3})", R"({"prPending": "yes"})", R"({"unconfirmed": 1})",
                            R"({"zorvikSession": ["S1"]})", R"({"model": {}})", "[]", "\"state\"", "{", "",
                            "{\"state\":\"perm\"} trailing"}) {
        EXPECT_EQ(RawState::decode(bad), std::nullopt) << bad;
    }

    // An unlisted state does not spoil the record; only sessionState() comes back empty. Agent
    // names match by exact case, so "Codex" falls back to claude, as a missing agent does below.
    auto unknownState = RawState::decode(R"({"zorvikSession":"S","state":"thinking","agent":"Codex"})");
    ASSERT_TRUE(unknownState);
    EXPECT_EQ(unknownState->sessionState(), std::nullopt);
    EXPECT_EQ(unknownState->agentKind(), AgentKind::claude);

    auto perm = RawState::decode(R"({"zorvikSession":"S","state":"perm","unconfirmed":null,"model":"m"})");
    // The write time and the agent count come from the arguments, not from the JSON, and an absent
    // unconfirmed turns into false.
    StatusSnapshot s = perm->snapshot(WallTime(123500ms), 2);
    EXPECT_EQ(s.state, SessionState::perm);
    EXPECT_FALSE(s.unconfirmed);
    EXPECT_EQ(s.modelID, "m");
    EXPECT_EQ(s.writtenAt, WallTime(123500ms));
    EXPECT_EQ(s.agentCount, 2);
    EXPECT_EQ(s.agent, AgentKind::claude);
}

TEST(StatusRecords, AgentsInfoDecodingAndFreshness) {
    const double now = 1'700'000'000'000.0;
    struct Case {
        std::string json;
        int64_t count; // agentCount at `now`; -1: does not decode
    };
    auto ts = [&](double agoMs) { return std::to_string(static_cast<int64_t>(now - agoMs)); };
    // A count holds only while its age is below 12000 ms. The row with ts(12000) is exactly that
    // old and gives 0; appending .5 to ts(11999) makes the time half a millisecond later, so the
    // age is 11998.5 ms and the 3 stands. A missing ts also gives 0. Whole numbers such as 3.0
    // pass, 2.5 does not, and the last count is 2^64 - 1, too large for int64_t. The number of
    // names has no effect on the count.
    const Case cases[] = {
        {R"({"count":3,"ts":)" + ts(2000) + "}", 3},
        {R"({"count":3,"ts":)" + ts(13000) + "}", 0},
        {R"({"count":3,"ts":)" + ts(12000) + "}", 0},
        {R"({"count":3,"ts":)" + ts(11999) + ".5}", 3},
        {R"({"count":3})", 0},
        {R"({"count":0,"ts":)" + ts(0) + "}", 0},
        {R"({"count":-2,"ts":)" + ts(0) + "}", 0},
        {R"({"count":3.0,"ts":)" + ts(0) + "}", 3},
        {R"({"count":null,"names":null,"ts":null})", 0},
        {R"({"count":3,"names":["a","b"],"ts":)" + ts(0) + "}", 3},
        {R"({"count":2.5,"ts":)" + ts(0) + "}", -1},
        {R"({"count":"3","ts":)" + ts(0) + "}", -1},
        {R"({"count":3,"names":["a",1]})", -1},
        {R"({"count":3,"ts":"now"})", -1},
        {R"({"count":18446744073709551615})", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        auto info = AgentsInfo::decode(c.json);
        // A negative expectation marks a text that must not decode; the row with count -2 does
        // decode and expects 0.
        if (c.count < 0) {
            EXPECT_EQ(info, std::nullopt);
            continue;
        }
        ASSERT_TRUE(info);
        EXPECT_EQ(info->agentCount(WallTimes::fromMilliseconds(now)), c.count);
        EXPECT_EQ(AgentsInfo::decode(info->encoded()), info);
    }
}

// A sub-agents file as the hook writes it: its time is read to the
// millisecond and written back as the same number.
TEST(StatusRecords, AnAgentsFileKeepsItsTimeThroughTheRoundTrip) {
    std::ifstream in(std::string(ZORVIK_FIXTURES_DIR) + "/records/session.agents.json");
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto info = AgentsInfo::decode(bytes);
    ASSERT_TRUE(info) << bytes;
    EXPECT_EQ(info->ts, WallTime(1765650000123ms));
    EXPECT_EQ(info->encoded(), R"({"count":2,"names":["Explore","Plan"],"ts":1765650000123.0})");
    EXPECT_EQ(AgentsInfo::decode(info->encoded()), info);
    // One millisecond separates the last fresh age from the first stale one.
    EXPECT_EQ(info->agentCount(WallTime(1765650000123ms + 11999ms)), 2);
    EXPECT_EQ(info->agentCount(WallTime(1765650000123ms + 12s)), 0);
}

TEST(StatusRecords, ClassifiesFileNames) {
    using K = StatusRecords::FileKind;
    auto c = [](const char* n) { return StatusRecords::classify(n); };
    EXPECT_EQ(c("abc.json"), std::make_pair(K::state, std::string("abc")));
    EXPECT_EQ(c("abc.agents.json"), std::make_pair(K::agents, std::string("abc")));
    EXPECT_EQ(c("abc.end.json"), std::make_pair(K::end, std::string("abc")));
    EXPECT_EQ(c("abc.meta.json"), std::make_pair(K::meta, std::string("abc")));
    // Only a known middle part selects another kind. Here "b" is none of them, so it stays in the
    // key.
    EXPECT_EQ(c("a.b.json"), std::make_pair(K::state, std::string("a.b")));
    EXPECT_EQ(c("abc.json.tmp"), std::nullopt);
    EXPECT_EQ(c("heartbeat"), std::nullopt);
}

namespace {

// Writes one file and gives it a chosen modification time in seconds since the epoch; the fraction
// goes into the nanoseconds.
void writeRecord(const std::filesystem::path& dir, const std::string& name, const std::string& body,
                 double mtime) {
    const auto path = dir / name;
    // The temporary stream is closed at the end of this statement, so its write is done before
    // utimensat sets the time and cannot overwrite it.
    std::ofstream(path) << body;
    timespec times[2];
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(mtime);
    times[0].tv_nsec = times[1].tv_nsec = static_cast<long>((mtime - static_cast<double>(times[0].tv_sec)) * 1e9);
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

} // namespace

TEST(StatusRecords, ScanChoosesTheNewestRecordPerSession) {
    test::TempHome home;
    const auto dir = home.path() / "state";
    std::filesystem::create_directories(dir);
    // File times are in seconds but ts is in milliseconds, hence the factor 1000 below. A ts 13 s
    // old is past the 12 s limit.
    const double now = 1'700'000'100.0;
    const std::string nowMs = std::to_string(static_cast<int64_t>(now * 1000));
    const std::string staleMs = std::to_string(static_cast<int64_t>((now - 13) * 1000));

    // S1: the newer file wins even though its key sorts first.
    writeRecord(dir, "b.json", R"({"zorvikSession":"S1","state":"idle"})", now - 50);
    writeRecord(dir, "a.json", R"({"zorvikSession":"S1","state":"working"})", now - 10);
    // Agent counts belong to the file key, not to the session: a.json wins, so its 2 is used and
    // the 7 under b is neither added nor preferred.
    writeRecord(dir, "a.agents.json", R"({"count":2,"ts":)" + nowMs + "}", now);
    writeRecord(dir, "b.agents.json", R"({"count":7,"ts":)" + nowMs + "}", now);
    // S2: equal times, the greater key wins; its agents file is stale.
    writeRecord(dir, "k1.json", R"({"zorvikSession":"S2","state":"perm"})", now - 5);
    writeRecord(dir, "k2.json", R"({"zorvikSession":"S2","state":"ask"})", now - 5);
    writeRecord(dir, "k2.agents.json", R"({"count":4,"ts":)" + staleMs + "}", now);
    // S3: the newest record is malformed, so the older one stands; its
    // agents file does not decode and counts 0.
    writeRecord(dir, "m-old.json", R"({"zorvikSession":"S3","state":"plan"})", now - 100);
    writeRecord(dir, "m-new.json", R"({"zorvikSession":"S3","state":"plan","unconfirmed":"no"})", now - 1);
    writeRecord(dir, "m-old.agents.json", R"({"count":"2"})", now);
    // Ignored: no session, not a state record, not JSON.
    writeRecord(dir, "anon.json", R"({"state":"perm"})", now);
    writeRecord(dir, "x.end.json", R"({"zorvikSession":"S4"})", now);
    writeRecord(dir, "x.meta.json", R"({"zorvikSession":"S5"})", now);
    writeRecord(dir, "junk.json", "not json", now);
    // A directory must not be taken for a record because of its name.
    std::filesystem::create_directories(dir / "sub.json");

    auto records = StatusRecords::scan(dir, WallTimes::fromSeconds(now));
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records["S1"].key, "a");
    EXPECT_EQ(records["S1"].state.state, "working");
    EXPECT_EQ(records["S1"].agentCount, 2);
    EXPECT_EQ(records["S1"].writtenAt, WallTimes::fromSeconds(now - 10));
    EXPECT_EQ(records["S2"].key, "k2");
    EXPECT_EQ(records["S2"].agentCount, 0);
    EXPECT_EQ(records["S3"].key, "m-old");
    EXPECT_EQ(records["S3"].agentCount, 0);

    // A directory that does not exist gives an empty result rather than an error.
    EXPECT_TRUE(StatusRecords::scan(home.path() / "missing", WallTimes::fromSeconds(now)).empty());
}
