#include "status/transcripts/AntigravityGeneration.h"
#include "status/transcripts/AntigravityTranscriptReader.h"
#include "status/transcripts/ProtoWire.h"

#include "ProtoEncoder.h"
#include "TempHome.h"
#include "TranscriptFiles.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <vector>

using namespace zorvik;
using test::Proto;
namespace ag = zorvik::AntigravityGeneration;
namespace fs = std::filesystem;

namespace {

Proto usageMessage(std::uint64_t total, const std::vector<std::uint64_t>& parts) {
    Proto usage;
    usage.varint(1, total);
    Proto entries;
    for (std::uint64_t part : parts) entries.message(1, Proto().varint(2, 7).varint(4, part));
    usage.message(3, entries);
    return usage;
}

// A record holding `inner` as a field `level` levels below the record.
Proto nestedAt(const Proto& inner, int level) {
    Proto current = Proto().message(5, inner);
    for (int i = 1; i < level; ++i) current = Proto().message(2, current);
    return current;
}

Proto atKnownPath(const Proto& usage) {
    return Proto().message(1, Proto().varint(3, 1).message(9, Proto().message(10, usage)));
}

void exec(sqlite3* db, const char* sql) {
    char* error = nullptr;
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
}

// Writes a conversation database whose rows are (idx, data) in the given order.
void writeDatabase(const fs::path& file, const std::vector<std::pair<int, std::string>>& rows) {
    fs::create_directories(file.parent_path());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    exec(db, "CREATE TABLE gen_metadata (idx INTEGER PRIMARY KEY, data BLOB)");
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "INSERT INTO gen_metadata (idx, data) VALUES (?, ?)", -1, &st, nullptr),
              SQLITE_OK);
    for (const auto& [idx, data] : rows) {
        sqlite3_bind_int(st, 1, idx);
        sqlite3_bind_blob(st, 2, data.data(), static_cast<int>(data.size()), SQLITE_TRANSIENT);
        ASSERT_EQ(sqlite3_step(st), SQLITE_DONE);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
}

class AntigravityReader : public ::testing::Test {
protected:
    test::TempHome home;
    fs::path root() const { return home.path() / ".gemini" / "antigravity-cli"; }
    std::string transcript(const std::string& id) const {
        return (root() / "brain" / id / ".system_generated" / "logs" / "transcript_full.jsonl").string();
    }
    fs::path database(const std::string& id, const fs::path& base) const {
        return base / "conversations" / (id + ".db");
    }
};

} // namespace

TEST(AntigravityGeneration, UsageMessageMustAddUp) {
    EXPECT_EQ(ag::usage(usageMessage(1000, {600, 400}).str()), 1000);
    EXPECT_EQ(ag::usage(usageMessage(1000, {600, 300}).str()), std::nullopt);
    EXPECT_EQ(ag::usage(usageMessage(0, {}).str()), std::nullopt);
    EXPECT_EQ(ag::usage(Proto().varint(1, 0).message(3, Proto().message(1, Proto().varint(4, 0))).str()),
              std::nullopt);
    EXPECT_EQ(ag::usage(Proto().varint(1, 500).str()), std::nullopt); // a total without parts
    // Counts of 2^63 or more, and parts that overflow, are not token counts.
    const std::uint64_t big = 1ull << 63;
    EXPECT_EQ(ag::usage(usageMessage(big, {big}).str()), std::nullopt);
    EXPECT_EQ(ag::usage(usageMessage(10, {big - 1, big - 1, 12}).str()), std::nullopt);
    // Parts may be spread over several field 3 entries; a later total wins.
    const Proto spread = Proto()
                             .varint(1, 5)
                             .message(3, Proto().message(1, Proto().varint(4, 600)))
                             .message(3, Proto().message(1, Proto().varint(4, 400)))
                             .varint(1, 1000);
    EXPECT_EQ(ag::usage(spread.str()), 1000);
}

TEST(AntigravityGeneration, SearchDepthIsBounded) {
    const Proto usage = usageMessage(1000, {600, 400});
    EXPECT_EQ(ag::usedTokens(atKnownPath(usage).str()), 1000);
    EXPECT_EQ(ag::usedTokens(usage.str()), 1000);
    // Field 2 -> 5 is found by the search.
    EXPECT_EQ(ag::usedTokens(Proto().message(2, Proto().message(5, usage)).str()), 1000);
    for (int level : {1, 2, 5, 6}) EXPECT_EQ(ag::usedTokens(nestedAt(usage, level).str()), 1000) << level;
    EXPECT_EQ(ag::usedTokens(nestedAt(usage, 7).str()), std::nullopt);
    // The known path is tried before any search.
    const Proto both = Proto().message(2, Proto().message(5, usageMessage(50, {50}))).message(
        1, Proto().message(9, Proto().message(10, usage)));
    EXPECT_EQ(ag::usedTokens(both.str()), 1000);
    // Depth first, in field order: the first usage message found wins.
    const Proto twoFound = Proto()
                               .message(4, Proto().message(6, usageMessage(70, {30, 40})))
                               .message(2, usageMessage(80, {80}));
    EXPECT_EQ(ag::usedTokens(twoFound.str()), 70);
}

TEST(AntigravityGeneration, WindowFromTheLongestModelPrefix) {
    EXPECT_EQ(ag::window(Proto().bytes(3, "gemini-2.5-pro-preview").str()), 1'048'576);
    EXPECT_EQ(ag::window(Proto().bytes(3, "claude-something").str()), std::nullopt);
    EXPECT_EQ(ag::window(Proto().bytes(3, "").str()), std::nullopt);
    // Strings are found inside nested messages, down to 8 levels.
    const Proto deep8 = nestedAt(Proto().bytes(1, "gemini-3-flash-001").varint(2, 1), 7);
    EXPECT_EQ(ag::window(deep8.str()), 1'048'576);
    const Proto deep9 = nestedAt(Proto().bytes(1, "gemini-3-flash-001").varint(2, 1), 8);
    EXPECT_EQ(ag::window(deep9.str()), std::nullopt);
    // "gemini-3.8-pro" is its own prefix, not "gemini-3-pro".
    EXPECT_EQ(ag::window(Proto().bytes(3, "gemini-3.8-pro").str()), 1'048'576);
}

TEST(AntigravityGeneration, TruncatedRecordKeepsFieldsBeforeTheCut) {
    const Proto record = Proto().bytes(4, "gemini-2.5-pro").message(1, Proto().message(9, Proto().message(
                                                                          10, usageMessage(1000, {600, 400}))));
    const std::string cut = record.str().substr(0, record.str().size() - 3);
    EXPECT_EQ(ag::window(cut), 1'048'576);
    EXPECT_EQ(ag::usedTokens(cut), std::nullopt);
    // A length far past the end stops the walk; it is never read past.
    std::string bogus = Proto().bytes(4, "gemini-2.5-pro").str();
    bogus += Proto::varintBytes((7 << 3) | 2) + Proto::varintBytes(~0ull >> 1);
    bogus += "xyz";
    int fields = 0;
    ProtoWire::forEachField(bogus, [&](const ProtoWire::Field&) { ++fields; });
    EXPECT_EQ(fields, 1);
    EXPECT_EQ(ag::window(bogus), 1'048'576);
}

TEST_F(AntigravityReader, ReadsTheNewestGeneration) {
    const std::string id = "conv-1_a.B";
    const Proto newest = atKnownPath(usageMessage(262'144, {200'000, 62'144})).bytes(8, "gemini-2.5-pro-preview");
    const Proto older = atKnownPath(usageMessage(10, {10})).bytes(8, "gemini-2.5-pro");
    writeDatabase(database(id, root()), {{5, newest.str()}, {2, older.str()}});
    const auto info = AntigravityTranscriptReader::read(transcript(id));
    ASSERT_TRUE(info);
    TranscriptInfo expected;
    expected.ctxPct = 25.0;
    EXPECT_EQ(*info, expected);
}

TEST_F(AntigravityReader, PartialFactsAndMissingPieces) {
    // No known model: a record without a percentage.
    writeDatabase(database("nomodel", root()), {{1, atKnownPath(usageMessage(100, {100})).bytes(8, "gpt-x").str()}});
    EXPECT_EQ(AntigravityTranscriptReader::read(transcript("nomodel")), TranscriptInfo{});
    // No usage message.
    writeDatabase(database("nousage", root()), {{1, Proto().bytes(8, "gemini-2.5-pro").str()}});
    EXPECT_EQ(AntigravityTranscriptReader::read(transcript("nousage")), TranscriptInfo{});
    // No database, an empty table, an empty blob: nothing.
    EXPECT_EQ(AntigravityTranscriptReader::read(transcript("absent")), std::nullopt);
    writeDatabase(database("empty", root()), {});
    EXPECT_EQ(AntigravityTranscriptReader::read(transcript("empty")), std::nullopt);
    writeDatabase(database("blank", root()), {{1, std::string()}});
    EXPECT_EQ(AntigravityTranscriptReader::read(transcript("blank")), std::nullopt);
    // A file that is no database at all.
    test::writeFile(database("junk", root()), "this is not sqlite");
    EXPECT_EQ(AntigravityTranscriptReader::read(transcript("junk")), std::nullopt);
}

TEST_F(AntigravityReader, PathsOutsideTheAgentFolderGiveNothing) {
    const std::string id = "conv";
    writeDatabase(database(id, root()),
                  {{1, atKnownPath(usageMessage(1000, {1000})).bytes(8, "gemini-2.5-pro").str()}});
    ASSERT_TRUE(AntigravityTranscriptReader::read(transcript(id)));

    const std::string brain = (root() / "brain").string();
    const std::string outside[] = {
        (home.path() / "elsewhere" / "brain" / id / "t.jsonl").string(),
        brain + "/../conversations/" + id + "/x.jsonl", // ".." is not an id
        brain + "/./x.jsonl",
        brain + "/" + std::string(65, 'a') + "/x.jsonl",
        brain + "/con v/x.jsonl",
        brain + "/",
        brain,
        (root() / "brainy" / id).string(),
        "relative/brain/" + id,
    };
    for (const auto& p : outside) EXPECT_EQ(AntigravityTranscriptReader::read(p), std::nullopt) << p;
    EXPECT_EQ(AntigravityTranscriptReader::lastGeneration("../x", root()), std::nullopt);
    EXPECT_TRUE(AntigravityTranscriptReader::read(brain + "/" + id));
}

TEST_F(AntigravityReader, LockedDatabaseIsReadThroughTheImmutableOpen) {
    // A folder name that a file URL must percent-encode.
    const fs::path oddRoot = home.path() / "we ird %?#" / "antigravity-cli";
    const std::string id = "locked";
    const fs::path db = database(id, oddRoot);
    writeDatabase(db, {{1, atKnownPath(usageMessage(524'288, {524'288})).bytes(8, "gemini-3-pro").str()}});

    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &holder), SQLITE_OK);
    exec(holder, "PRAGMA locking_mode=EXCLUSIVE");
    exec(holder, "BEGIN EXCLUSIVE");

    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(AntigravityTranscriptReader::query(db, false), std::nullopt);
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(90));

    const std::string path = (oddRoot / "brain" / id / "t.jsonl").string();
    const auto info = AntigravityTranscriptReader::read(path, oddRoot);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->ctxPct, 50.0);

    exec(holder, "ROLLBACK");
    sqlite3_close(holder);
    EXPECT_TRUE(AntigravityTranscriptReader::query(db, false));
}
