/*
 * Starts real children on pseudo-terminals and checks what they get from the parent: session,
 * environment, directory, descriptors, arguments and window size. The fixture's tests run once for
 * each start method it is given. Many of them launch the helper with infoRequest, read its report
 * from the master and turn it into maps with parseInfo. A successful start leaves the test owning
 * the master descriptor and the child's id, so it reaps the child and closes the master itself.
 */
#include "terminal/PtyFork.h"

#include "PtyTestSupport.h"

#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <csignal>
#include <map>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

using namespace zorvik;
using zorvik::test::ptyTestChild;
using zorvik::test::readPty;
using zorvik::test::waitForExit;

namespace {

// "key=value" lines of the helper's info mode; "env:" lines go to `env`.
struct ChildInfo {
    // Looked up with operator[], so a key the helper did not report reads as an empty string and
    // fails its comparison.
    std::map<std::string, std::string> fields;
    std::map<std::string, std::string> env;
};

ChildInfo parseInfo(const std::string& output) {
    ChildInfo info;
    std::istringstream in(output);
    std::string line;
    while (std::getline(in, line)) {
        // The terminal's output processing turns "\n" into "\r\n" and getline removes only the
        // "\n"; a leftover "\r" would end up in the value.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Searching backwards from position 0 can match only at the start of the line.
        // "env:PATH=/usr/bin:/bin" thus becomes the key "PATH" with the value "/usr/bin:/bin" in
        // the env map.
        bool isEnv = line.rfind("env:", 0) == 0;
        std::string rest = isEnv ? line.substr(4) : line;
        // Splits at the first '=', so a value may contain more of them; a line without one is
        // skipped.
        auto eq = rest.find('=');
        if (eq == std::string::npos)
            continue;
        (isEnv ? info.env : info.fields)[rest.substr(0, eq)] = rest.substr(eq + 1);
    }
    return info;
}

PtyForkRequest infoRequest() {
    PtyForkRequest request;
    request.executable = ptyTestChild();
    request.arguments = {request.executable, "info"};
    // The environment test compares against exactly these two entries, so a change here needs the
    // same change there.
    request.environment = {"ZORVIK_FORK_TEST=yes please", "PATH=/usr/bin:/bin"};
    request.windowSize = {24, 80, 640, 384};
    return request;
}

// Every behaviour holds for both ways of starting the child: posix_spawn
// (what forkPty tries first) and the fork it falls back on.
class PtyStart : public ::testing::TestWithParam<PtyDetail::StartMethod> {
protected:
    // With spawnOnly a failed posix_spawn is reported instead of being hidden by the fork, so each
    // run tests the method it names.
    PtyForkResult start(const PtyForkRequest& request) { return PtyDetail::startOnPty(request, GetParam()); }
};

INSTANTIATE_TEST_SUITE_P(Methods, PtyStart,
                         ::testing::Values(PtyDetail::StartMethod::spawnOnly, PtyDetail::StartMethod::forkOnly),
                         [](const auto& info) {
                             // These names become the suffix of each test's name and must be
                             // unique: a third method added to the values would also be called
                             // "Fork" here and clash.
                             return info.param == PtyDetail::StartMethod::spawnOnly ? "Spawn" : "Fork";
                         });

TEST_P(PtyStart, ChildLeadsItsOwnSessionOnTheTerminal) {
    // Applications commonly ignore SIGPIPE; their shells must not inherit that.
    struct sigaction ignore {}, old {};
    // An ignored signal stays ignored across exec, whereas a handler is reset, so the child
    // reports "default" only if the start itself restores SIGPIPE.
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &old);
    PtyForkResult child = start(infoRequest());
    // The disposition belongs to the whole test process, so it is put back before the first
    // assertion that can leave the test.
    sigaction(SIGPIPE, &old, nullptr);
    ASSERT_TRUE(child.ok()) << child.errorMessage();
    ChildInfo info = parseInfo(readPty(child.master, 60000, "end"));
    // Wait before closing the master: closing it first would hang the child up.
    EXPECT_EQ(waitForExit(child.pid), 0);
    close(child.master);

    std::string pid = std::to_string(child.pid);
    EXPECT_EQ(info.fields["pid"], pid);
    EXPECT_EQ(info.fields["sid"], pid);   // setsid: a session of its own
    EXPECT_EQ(info.fields["pgrp"], pid);
    EXPECT_EQ(info.fields["tpgid"], pid); // the terminal's foreground group is its own
    EXPECT_EQ(info.fields["isatty"], "111");
    EXPECT_EQ(info.fields["winsize"], "24,80,640,384");
    EXPECT_EQ(info.fields["sigpipe"], "default");
}

TEST_P(PtyStart, ChildGetsExactlyTheGivenEnvironmentAndDirectory) {
    PtyForkRequest request = infoRequest();
    // The process id in the name keeps test runs going on at the same time out of each other's
    // directory.
    std::string dir = std::filesystem::temp_directory_path() / ("zorvik-fork-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    request.workingDirectory = dir;
    PtyForkResult child = start(request);
    ASSERT_TRUE(child.ok()) << child.errorMessage();
    ChildInfo info = parseInfo(readPty(child.master, 60000, "end"));
    waitForExit(child.pid);
    close(child.master);
    std::filesystem::remove(dir);

    EXPECT_EQ(info.fields["cwd"], dir);
    std::map<std::string, std::string> expected{{"ZORVIK_FORK_TEST", "yes please"}, {"PATH", "/usr/bin:/bin"}};
    // Comparing whole maps also catches a variable that leaked in from the test's own environment,
    // not just a missing one.
    EXPECT_EQ(info.env, expected);
}

TEST_P(PtyStart, MissingDirectoryLeavesTheChildWhereItWas) {
    PtyForkRequest request = infoRequest();
    request.workingDirectory = "/nonexistent/zorvik";
    PtyForkResult child = start(request);
    ASSERT_TRUE(child.ok()) << child.errorMessage();
    ChildInfo info = parseInfo(readPty(child.master, 60000, "end"));
    EXPECT_EQ(waitForExit(child.pid), 0);
    close(child.master);
    EXPECT_EQ(info.fields["cwd"], std::filesystem::current_path().string());
}

TEST_P(PtyStart, ChildHoldsNoDescriptorOfTheParentBeyondTheTerminal) {
    // Descriptors that would leak on a careless fork: plain ones without
    // close-on-exec, and one numbered far above the rest.
    int pipes[2];
    ASSERT_EQ(pipe(pipes), 0);
    int devnull = open("/dev/null", O_RDONLY);
    // F_DUPFD returns the lowest free descriptor from 900 up, with close-on-exec cleared. It fails
    // if the process may not open that many.
    int high = fcntl(devnull, F_DUPFD, 900);
    ASSERT_GE(high, 900);

    PtyForkResult child = start(infoRequest());
    ASSERT_TRUE(child.ok()) << child.errorMessage();
    ChildInfo info = parseInfo(readPty(child.master, 60000, "end"));
    waitForExit(child.pid);
    close(child.master);
    for (int fd : {pipes[0], pipes[1], devnull, high})
        close(fd);

    EXPECT_EQ(info.fields["fds"], "0,1,2");
}

TEST(PtyFork, DescriptorWalkClosesEverythingAbove2) {
    // The fallback for kernels without close_range, run in a plain child.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // The forked copy leaves through _exit on every path: returning would carry on with the test
    // program a second time, and a failed assertion would be recorded only in the copy.
    if (pid == 0) {
        int devnull = open("/dev/null", O_RDONLY);
        int opened[] = {devnull, fcntl(devnull, F_DUPFD, 700), fcntl(devnull, F_DUPFD, 70)};
        PtyDetail::closeDescriptorsFrom3ByWalking();
        for (int fd : opened)
            if (fd < 0 || fcntl(fd, F_GETFD) != -1)
                _exit(1);
        for (int fd = 0; fd <= 2; ++fd)
            if (fcntl(fd, F_GETFD) == -1 && errno != EBADF)
                _exit(2);
        // Nothing above 2 is left: the next descriptor opened is 3 at most.
        _exit(open("/dev/null", O_RDONLY) <= 3 ? 0 : 3);
    }
    int status = waitForExit(pid);
    // waitForExit returns the raw wait status, which must be decoded before the exit code, the
    // number of the failed check, can be read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_P(PtyStart, MasterIsCloseOnExecAndNonBlocking) {
    PtyForkResult child = start(infoRequest());
    ASSERT_TRUE(child.ok()) << child.errorMessage();
    // Close-on-exec is a flag of the descriptor, read with F_GETFD, while non-blocking is a status
    // flag of the open file, read with F_GETFL.
    EXPECT_TRUE(fcntl(child.master, F_GETFD) & FD_CLOEXEC);
    EXPECT_TRUE(fcntl(child.master, F_GETFL) & O_NONBLOCK);
    readPty(child.master, 60000, "end");
    waitForExit(child.pid);
    close(child.master);
}

TEST(PtyFork, ExecutableThatCannotRunExitsWith127) {
    // posix_spawn reports these as its own failure; forkPty then forks, so
    // the caller sees a child that exits with 127 either way.
    for (std::string path : {"/nonexistent/zorvik-shell", "/etc/hostname", "/tmp"}) {
        PtyForkRequest request;
        request.executable = path;
        request.arguments = {path};
        PtyForkResult spawned = PtyDetail::startOnPty(request, PtyDetail::StartMethod::spawnOnly);
        EXPECT_EQ(spawned.failedStep, "posix_spawn") << path;
        EXPECT_EQ(spawned.master, -1) << path;
        // In both methods a fork is what finally starts the child, so the failing exec happens
        // after the start has succeeded and shows only in the exit code.
        for (auto method : {PtyDetail::StartMethod::spawnFirst, PtyDetail::StartMethod::forkOnly}) {
            PtyForkResult child = PtyDetail::startOnPty(request, method);
            ASSERT_TRUE(child.ok()) << child.errorMessage();
            int status = waitForExit(child.pid);
            close(child.master);
            ASSERT_TRUE(WIFEXITED(status)) << path;
            EXPECT_EQ(WEXITSTATUS(status), 127) << path;
        }
    }
}

TEST_P(PtyStart, ArgumentsReachTheChild) {
    PtyForkRequest request;
    request.executable = "/bin/sh";
    // After -c and the script, sh assigns the next argument to $0 and the one after it to $1. The
    // space in "first arg" shows that arguments are passed on unsplit.
    request.arguments = {"-zorvik-sh", "-c", "printf '<%s|%s>' \"$0\" \"$1\"", "first arg", "second"};
    PtyForkResult child = start(request);
    ASSERT_TRUE(child.ok()) << child.errorMessage();
    std::string out = readPty(child.master);
    EXPECT_EQ(waitForExit(child.pid), 0);
    close(child.master);
    EXPECT_EQ(out, "<first arg|second>");
}

TEST_P(PtyStart, WindowSizeChangeReachesTheChild) {
    // The child waits for SIGWINCH, then reports the size it reads.
    PtyForkRequest request;
    request.executable = "/bin/sh";
    // The trap is set before "ready" is printed, since a SIGWINCH arriving earlier would be
    // ignored by default and lost. The shell runs a trap only once its foreground command ends, so
    // the short sleeps keep the answer prompt.
    request.arguments = {"/bin/sh", "-c", "trap 'stty size; exit 0' WINCH; printf ready; while :; do sleep 0.05; done"};
    request.environment = {"PATH=/usr/bin:/bin"};
    request.windowSize = {24, 80, 0, 0};
    PtyForkResult child = start(request);
    ASSERT_TRUE(child.ok()) << child.errorMessage();
    ASSERT_EQ(readPty(child.master, 60000, "ready"), "ready");
    // The kernel signals the foreground group only if the size really changes, here from 24 by 80
    // to 50 by 132.
    ASSERT_TRUE(setPtyWindowSize(child.master, {50, 132, 1320, 1000}));
    std::string out = readPty(child.master, 60000, "\n");
    EXPECT_EQ(out, "50 132\r\n");
    EXPECT_EQ(waitForExit(child.pid), 0);
    close(child.master);
    EXPECT_FALSE(setPtyWindowSize(-1, {1, 1, 0, 0}));
}

TEST(PtyFork, FailureMessageNamesTheStepAndTheErrno) {
    PtyForkResult failed;
    failed.error = EMFILE;
    failed.failedStep = "posix_openpt";
    EXPECT_EQ(failed.errorMessage(),
              "Could not create a pseudo-terminal (posix_openpt: EMFILE (Too many open files))");
    // A result without an error gives an empty message.
    EXPECT_TRUE(PtyForkResult{}.errorMessage().empty());
}

} // namespace
