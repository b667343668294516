// "rollbacks.json": recording, allowing again, the file's form, and
// entries that cannot be read.
#include "update/RollbackLedger.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace zorvik {

// GoogleTest finds this by argument-dependent lookup, so it must stay in zorvik, the namespace
// around RollbackLedger. Moved into the unnamed namespace below, it would no longer be found and
// failures would print raw bytes.
void PrintTo(const RollbackLedger::Entry& e, std::ostream* os) {
    *os << e.version << " from " << e.fromVersion << " (" << rawValue(e.reason) << ") at "
        << e.at.time_since_epoch().count() << (e.reportURL ? " " + e.reportURL->toString().toStdString() : "");
}

namespace {

using namespace std::chrono;
using Entry = RollbackLedger::Entry;

const sys_seconds noon = sys_days(2025y / March / 1) + 12h;

// A file that cannot be opened reads as an empty string, not as an error, so a comparison with
// expected text also fails when the file is missing.
std::string read(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The members are initialised in the order they are declared, so dir must come first: folder and
// file are built from its path. The Updates folder itself is not created here. Tests that only
// call record depend on record to make it; tests that plant a file of their own create it first.
// The temporary directory goes away with the struct.
struct Ledger {
    QTemporaryDir dir;
    std::filesystem::path folder = std::filesystem::path(dir.path().toStdString()) / "Updates";
    std::filesystem::path file = folder / "rollbacks.json";
};

TEST(RollbackLedger, RecordingReplacesAndMovesToTheEnd) {
    Ledger l;
    const Entry first{"1.4.0", "1.3.2", RollbackReason::crashed, noon, std::nullopt};
    const Entry other{"1.5.0", "1.3.2", RollbackReason::neverConfirmed, noon + 1h,
                      QUrl("https://issues.zorvik.invalid/new")};
    // Same version as the first entry, but with another reason and time, so the test can tell a
    // replaced entry from one that was merely kept.
    const Entry again{"1.4.0", "1.3.2", RollbackReason::mainThreadHung, noon + 2h, std::nullopt};
    RollbackLedger::record(first, l.folder);
    RollbackLedger::record(other, l.folder);
    RollbackLedger::record(again, l.folder);
    // The version is the key: the third record removes the first entry and appends its own, so the
    // list is 1.5.0 and then 1.4.0, without a duplicate.
    EXPECT_EQ(RollbackLedger::entries(l.folder), (std::vector<Entry>{other, again}));
    EXPECT_EQ(RollbackLedger::versions(l.folder), (std::set<std::string>{"1.4.0", "1.5.0"}));

    struct stat st {};
    ASSERT_EQ(::stat(l.file.c_str(), &st), 0);
    // The process's umask can only be read by setting it, so it is set to 0 and put back at once.
    // Any file created between the two calls would get wider permissions.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // With a umask of 022 this expects 0644. A ledger left with the 0600 that mkstemp gives its
    // files would fail here.
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask) << "the default mode";
}

// Pins the exact bytes of the file: keys in alphabetical order, two spaces of indent, times in
// whole UTC seconds and no newline after the closing bracket. An entry without a report link
// leaves the key out instead of writing null.
TEST(RollbackLedger, FileForm) {
    Ledger l;
    RollbackLedger::record({"1.4.0", "1.3.2", RollbackReason::handoffFailed, noon,
                            QUrl("https://issues.zorvik.invalid/new?template=rollback.yml")},
                           l.folder);
    RollbackLedger::record({"1.5.0", "1.3.2", RollbackReason::terminalStalled, noon + 1s, std::nullopt}, l.folder);
    EXPECT_EQ(read(l.file), R"([
  {
    "at": "2025-03-01T12:00:00Z",
    "fromVersion": "1.3.2",
    "reason": "handoffFailed",
    "reportURL": "https://issues.zorvik.invalid/new?template=rollback.yml",
    "version": "1.4.0"
  },
  {
    "at": "2025-03-01T12:00:01Z",
    "fromVersion": "1.3.2",
    "reason": "terminalStalled",
    "version": "1.5.0"
  }
])");
}

TEST(RollbackLedger, AllowingAgain) {
    Ledger l;
    const Entry a{"1.4.0", "1.3.2", RollbackReason::crashed, noon, std::nullopt};
    const Entry b{"1.5.0", "1.3.2", RollbackReason::crashed, noon, std::nullopt};
    RollbackLedger::record(a, l.folder);
    RollbackLedger::record(b, l.folder);
    const std::string before = read(l.file);

    RollbackLedger::allow("1.6.0", l.folder);
    // The comparison is of the file's text, so a change of order or layout would fail as well as a
    // lost entry.
    EXPECT_EQ(read(l.file), before) << "a version that is not there rewrites the same list";
    RollbackLedger::allow("1.4.0", l.folder);
    EXPECT_EQ(RollbackLedger::entries(l.folder), std::vector<Entry>{b});
    RollbackLedger::allow("1.5.0", l.folder);
    EXPECT_FALSE(std::filesystem::exists(l.file)) << "the last one deletes the file";
    EXPECT_TRUE(RollbackLedger::entries(l.folder).empty());
    // Allowing a version when there is no file must neither fail nor leave an empty list behind.
    RollbackLedger::allow("1.5.0", l.folder);
    EXPECT_FALSE(std::filesystem::exists(l.file));
}

TEST(RollbackLedger, EntriesThatCannotBeReadArePassedOver) {
    const std::string good =
        R"({"at":"2025-03-01T12:00:00Z","fromVersion":"1.3.2","reason":"crashed","version":"1.4.0"})";
    const Entry goodEntry{"1.4.0", "1.3.2", RollbackReason::crashed, noon, std::nullopt};
    struct Case {
        const char* name;
        std::string file;
        std::vector<Entry> entries;
    };
    // A bad entry costs only itself, whether it stands before or after the good one. The two link
    // rows differ: an address that does not parse drops its whole entry, while one with a scheme
    // that is not accepted drops only the link, which is why that row still expects goodEntry with
    // no URL. A file that is no array yields nothing.
    const Case cases[] = {
        {"unknown reason", "[" + good + R"(,{"at":"2025-03-01T12:00:00Z","fromVersion":"1.3.2","reason":"bored","version":"1.5.0"}])",
         {goodEntry}},
        {"fractional seconds", R"([{"at":"2025-03-01T12:00:00.5Z","fromVersion":"1.3.2","reason":"crashed","version":"1.5.0"},)" + good + "]",
         {goodEntry}},
        {"zoneless", "[" + good + R"(,{"at":"2025-03-01T12:00:00","fromVersion":"1.3.2","reason":"crashed","version":"1.5.0"}])",
         {goodEntry}},
        {"no version", "[" + good + R"(,{"at":"2025-03-01T12:00:00Z","fromVersion":"1.3.2","reason":"crashed"}])",
         {goodEntry}},
        {"not an object", "[7," + good + "]", {goodEntry}},
        {"report link not an address", "[" + good + R"(,{"at":"2025-03-01T12:00:00Z","fromVersion":"1.3.2","reason":"crashed","version":"1.5.0","reportURL":"http://a b"}])",
         {goodEntry}},
        {"report link of another scheme", R"([{"at":"2025-03-01T12:00:00Z","fromVersion":"1.3.2","reason":"crashed","version":"1.4.0","reportURL":"javascript:x"}])",
         {goodEntry}},
        {"not an array", "{\"version\":\"1.4.0\"}", {}},
        {"not JSON", "[{", {}},
        {"empty", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Ledger l;
        std::filesystem::create_directories(l.folder);
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the ledger reads the file.
        std::ofstream(l.file) << c.file;
        EXPECT_EQ(RollbackLedger::entries(l.folder), c.entries);

        const Entry next{"1.6.0", "1.3.2", RollbackReason::crashed, noon + 1h, std::nullopt};
        RollbackLedger::record(next, l.folder);
        auto expected = c.entries;
        expected.push_back(next);
        EXPECT_EQ(RollbackLedger::entries(l.folder), expected) << "the next record keeps what could be read";
    }
}

// Each case puts something in the ledger's place that must not be read as one. Reading has to come
// back with no entries and a problem text, and the next record has to put a regular file there.
// Opening a FIFO that has no writer would block, and /dev/zero has no end, so a reader that simply
// opened the path would hang on the first two cases.
TEST(RollbackLedger, AFileThatIsNoPlainLedgerIsRefusedWithASentenceAndReplacedByTheNextRecord) {
    const std::string good =
        R"([{"at":"2025-03-01T12:00:00Z","fromVersion":"1.3.2","reason":"crashed","version":"1.4.0"}])";
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing; the ledger and
        // the good text come in as arguments.
        bool (*make)(const Ledger&, const std::string& good); // false: cannot be made here
        const char* reason;
    };
    const Case cases[] = {
        {"a FIFO", [](const Ledger& l, const std::string&) { return ::mkfifo(l.file.c_str(), 0600) == 0; },
         "(it is not a regular file)"},
        {"a link to an endless device",
         [](const Ledger& l, const std::string&) {
             std::filesystem::create_symlink("/dev/zero", l.file);
             return true;
         },
         "(it is a link)"},
        {"a link to a good ledger",
         [](const Ledger& l, const std::string& good) {
             std::ofstream(l.folder / "elsewhere.json") << good;
             std::filesystem::create_symlink(l.folder / "elsewhere.json", l.file);
             return true;
         },
         "(it is a link)"},
        {"20,000 entries",
         [](const Ledger& l, const std::string&) {
             // The list is valid JSON, so only its size can refuse it: 20,000 entries of more than
             // 80 bytes make over 1,600,000 bytes, against a limit of 65,536.
             std::ofstream out(l.file);
             out << "[";
             for (int i = 0; i < 20000; ++i)
                 out << (i ? "," : "") << R"({"at":"2025-03-01T12:00:00Z","fromVersion":"1.3.2","reason":"crashed",)"
                     << R"("version":"1.4.)" << i << R"("})";
             out << "]";
             return true;
         },
         "(it is larger than 64 KiB)"},
        {"another user's file",
         [](const Ledger& l, const std::string& good) {
             std::ofstream(l.file) << good;
             // Without root the chown fails, make returns false and the loop skips the case before
             // checking anything.
             return ::chown(l.file.c_str(), 65534, 65534) == 0; // only root can
         },
         "(it belongs to another user)"},
        {"not a list",
         [](const Ledger& l, const std::string&) { return bool(std::ofstream(l.file) << "{ not json"); },
         "(it does not hold a list of rollbacks)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ledger l;
        std::filesystem::create_directories(l.folder);
        if (!c.make(l, good))
            continue;
        const RollbackLedger::Reading reading = RollbackLedger::read(l.folder);
        EXPECT_TRUE(reading.entries.empty());
        // The problem has to name the file as well as the reason.
        EXPECT_NE(reading.problem.find(l.file.string()), std::string::npos) << reading.problem;
        EXPECT_NE(reading.problem.find(c.reason), std::string::npos) << reading.problem;
        EXPECT_TRUE(RollbackLedger::versions(l.folder).empty());

        const Entry next{"1.6.0", "1.3.2", RollbackReason::crashed, noon, std::nullopt};
        RollbackLedger::record(next, l.folder);
        struct stat st {};
        // lstat does not follow links. With stat, a link still pointing at the good ledger would
        // pass as a regular file.
        ASSERT_EQ(::lstat(l.file.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode)) << "the thing in its place was replaced, not written through";
        EXPECT_EQ(RollbackLedger::read(l.folder).problem, "");
        EXPECT_EQ(RollbackLedger::entries(l.folder), std::vector<Entry>{next});
        // Only the case of the link to a good ledger makes this file. It would have changed if
        // record had written through the link.
        if (std::filesystem::exists(l.folder / "elsewhere.json"))
            EXPECT_EQ(read(l.folder / "elsewhere.json"), good) << "what the link led to is untouched";
    }
}

TEST(RollbackLedger, WhatTheLedgerWritesItReadsBackTheNewestFirstToStay) {
    Ledger l;
    // More entries than are kept: the oldest go.
    for (int i = 0; i < int(RollbackLedger::maxEntries) + 30; ++i)
        RollbackLedger::record({"1.4." + std::to_string(i), "1.3.2", RollbackReason::crashed, noon, std::nullopt},
                               l.folder);
    auto list = RollbackLedger::entries(l.folder);
    ASSERT_EQ(list.size(), RollbackLedger::maxEntries);
    EXPECT_EQ(list.front().version, "1.4.30");
    EXPECT_EQ(list.back().version, "1.4.129");

    // Entries so large that fewer fit in the file: still only what fits,
    // the newest last, and the file stays within what a read takes.
    const std::string longAddress = "https://issues.zorvik.invalid/new?template=" + std::string(4000, 'x');
    // Each of these entries takes more than 4,000 bytes, so all 40 would need over 160,000 and at
    // most 16 fit in 64 KiB. The size limit therefore bites long before the limit on the number of
    // entries.
    for (int i = 0; i < 40; ++i)
        RollbackLedger::record(
            {"2.0." + std::to_string(i), "1.3.2", RollbackReason::crashed, noon, QUrl(QString::fromStdString(longAddress))},
            l.folder);
    EXPECT_LE(std::filesystem::file_size(l.file), RollbackLedger::maxFileBytes);
    const RollbackLedger::Reading reading = RollbackLedger::read(l.folder);
    EXPECT_EQ(reading.problem, "");
    // An assertion that stops the test, because back() on an empty vector is undefined.
    ASSERT_FALSE(reading.entries.empty());
    EXPECT_LT(reading.entries.size(), 40u);
    EXPECT_EQ(reading.entries.back().version, "2.0.39");
}

// Without a folder, record must return quietly and both readers must give empty results, so
// callers need no check of their own.
TEST(RollbackLedger, NoFolder) {
    RollbackLedger::record({"1.4.0", "1.3.2", RollbackReason::crashed, noon, std::nullopt}, std::nullopt);
    EXPECT_TRUE(RollbackLedger::entries(std::nullopt).empty());
    EXPECT_TRUE(RollbackLedger::versions(std::nullopt).empty());
}

} // namespace
} // namespace zorvik
