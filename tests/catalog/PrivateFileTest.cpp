#include "catalog/PrivateFile.h"
#include "TempHome.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>

using namespace zorvik;
namespace fs = std::filesystem;

namespace {
mode_t modeOf(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}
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
    PrivateFile::write("{\"a\":1}", dir / "config.json");
    EXPECT_EQ(modeOf(dir), 0700u);
    EXPECT_EQ(modeOf(dir / "config.json"), 0600u);
    EXPECT_EQ(readAll(dir / "config.json"), "{\"a\":1}");
}

TEST(PrivateFile, CreatesAMissingChainPrivately) {
    test::TempHome home;
    fs::path file = home.path() / ".config" / "zorvik-terminal-local" / "state.json";
    PrivateFile::write("x", file);
    EXPECT_EQ(modeOf(home.path() / ".config"), 0700u);
    EXPECT_EQ(modeOf(file.parent_path()), 0700u);
    EXPECT_EQ(modeOf(file), 0600u);
}

TEST(PrivateFile, ReplacesWholeAndLeavesNoTemporaryFile) {
    test::TempHome home;
    fs::path file = home.path() / "d" / "f.json";
    PrivateFile::write(std::string(100000, 'a'), file);
    PrivateFile::write("short", file);
    EXPECT_EQ(readAll(file), "short");
    int entries = 0;
    for ([[maybe_unused]] auto& e : fs::directory_iterator(file.parent_path()))
        ++entries;
    EXPECT_EQ(entries, 1);
}

TEST(PrivateFile, FileWhereTheDirectoryShouldBeFailsAndTouchesNothing) {
    test::TempHome home;
    fs::path blocker = home.path() / "blocker";
    { std::ofstream(blocker) << "keep me"; }
    ::chmod(blocker.c_str(), 0644);
    EXPECT_THROW(PrivateFile::write("data", blocker / "config.json"), PrivateFileError);
    EXPECT_EQ(readAll(blocker), "keep me");
    EXPECT_EQ(modeOf(blocker), 0644u);
    EXPECT_THROW(PrivateFile::write("data", blocker / "deeper" / "config.json"), PrivateFileError);
    EXPECT_EQ(readAll(blocker), "keep me");
}

TEST(PrivateFile, ErrorIsASentenceNamingTheFile) {
    test::TempHome home;
    fs::path blocker = home.path() / "blocker";
    { std::ofstream(blocker) << "x"; }
    try {
        PrivateFile::write("data", blocker / "config.json");
        FAIL() << "expected an error";
    } catch (const PrivateFileError& e) {
        std::string msg = e.what();
        EXPECT_NE(msg.find("Zorvik"), std::string::npos);
        EXPECT_NE(msg.find("blocker"), std::string::npos);
        EXPECT_EQ(msg.back(), '.');
    }
}
