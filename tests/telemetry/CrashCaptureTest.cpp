// The crash capture in a real process that dies, and the reporter sending
// what it left to a loopback telemetry server.
#include "CrashTestSupport.h"
#include "ProgramRuns.h"
#include "TestFiles.h"
#include "platform/AppVersion.h"

#include <QSysInfo>

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zorvik {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;

// The tests compare this name with a frame's binaryName, which is a file name without its folder,
// so it has to equal the helper's file name. Frames that carry it are the proof that the stack
// reaches the helper's own code.
constexpr const char* kChildName = "zorvik_crash_test_child";

// Runs the helper on `folder`; its wait status (-1, and a failure, when it
// had not ended after the limit).
int runChild(const std::filesystem::path& folder, const char* how) {
    // Between fork and exec the child makes only plain system calls, which is what a copy of a
    // process that may have threads can rely on. A failed exec ends with _exit, so the exit
    // handlers and buffered output copied from the test process are not run a second time; its
    // status 127 matches none of the results the tests expect.
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDERR_FILENO); // the usual terminate message
        ::execl(ZORVIK_CRASH_TEST_CHILD, ZORVIK_CRASH_TEST_CHILD, folder.c_str(), how, nullptr);
        ::_exit(127);
    }
    // A status of -1 has all its bits set, so on Linux neither WIFSIGNALED nor WIFEXITED holds for
    // it. The first assertion of the calling test then stops there instead of reading a made-up
    // signal or exit code.
    return test::reapWithin(pid, test::commandLine(ZORVIK_CRASH_TEST_CHILD, {kChildName, folder.string(), how}))
        .value_or(-1);
}

using test::entryModeOf;

// One way for the helper to die and what the report must then say. The text in `how` is the
// helper's argument, the printed form of the parameter and the source of the test's name, so it
// has to differ from row to row.
struct Death {
    const char* how;
    int signal;
    const char* reason;
    // Faults happen in the helper's own code; abort and raise stop inside
    // the C library, with the helper's frames further down.
    bool siteInHelper;
    // Whether an uncaught C++ exception led to the abort. The signal and reason are the same as
    // for a plain abort, so this field decides whether the report must name the exception's type
    // or leave that entry out.
    bool exception;
};

// GoogleTest finds this by its name and argument type; without it, a failure would show the
// parameter as raw bytes.
void PrintTo(const Death& d, std::ostream* os) { *os << d.how; }

// The code in brackets tells how the signal arose. SI_TKILL marks one the process sent to itself,
// as abort and raise do. The main thread's recursion runs into unmapped memory and gives
// SEGV_MAPERR, while a guard page is mapped without access and gives SEGV_ACCERR.
const Death kDeaths[] = {
    {"null", SIGSEGV, "SIGSEGV (SEGV_MAPERR)", true, false},
    {"abort", SIGABRT, "SIGABRT (SI_TKILL)", false, false},
    {"exception", SIGABRT, "SIGABRT (SI_TKILL)", false, true},
    {"recursion", SIGSEGV, "SIGSEGV (SEGV_MAPERR)", true, false},
    {"bus", SIGBUS, "SIGBUS (SI_TKILL)", false, false},
    // A worker thread's stack runs out into its guard page: its own signal
    // stack catches it.
    {"queue-recursion", SIGSEGV, "SIGSEGV (SEGV_ACCERR)", true, false},
};

struct CapturedCrash : test::CrashFolderTest, ::testing::WithParamInterface<Death> {};
struct CrashFolder : test::CrashFolderTest {};

// The folder does not exist when the helper starts, so the modes checked here are those the
// capture itself gave to the folder and the file.
TEST_P(CapturedCrash, DiesByItsSignalAndItsOneFileIsReportedOnce) {
    const Death& death = GetParam();
    const int status = runChild(folder, death.how);
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), death.signal);

    EXPECT_EQ(entryModeOf(folder) & 07777, 0700u);
    const auto left = entries();
    ASSERT_EQ(left.size(), 1u) << testing::PrintToString(left);
    EXPECT_TRUE(left[0].ends_with(".crash")) << left[0];
    const mode_t file = entryModeOf(folder / left[0]);
    EXPECT_TRUE(S_ISREG(file));
    EXPECT_EQ(file & 07777, 0600u);

    auto t = telemetry();
    CrashReporter reporter(folder, *t);
    reporter.start();
    // The crash report is posted by start() itself, whereas the event waits in the client's queue.
    // The first request is therefore awaited before the flush, and the flush brings the second.
    ASSERT_TRUE(server.waitForRequests(1));
    t->flush();
    ASSERT_TRUE(server.waitForRequests(2));
    ASSERT_TRUE(test::spinUntil([&] { return t->idle(); }));

    const auto posted = server.requests("/base/crash");
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].body.find("secret"), std::string::npos) << posted[0].body;
    EXPECT_EQ(posted[0].body.find('/'), std::string::npos) << "no paths: " << posted[0].body;
    const json body = json::parse(posted[0].body);
    EXPECT_EQ(body["v"], 1);
    EXPECT_EQ(body["app"], appVersion());
    EXPECT_EQ(body["arch"], QSysInfo::currentCpuArchitecture().toStdString());
    EXPECT_EQ(body["device"], "Linux");
    EXPECT_EQ(body["signal"], death.signal);
    EXPECT_EQ(body["termination_reason"], death.reason);
    EXPECT_LE(body["began"].get<std::string>(), body["ended"].get<std::string>()) << "same form: text order is time order";
    for (const char* absent : {"exception_type", "exception_code", "vm_region"})
        EXPECT_FALSE(body.contains(absent)) << absent;
    // Comparing the two with NE demands exactly one of them: a report has its stack, or says that
    // it was omitted, never both or neither.
    EXPECT_NE(body.contains("call_stack"), body.contains("call_stack_omitted"));
    ASSERT_TRUE(body.contains("call_stack")) << body;
    const json frames = body["call_stack"]["callStacks"][0]["frames"];
    ASSERT_FALSE(frames.empty());
    // The recursion cases go far deeper than this, so the limit is really met there.
    EXPECT_LE(frames.size(), 128u);
    EXPECT_EQ(body["call_stack"]["callStacks"][0]["threadAttributed"], true);
    if (death.siteInHelper)
        EXPECT_EQ(frames[0].value("binaryName", ""), kChildName) << frames[0];
    EXPECT_TRUE(std::any_of(frames.begin(), frames.end(),
                            [](const json& f) { return f.value("binaryName", "") == kChildName; }))
        << frames;
    if (death.exception)
        EXPECT_EQ(body["objc_exception"],
                  (json{{"name", "std::runtime_error"}, {"type", "c++"}, {"class", ""}, {"format", ""}}));
    else
        EXPECT_FALSE(body.contains("objc_exception"));

    EXPECT_EQ(reportedSignals(), std::vector<int>{death.signal});
    EXPECT_TRUE(entries().empty()) << testing::PrintToString(entries());
}

INSTANTIATE_TEST_SUITE_P(WaysToDie, CapturedCrash, ::testing::ValuesIn(kDeaths),
                         [](const auto& info) {
                             // GoogleTest accepts letters, digits and underscores in a parameter's
                             // name, so "queue-recursion" has to become "queue_recursion".
                             std::string name = info.param.how;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

TEST_F(CrashFolder, ACrashLoopKeepsTheNewestEightFiles) {
    std::filesystem::create_directories(folder);
    // These files run from 000000001000-100 to 000000001011-111. With the helper's own crash there
    // are thirteen, and keeping eight drops the five oldest, 1000 to 1004, so 1005 comes first.
    // The zero padding makes the order of the names the order of time.
    for (int i = 0; i < 12; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "%012d-%d.crash", 1000 + i, 100 + i);
        std::ofstream(folder / name) << "zorvik-crash 1\n";
    }
    const int status = runChild(folder, "abort");
    ASSERT_TRUE(WIFSIGNALED(status));
    const auto left = entries();
    ASSERT_EQ(left.size(), 8u) << testing::PrintToString(left);
    EXPECT_EQ(left.front(), "000000001005-105.crash") << "the oldest went first";
    // The twelve files made above share this ten-digit prefix, and rfind at position 0 returns 0
    // just for a name that starts with it.
    EXPECT_NE(left.back().rfind("0000000010", 0), 0u) << "this crash's own file is among them";
}

TEST_F(CrashFolder, NeitherTheFolderNorAFileIsReachedThroughALink) {
    const std::filesystem::path elsewhere = std::filesystem::path(dir.path().toStdString()) / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    std::filesystem::create_directories(folder.parent_path());
    std::filesystem::create_directory_symlink(elsewhere, folder);
    // The helper is told to crash, so had it gone on past the refusal it would have died by a
    // signal. A normal exit with 2 shows that it stopped before.
    const int status = runChild(folder, "null");
    ASSERT_TRUE(WIFEXITED(status)) << "a folder behind a link is refused: nothing is installed";
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
}

TEST_F(CrashFolder, ASettingsFolderThatIsNotThisUsersOwnGetsNoCrashFolder) {
    struct Case {
        const char* what;
        // Giving a folder to another user takes root's rights, so without them this case is passed
        // over.
        bool needsRoot;
        void (*make)(const std::filesystem::path&);
    };
    const Case cases[] = {
        {"writable by others", false, [](const std::filesystem::path& p) { ::chmod(p.c_str(), 0777); }},
        {"owned by another user", true,
         [](const std::filesystem::path& p) { (void)!::chown(p.c_str(), 65534, 65534); }},
    };
    for (const Case& c : cases) {
        if (c.needsRoot && ::geteuid() != 0)
            continue;
        SCOPED_TRACE(c.what);
        const std::filesystem::path theirs = std::filesystem::path(dir.path().toStdString()) / c.what;
        std::filesystem::create_directories(theirs);
        c.make(theirs);
        // The crash folder itself is not there yet; what has to be refused is the state of its
        // parent. With "exit" the helper returns 0 when the capture is installed, so 2 can be told
        // from an ordinary run.
        const int status = runChild(theirs / "crashes", "exit");
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 2) << "refused: nothing is installed";
        EXPECT_TRUE(std::filesystem::is_empty(theirs)) << "and nothing was made there";
    }
}

TEST_F(CrashFolder, AProcessThatDoesNotCrashLeavesNothing) {
    const int status = runChild(folder, "exit");
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // This holds for a folder left empty and for one that was never made, since entries() gives an
    // empty list for both.
    EXPECT_TRUE(entries().empty());
}

} // namespace
} // namespace zorvik
