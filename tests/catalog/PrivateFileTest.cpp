/*
 * Checks on real files that a write replaces its target whole, with the bits and folder rules
 * asked for, and that a refused or stopped write leaves what was there. The tests work under a
 * TempHome: they set up a folder, often with something in the way, call PrivateFile, then read
 * back contents, permission bits and directory entries. Counting the entries is how a forgotten
 * temporary would show. Further tests cover moving unreadable files aside under free names and
 * sweeping up what interrupted writes left.
 */
#include "catalog/PrivateFile.h"
#include "TempHome.h"
#include "TestFiles.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace zorvik;
namespace fs = std::filesystem;

namespace {
using zorvik::test::permissionsOf;
// A file that can't be opened reads as "", so comparing with a non-empty text also proves the file
// is there. Not for a FIFO: opening one to read blocks until a writer comes.
std::string readAll(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}
} // namespace

TEST(PrivateFile, TightensAnExistingOpenDirectory) {
    test::TempHome home;
    fs::path dir = home.path() / "open";
    fs::create_directory(dir);
    ::chmod(dir.c_str(), 0755);
    // With no mode given the folder is treated as Zorvik's own, so 0755 is narrowed to 0700
    // instead of being left alone or refused.
    PrivateFile::write("{\"a\":1}", dir / "config.json");
    EXPECT_EQ(permissionsOf(dir), 0700u);
    EXPECT_EQ(permissionsOf(dir / "config.json"), 0600u);
    EXPECT_EQ(readAll(dir / "config.json"), "{\"a\":1}");
}

TEST(PrivateFile, CreatesAMissingChainPrivately) {
    test::TempHome home;
    fs::path file = home.path() / ".config" / "zorvik-terminal-local" / "state.json";
    PrivateFile::write("x", file);
    // The upper level is checked too: each folder made on the way gets 0700, not just the one
    // holding the file.
    EXPECT_EQ(permissionsOf(home.path() / ".config"), 0700u);
    EXPECT_EQ(permissionsOf(file.parent_path()), 0700u);
    EXPECT_EQ(permissionsOf(file), 0600u);
}

TEST(PrivateFile, ReplacesWholeAndLeavesNoTemporaryFile) {
    test::TempHome home;
    fs::path file = home.path() / "d" / "f.json";
    // Far longer than the second text, so that writing over it in place without truncating would
    // leave a tail of "a" after "short".
    PrivateFile::write(std::string(100000, 'a'), file);
    PrivateFile::write("short", file);
    EXPECT_EQ(readAll(file), "short");
    int entries = 0;
    for ([[maybe_unused]] auto& e : fs::directory_iterator(file.parent_path()))
        ++entries;
    EXPECT_EQ(entries, 1);
}

// The check runs once the new data is on disk and before it replaces the
// file: what it sees is the old file and the new data's temporary beside
// it. Saying no leaves the file as it is and no temporary behind; saying
// yes (or giving no check) replaces it.
TEST(PrivateFile, AWriteWhoseCheckSaysNoLeavesTheFileAsItIs) {
    test::TempHome home;
    const fs::path file = home.path() / "d" / "config.json";
    PrivateFile::write("old", file);
    for (const bool current : {false, true}) {
        SCOPED_TRACE(current);
        std::string seen;
        int beside = 0;
        const bool replaced = PrivateFile::write("new", file, {}, [&] {
            seen = readAll(file);
            // Counts a temporary only if its name starts with ".config.json." and it already holds
            // the 3 bytes of "new"; one still empty at this point would leave the count at 0.
            for (const auto& e : fs::directory_iterator(file.parent_path()))
                beside += e.path().filename().string().rfind(".config.json.", 0) == 0 &&
                          fs::file_size(e.path()) == 3;
            return current;
        });
        EXPECT_EQ(replaced, current);
        EXPECT_EQ(seen, "old") << "asked before the file was replaced";
        EXPECT_EQ(beside, 1) << "asked once the new data was written beside it";
        EXPECT_EQ(readAll(file), current ? "new" : "old");
        int entries = 0;
        for ([[maybe_unused]] auto& e : fs::directory_iterator(file.parent_path()))
            ++entries;
        EXPECT_EQ(entries, 1) << "no temporary is left";
        // Puts the old text back, so that the round where the check says yes starts from the same
        // state.
        PrivateFile::write("old", file);
    }
}

TEST(PrivateFile, FileWhereTheDirectoryShouldBeFailsAndTouchesNothing) {
    test::TempHome home;
    fs::path blocker = home.path() / "blocker";
    { std::ofstream(blocker) << "keep me"; }
    ::chmod(blocker.c_str(), 0644);
    // The parent is a regular file, so no folder can be opened or made there. Its 0644 must
    // survive as well: tightening the parent before finding out what it is would show in the bits.
    EXPECT_THROW(PrivateFile::write("data", blocker / "config.json"), PrivateFileError);
    EXPECT_EQ(readAll(blocker), "keep me");
    EXPECT_EQ(permissionsOf(blocker), 0644u);
    // One level deeper the failure comes while making the missing folder, and must be reported the
    // same way.
    EXPECT_THROW(PrivateFile::write("data", blocker / "deeper" / "config.json"), PrivateFileError);
    EXPECT_EQ(readAll(blocker), "keep me");
}

TEST(PrivateFile, ErrorIsASentenceNamingTheFile) {
    test::TempHome home;
    fs::path blocker = home.path() / "blocker";
    { std::ofstream(blocker) << "x"; }
    try {
        PrivateFile::write("data", blocker / "config.json");
        // Without this a write that throws nothing would pass, since the checks sit in the
        // handler.
        FAIL() << "expected an error";
    } catch (const PrivateFileError& e) {
        std::string msg = e.what();
        EXPECT_NE(msg.find("Zorvik"), std::string::npos);
        EXPECT_NE(msg.find("blocker"), std::string::npos);
        EXPECT_EQ(msg.back(), '.');
    }
}

namespace {
// A folder that is not this user's own: another user's (only root can make
// one) or one others may write into.
struct ForeignFolder {
    // Serves as the trace text and also as the key canMake() compares, so a change of wording must
    // be made in both places.
    const char* what;
    void (*make)(const fs::path&);
};
// The result of chown is dropped: for a user other than root it fails and the folder stays the
// user's own, which is why canMake() leaves that case out.
const ForeignFolder kForeignFolders[] = {
    {"writable by the group and others", [](const fs::path& p) { ::chmod(p.c_str(), 0777); }},
    {"owned by another user", [](const fs::path& p) { (void)!::chown(p.c_str(), 65534, 65534); }},
};
bool canMake(const ForeignFolder& f) { return std::string(f.what) != "owned by another user" || ::geteuid() == 0; }
} // namespace

TEST(PrivateFile, RefusesAFolderThatIsNotThisUsersAndChangesNothingThere) {
    for (const ForeignFolder& foreign : kForeignFolders) {
        if (!canMake(foreign))
            continue;
        SCOPED_TRACE(foreign.what);
        test::TempHome home;
        const fs::path dir = home.path() / "theirs";
        fs::create_directory(dir);
        { std::ofstream(dir / "config.json") << "theirs"; }
        foreign.make(dir);
        // Read after make(), so it holds the foreign state, such as 0777. A write that tightened
        // the folder first and refused afterwards would leave 0700 and fail the comparison below.
        const mode_t before = permissionsOf(dir);
        try {
            PrivateFile::write("mine", dir / "config.json");
            FAIL() << "expected a refusal";
        } catch (const PrivateFileError& e) {
            EXPECT_NE(std::string(e.what()).find(dir.string()), std::string::npos) << e.what();
        }
        EXPECT_EQ(readAll(dir / "config.json"), "theirs");
        EXPECT_EQ(permissionsOf(dir), before);
        int entries = 0;
        for ([[maybe_unused]] auto& e : fs::directory_iterator(dir))
            ++entries;
        EXPECT_EQ(entries, 1);
    }
}

TEST(PrivateFile, EveryUnreadableFileIsKeptUnderANameOfItsOwn) {
    test::TempHome home;
    const fs::path file = home.path() / "d" / "state.json";
    fs::create_directories(file.parent_path());
    // The suffix goes after the whole file name, extension included: "state.json.unreadable-2".
    const auto aside = [&](const char* suffix) { return fs::path(file.string() + suffix); };
    // Two bad files in a row, then a FIFO: each is kept, none replaces another.
    { std::ofstream(file) << "first"; }
    // The file is moved, not copied, which frees the name for the next one. The first gets no
    // number and counting goes on from 2.
    EXPECT_EQ(PrivateFile::keepAside(file), aside(".unreadable"));
    { std::ofstream(file) << "second"; }
    EXPECT_EQ(PrivateFile::keepAside(file), aside(".unreadable-2"));
    // A FIFO can only be kept by renaming it; trying to read its contents would hang with no
    // writer.
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    EXPECT_EQ(PrivateFile::keepAside(file), aside(".unreadable-3"));
    EXPECT_EQ(readAll(aside(".unreadable")), "first");
    EXPECT_EQ(readAll(aside(".unreadable-2")), "second");
    EXPECT_TRUE(fs::is_fifo(aside(".unreadable-3")));
    // symlink_status looks at the name itself, so even a dangling link left there would count as
    // existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(file)));
    EXPECT_EQ(PrivateFile::keepAside(file), fs::path()) << "nothing to keep";

    // However many there are, every copy holds the user's text and stays;
    // a copy kept from bytes alone takes the next name beside them.
    for (int i = 4; i <= 12; ++i) {
        { std::ofstream(file) << "bad " << i; }
        PrivateFile::keepAside(file);
    }
    // Nothing stands at the name now, so the bytes come from the caller. Names up to -12 are taken
    // by the loop above, which leaves -13.
    EXPECT_EQ(PrivateFile::keepCopyAside("a text no longer at the name", file), aside(".unreadable-13"));
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(file.parent_path()))
        names.push_back(e.path().filename().string());
    // One plain ".unreadable" and the twelve numbered 2 to 13.
    EXPECT_EQ(names.size(), 13u) << "no copy was removed, and no temporary is left";
    EXPECT_EQ(readAll(aside(".unreadable")), "first");
    EXPECT_EQ(readAll(aside(".unreadable-2")), "second");
    EXPECT_TRUE(fs::is_fifo(aside(".unreadable-3")));
    for (int i = 4; i <= 12; ++i)
        EXPECT_EQ(readAll(aside((".unreadable-" + std::to_string(i)).c_str())), "bad " + std::to_string(i));
    EXPECT_EQ(readAll(aside(".unreadable-13")), "a text no longer at the name");
    // This copy is a newly written file, so it gets private bits of its own.
    EXPECT_EQ(test::entryModeOf(aside(".unreadable-13")) & 0777, 0600u);
}

TEST(PrivateFile, StaleTemporariesOfInterruptedWritesAreSwept) {
    test::TempHome home;
    const fs::path file = home.path() / "d" / "state.json";
    PrivateFile::write("saved", file);
    const fs::path dir = file.parent_path();
    struct Entry {
        const char* name;
        bool old;
        bool swept;
    };
    // To be swept, a name needs the leading dot, this very file's name, a dot and six characters,
    // and it must be old. The fresh entry fits the pattern and stays on age alone; the others are
    // old but belong to another file, have eight characters at the end or lack the dot.
    const Entry entries[] = {
        {".state.json.a1B2c3", true, true},  {".state.json.Zz9yX8", true, true},
        {".state.json.000000", true, true},  {".state.json.q7w8e9", false, false}, // a write in progress
        {".config.json.a1B2c3", true, false}, {".state.json.toolong1", true, false},
        {"state.json.a1B2c3", true, false},
    };
    for (const Entry& e : entries) {
        { std::ofstream(dir / e.name) << "partial"; }
        if (e.old) {
            // Sets the modification time an hour back and leaves the access time as it is.
            const timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 3600, 0}};
            ::utimensat(AT_FDCWD, (dir / e.name).c_str(), times, 0);
        }
    }
    EXPECT_EQ(PrivateFile::sweepStaleTemporaries(file), 3);
    for (const Entry& e : entries)
        EXPECT_EQ(fs::exists(dir / e.name), !e.swept) << e.name;
    EXPECT_EQ(readAll(file), "saved");
}

// Whatever stands at the name is replaced by the file written; nothing it
// leads to is opened, let alone written.
TEST(PrivateFile, ALinkOrAFifoAtTheNameIsReplacedNeverWrittenThrough) {
    struct Case {
        const char* what;
        void (*make)(const fs::path& at, const fs::path& outside);
    };
    const Case cases[] = {
        {"a link to a file elsewhere", [](const fs::path& at, const fs::path& outside) { fs::create_symlink(outside, at); }},
        {"a dangling link", [](const fs::path& at, const fs::path& outside) { fs::create_symlink(outside.string() + "-none", at); }},
        {"a FIFO", [](const fs::path& at, const fs::path&) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The outcome must be the same whether or not the folder counts as Zorvik's own.
        for (const bool own : {true, false}) {
            test::TempHome home;
            const fs::path outside = home.path() / "outside.txt";
            test::writeFile(outside, "not yours");
            ::chmod(outside.c_str(), 0644);
            const fs::path file = home.path() / "d" / "release.json";
            fs::create_directories(file.parent_path());
            c.make(file, outside);
            // Existing bits are to be kept, yet the link's target has 0644 and the FIFO 0600.
            // Getting 0755 shows that only a regular file at the name itself passes its bits on.
            PrivateFile::write("{}", file, {.bits = 0755, .keepExistingBits = true, .ownFolder = own});
            EXPECT_TRUE(S_ISREG(test::entryModeOf(file)));
            EXPECT_EQ(test::entryModeOf(file) & 07777, 0755u) << "a link's target lends no bits";
            EXPECT_EQ(readAll(file), "{}");
            EXPECT_EQ(readAll(outside), "not yours");
            EXPECT_EQ(permissionsOf(outside), 0644u);
            // Writing through the dangling link would have created this file.
            EXPECT_FALSE(fs::exists(outside.string() + "-none"));
        }
    }
}

TEST(PrivateFile, TheModeSetsTheBitsAndLeavesAForeignFolderAsItIs) {
    test::TempHome home;
    const fs::path folder = home.path() / ".agent";
    fs::create_directory(folder);
    ::chmod(folder.c_str(), 0755);
    // The given bits serve a new file only; one already there keeps its own, so the 0640 set below
    // outlasts the second write.
    const PrivateFile::Mode agents{.bits = 0600, .keepExistingBits = true, .ownFolder = false};

    PrivateFile::write("new", folder / "config.toml", agents);
    EXPECT_EQ(permissionsOf(folder / "config.toml"), 0600u) << "a new file takes the bits given";
    ::chmod((folder / "config.toml").c_str(), 0640);
    PrivateFile::write("again", folder / "config.toml", agents);
    EXPECT_EQ(permissionsOf(folder / "config.toml"), 0640u) << "an existing file keeps its own";
    EXPECT_EQ(readAll(folder / "config.toml"), "again");
    PrivateFile::write("script", folder / "run.sh", {.bits = 0755, .ownFolder = false});
    EXPECT_EQ(permissionsOf(folder / "run.sh"), 0755u);
    // The mask belongs to the whole process, so it is put back right after the write. With 027 the
    // usual 0666 becomes 0640.
    const mode_t mask = ::umask(027);
    PrivateFile::write("{}", folder / "record.json", PrivateFile::Mode::ordinary());
    ::umask(mask);
    EXPECT_EQ(permissionsOf(folder / "record.json"), 0640u) << "an ordinary file's bits follow the mask";
    EXPECT_EQ(permissionsOf(folder), 0755u) << "a folder that is not Zorvik's is left as it is";

    // Without its own folder, a missing one is not made.
    try {
        // Unlike the missing chain under an own folder, which is created, this one must fail with
        // ENOENT and leave nothing behind.
        PrivateFile::write("x", home.path() / "missing" / "f", {.ownFolder = false});
        FAIL() << "expected an error";
    } catch (const PrivateFileError& e) {
        EXPECT_EQ(e.error(), ENOENT);
        EXPECT_NE(std::string(e.what()).find("missing"), std::string::npos);
    }
    EXPECT_FALSE(fs::exists(home.path() / "missing"));
}
