/*
 * Checks when `ConversationCache` reads a transcript again and when it answers from memory. Each
 * test changes files on disk between calls to `read` and follows `fileReads()`, a running total
 * that grows only when a file was really read. The first test covers what makes an answer stale,
 * the second which answer is dropped when the cache is full.
 */
#include "TempHome.h"
#include "status/transcripts/ConversationCache.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <fcntl.h>
#include <sys/stat.h>
#include <utime.h>

using namespace zorvik;
namespace fs = std::filesystem;

namespace {

std::string userLine(const std::string& text) {
    nlohmann::json j = {{"type", "user"},
                        {"message", {{"role", "user"}, {"content", nlohmann::json::array({{{"type", "text"}, {"text", text}}})}}}};
    return j.dump() + "\n";
}

void append(const fs::path& p, const std::string& text) {
    std::ofstream(p, std::ios::app) << text;
}

// Sets a fixed modification time, since every write moves it and the tests need to control whether
// it changes.
void setMtime(const fs::path& p, time_t seconds) {
    struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

// Turns both `nullopt` and an empty list into an empty vector; where the difference matters,
// compare the result itself.
std::vector<std::string> texts(const std::optional<std::vector<ConversationEntry>>& entries) {
    std::vector<std::string> out;
    if (entries)
        for (const auto& e : *entries)
            out.push_back(e.text);
    return out;
}

} // namespace

TEST(ConversationCache, AnUnchangedTranscriptAnswersWithoutBeingReadAgain) {
    test::TempHome home;
    const fs::path t = home.path() / "t.jsonl";
    append(t, userLine("first"));
    setMtime(t, 1'000'000);
    ConversationCache cache;

    struct Step {
        const char* what;
        std::function<void()> change;
        std::vector<std::string> entries;
        // The total since the cache was made, not the reads of this step: an unchanged file
        // repeats the number before it.
        int reads;
    };
    // "grown" puts the old time back, so the size alone must give the change away; the touched
    // step keeps the size and moves only the time.
    const Step steps[] = {
        {"first read", [] {}, {"first"}, 1},
        {"unchanged", [] {}, {"first"}, 1},
        {"grown", [&] { append(t, userLine("second")); setMtime(t, 1'000'000); }, {"first", "second"}, 2},
        {"same size, touched", [&] { setMtime(t, 1'000'001); }, {"first", "second"}, 3},
        {"unchanged again", [] {}, {"first", "second"}, 3},
    };
    for (const Step& s : steps) {
        s.change();
        EXPECT_EQ(texts(cache.read(t.string(), 6)), s.entries) << s.what;
        EXPECT_EQ(cache.fileReads(), s.reads) << s.what;
    }
    // Another entry count is another question.
    EXPECT_EQ(texts(cache.read(t.string(), 1)), std::vector<std::string>{"second"});
    EXPECT_EQ(cache.fileReads(), 4);

    // Replaced by another file of the same size and time: read again.
    const fs::path other = home.path() / "other.jsonl";
    append(other, userLine("third!"));
    setMtime(other, 1'000'001);
    fs::resize_file(other, fs::file_size(t));
    fs::rename(other, t);
    cache.read(t.string(), 6);
    EXPECT_EQ(cache.fileReads(), 5);

    // A remembered answer must not outlive its file.
    fs::remove(t);
    EXPECT_EQ(cache.read(t.string(), 6), std::nullopt);
}

TEST(ConversationCache, KeepsAtMostItsCapacityDroppingTheLeastRecentlyAsked) {
    test::TempHome home;
    ConversationCache cache(2);
    std::vector<std::string> paths;
    for (const char* name : {"a", "b", "c"}) {
        const fs::path p = home.path() / (std::string(name) + ".jsonl");
        append(p, userLine(name));
        paths.push_back(p.string());
    }
    // With room for two, a and b cost one read each, the second request for a costs none, and c
    // costs the third.
    cache.read(paths[0], 6);
    cache.read(paths[1], 6);
    cache.read(paths[0], 6); // a asked last: b goes when c comes
    cache.read(paths[2], 6);
    EXPECT_EQ(cache.fileReads(), 3);
    cache.read(paths[0], 6);
    EXPECT_EQ(cache.fileReads(), 3) << "a was kept";
    cache.read(paths[1], 6);
    EXPECT_EQ(cache.fileReads(), 4) << "b was dropped";
}
