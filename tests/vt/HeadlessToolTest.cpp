// Real programs on a real pseudo-terminal, through the engine alone.
#include "ProgramRuns.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Runs the vt-headless binary as a child process and checks the screen text it prints and its exit
// code. Arguments before "--" are for the tool, and those after it are the command it runs on its
// terminal. Tests that need tput, vim or less first ask whether the program is installed and skip
// if it is not. Tests that need an input file write one before the run and remove it at the end.
struct HeadlessRun {
    std::string out;
    int status = -1;
};

// The tool's standard output and exit code (-1 when a signal or the
// time limit ended it); what it says on standard error is not looked at.
HeadlessRun headless(const std::vector<std::string>& args) {
    // The path points into the build directory, so the tool has to be built before these tests
    // run.
    const std::string tool = std::string(ZORVIK_BINARY_DIR) + "/tools/vt-headless/vt-headless";
    // The program's own path comes first, as argv[0], and the caller's arguments follow it.
    std::vector<std::string> argv = {tool};
    argv.insert(argv.end(), args.begin(), args.end());
    zorvik::ProgramRunner::Options options;
    options.errors = zorvik::ProgramRunner::Options::Errors::discarded;
    const zorvik::ProgramRunner::Run run = zorvik::test::runProgram(tool, argv, options);
    return {run.out, run.timedOut ? -1 : run.exitStatus};
}

bool installed(const char* program) {
    // "command -v" is part of the shell, so it has to go through one. The name is pasted in
    // unquoted and must be a single plain word.
    return zorvik::test::runShell(std::string("command -v ") + program).status == 0;
}

std::string tempFile(const std::string& name, const std::string& content) {
    // The process id keeps test processes that run side by side apart. Within one process each
    // test must choose its own name.
    auto path = std::filesystem::temp_directory_path() / ("vt-headless-" + std::to_string(::getpid()) + "-" + name);
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before a program opens it.
    std::ofstream(path) << content;
    return path.string();
}

TEST(HeadlessTool, PrintfTextColoursAndWideCharacters) {
    // The compiler turns \033 into the ESC byte itself, while \\n reaches printf as a backslash
    // and an n, for printf to translate.
    HeadlessRun r = headless({"--cols", "20", "--rows", "4", "--", "printf", "\033[1;31mred\033[0m \xe4\xb8\xad\xe6\x96\x87\\nnext"});
    EXPECT_EQ(r.status, 0);
    // Colours leave no trace in the output, and the two unused rows of the four are not printed.
    EXPECT_EQ(r.out, "red \xe4\xb8\xad\xe6\x96\x87\nnext\n");
}

TEST(HeadlessTool, LongLinesWrapAtTheGivenWidth) {
    HeadlessRun r = headless({"--cols", "10", "--rows", "4", "--", "printf", "0123456789abcdef"});
    // Sixteen characters make rows of ten and six. A wrapped row is printed as a line of its own.
    EXPECT_EQ(r.out, "0123456789\nabcdef\n");
}

TEST(HeadlessTool, TputMovesTheCursorAndStateShowsIt) {
    if (!installed("tput")) GTEST_SKIP() << "tput is not installed";
    HeadlessRun r = headless({"--cols", "30", "--rows", "6", "--state", "--", "sh", "-c",
                      "tput cup 3 10; printf X; tput civis; printf '\\033]2;hello\\007'"});
    EXPECT_EQ(r.status, 0);
    // Row 3 counts from zero, so three empty lines come before it. The "--" line separates the
    // screen from the state.
    EXPECT_NE(r.out.find("\n\n\n          X\n--\n"), std::string::npos) << r.out;
    // Printing X at column 10 moved the cursor on to 11.
    EXPECT_NE(r.out.find("cursor: 3 11\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("title: hello\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("?25"), std::string::npos) << "tput civis hides the cursor";
}

TEST(HeadlessTool, ReportsReachTheChild) {
    // The shell asks for the cursor position and prints what the engine answered.
    HeadlessRun r = headless({"--cols", "40", "--rows", "5", "--", "sh", "-c",
                      "stty raw -echo; printf '\\033[2;5H\\033[6n'; dd bs=1 count=6 2>/dev/null | od -An -c | tr -s ' '"});
    // The answer, ESC [ 2 ; 5 R, is six bytes without a line end. Hence dd reads six, and raw mode
    // hands them over without waiting for a newline. od shows ESC as 033.
    EXPECT_NE(r.out.find("033 [ 2 ; 5 R"), std::string::npos) << r.out;
}

TEST(HeadlessTool, ByteLimitStopsTheCommand) {
    // yes never ends by itself, so only the byte limit can finish this run.
    HeadlessRun r = headless({"--max-bytes", "1000", "--cols", "20", "--rows", "3", "--", "sh", "-c", "yes"});
    EXPECT_EQ(r.status, 125);
    // The screen is still printed when the limit stops the command.
    EXPECT_NE(r.out.find("y\n"), std::string::npos);
}

TEST(HeadlessTool, MissingCommandFails) {
    HeadlessRun r = headless({"--", "/nonexistent/command"});
    // The status shells also use for a command that is not found.
    EXPECT_EQ(r.status, 127);
}

TEST(HeadlessTool, VimRunsOnTheAlternateScreenAndRestoresTheNormalOne) {
    if (!installed("vim") && !installed("vi")) GTEST_SKIP() << "vim is not installed";
    const char* vim = installed("vim") ? "vim" : "vi";
    std::string file = tempFile("vim.txt", "line one\nline two\nthird line here\n");
    // "-u NONE" keeps the user's own vimrc out of the result. The tool stops while vim is still
    // open, so the alternate screen is what gets printed.
    HeadlessRun open = headless({"--cols", "40", "--rows", "8", "--idle", "600", "--state", "--quit-when-idle", "--", vim, "-u", "NONE", "-N", file});
    EXPECT_NE(open.out.find("line one\nline two\nthird line here\n~\n"), std::string::npos) << open.out;
    EXPECT_NE(open.out.find("buffer: alternate"), std::string::npos) << open.out;
    // This time vim is told to quit and ends by itself, so the state shows what it left behind.
    HeadlessRun quit = headless({"--cols", "40", "--rows", "8", "--idle", "600", "--state", "--send", ":q!\\r", "--", vim, "-u", "NONE", "-N", file});
    EXPECT_EQ(quit.status, 0);
    EXPECT_NE(quit.out.find("buffer: normal"), std::string::npos) << quit.out;
    // The file's text was drawn on the alternate screen only and must not appear on the normal
    // one.
    EXPECT_EQ(quit.out.find("line one"), std::string::npos) << quit.out;
    std::filesystem::remove(file);
}

TEST(HeadlessTool, VimEditsAFile) {
    if (!installed("vim") && !installed("vi")) GTEST_SKIP() << "vim is not installed";
    const char* vim = installed("vim") ? "vim" : "vi";
    std::string file = tempFile("edit.txt", "alpha\nbeta\n");
    // j goes down to "beta", A appends at its end, X is typed and \\e leaves insert mode. The
    // second text saves and quits.
    HeadlessRun r = headless({"--cols", "40", "--rows", "8", "--idle", "600", "--send", "jAX\\e", "--send", ":wq\\r", "--", vim, "-u", "NONE",
                      "-N", file});
    EXPECT_EQ(r.status, 0);
    // Reads the file back from disk, which shows that the keys reached vim and not just that the
    // screen changed.
    std::ifstream in(file);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "alpha\nbetaX\n");
    std::filesystem::remove(file);
}

// The expected page is eleven characters long, and only that much output is compared, so whatever
// less shows on its bottom row does not matter.
TEST(HeadlessTool, LessPagesThroughAFile) {
    if (!installed("less")) GTEST_SKIP() << "less is not installed";
    std::string text;
    for (int i = 1; i <= 100; ++i) text += std::to_string(i) + "\n";
    std::string file = tempFile("less.txt", text);
    // less would wait for more keys after the space, so the tool is told to end the run once it is
    // idle.
    HeadlessRun r = headless({"--cols", "40", "--rows", "6", "--idle", "600", "--send", " ", "--quit-when-idle", "--", "less", file});
    // One page of five lines, then the next after the space.
    EXPECT_EQ(r.out.substr(0, 11), "6\n7\n8\n9\n10\n") << r.out;
    std::filesystem::remove(file);
}

}  // namespace
