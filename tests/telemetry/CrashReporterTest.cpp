// The crash reporter on files written here: the gate, claiming, the folder
// watch, files that are not to be trusted, and the report's own rules.
#include "CrashTestSupport.h"
#include "telemetry/CrashReport.h"

#include <csignal>
#include <fstream>
#include <unistd.h>

namespace zorvik {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;
using test::CrashFolderTest;

// A crash file as the capture writes it, for a process of `pid` that
// crashed by `signal` at `ended`.
std::string crashText(int signal, int code = 1, std::int64_t began = 1797140000, std::int64_t ended = 1797140060) {
    // The first two frames fall inside mappings and the third, 1234, in none. The text stops in
    // the middle of a map line, as a file does whose writer was cut off, so each test that uses it
    // also checks that such an ending is tolerated. Other tests edit this text by searching for
    // its exact lines, so a change of wording here has to be carried over to them.
    return "zorvik-crash 1\napp 1.2.3\nos 6.1\narch x86_64\ndevice Linux\nbegan " + std::to_string(began) +
           "\nsignal " + std::to_string(signal) + "\ncode " + std::to_string(code) + "\nended " +
           std::to_string(ended) +
           "\nframe 55d6b6ba3a57\nframe 7f6416e4524a\nframe 1234\nmaps\n"
           "55d6b6ba0000-55d6b6ba3000 r--p 00000000 fe:00 5677084   /opt/tools/zorvik\n"
           "55d6b6ba3000-55d6b6bab000 r-xp 00003000 fe:00 5677084   /opt/tools/zorvik\n"
           "7f6416e00000-7f6416e28000 r--p 00000000 fe:00 91   /usr/lib/x86_64-linux-gnu/libc.so.6\n"
           "7f6416e28000-7f6416f9d000 r-xp 00028000 fe:00 91   /usr/lib/x86_64-linux-gnu/libc.so.6\n"
           "7f64170000";
}

struct CrashReporterTest : CrashFolderTest {
    // The capture would have made the folder; here no helper runs, and drop() cannot write without
    // it.
    void SetUp() override { std::filesystem::create_directories(folder); }

    // Writes a finished crash file the way the capture does: under a
    // ".part" name, renamed when complete.
    void drop(const std::string& stem, const std::string& text) {
        // The stream is a temporary, so it is closed and its text written out by the end of this
        // statement, before the rename. A rename within one folder happens in one step, so a
        // reporter that is watching cannot meet a half-written ".crash" file.
        std::ofstream(folder / (stem + ".part")) << text;
        std::filesystem::rename(folder / (stem + ".part"), folder / (stem + ".crash"));
    }

    // Lets everything started finish; the reporter works synchronously, so
    // a post it made has reached the sender by then.
    void settle(Telemetry& t) {
        // The flush sends the queued events, which the crash posts do not wait for. The assertion
        // below leaves just this function when it fails, and the test that called it goes on.
        t.flush();
        ASSERT_TRUE(test::spinUntil([&] { return t.idle(); }));
    }
};

TEST_F(CrashReporterTest, TwoFilesGiveTwoReportsAndTwoEvents) {
    drop("001797140000-10", crashText(SIGSEGV, 1, 1797140000, 1797140060));
    drop("001797150000-11", crashText(SIGABRT, -6, 1797150000, 1797150009));
    auto t = telemetry();
    CrashReporter reporter(folder, *t);
    reporter.start();
    // Both requests awaited here are crash reports; the events follow with the flush in settle().
    ASSERT_TRUE(server.waitForRequests(2));
    settle(*t);
    const auto crashes = bodies("/base/crash");
    ASSERT_EQ(crashes.size(), 2u);
    EXPECT_EQ(crashes[0]["termination_reason"], "SIGSEGV (SEGV_MAPERR)");
    EXPECT_EQ(crashes[0]["began"], "2026-12-13T05:33:20Z");
    EXPECT_EQ(crashes[0]["ended"], "2026-12-13T05:34:20Z");
    EXPECT_EQ(crashes[0]["os"], "6.1");
    EXPECT_EQ(crashes[1]["termination_reason"], "SIGABRT (SI_TKILL)");
    // Offsets count from the lowest mapping of the same file, not from the executable part that
    // holds the address: 55d6b6ba3a57 less 55d6b6ba0000 is 3a57, where the executable mapping
    // would have given a57. In the same way 7f6416e4524a less 7f6416e00000 is 4524a. An address in
    // no mapping is sent as it is.
    EXPECT_EQ(crashes[0]["call_stack"]["callStacks"][0]["frames"],
              (json{{{"binaryName", "zorvik"}, {"offsetIntoBinaryTextSegment", 0x3a57}},
                    {{"binaryName", "libc.so.6"}, {"offsetIntoBinaryTextSegment", 0x4524a}},
                    {{"address", 0x1234}}}))
        << "file names without folders; the map's last line, cut short, is left out";
    EXPECT_EQ(reportedSignals(), (std::vector<int>{SIGSEGV, SIGABRT}));
    EXPECT_TRUE(entries().empty());
}

TEST_F(CrashReporterTest, NothingLeavesWhileTheGateIsShutAndTheFilesGoAnyway) {
    // Each row shuts the gate in one way and leaves the other two open, so a failure points to the
    // condition that was not respected.
    struct Case {
        const char* name;
        std::map<std::string, std::string> vars;
        bool enabled;
        bool seen;
    };
    const Case cases[] = {
        {"telemetry off", {}, false, true},
        {"DO_NOT_TRACK=1", {{"DO_NOT_TRACK", "1"}}, true, true},
        {"onboarding not seen", {}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same file name serves for each case, which works because the case before must have
        // ended with an empty folder.
        drop("001797140000-10", crashText(SIGSEGV));
        settings.enabled = c.enabled;
        settings.seen = c.seen;
        auto t = telemetry(c.vars);
        CrashReporter reporter(folder, *t);
        reporter.start();
        settings.seen = true; // a later flush would send what was recorded
        settle(*t);
        EXPECT_TRUE(server.requests().empty());
        EXPECT_TRUE(entries().empty());
    }
}

TEST_F(CrashReporterTest, StartingTwiceOrTwoInstancesOnOneFolderReportOnce) {
    drop("001797140000-10", crashText(SIGSEGV));
    auto t = telemetry();
    // Both reporters share one folder and one client, so a second report from either would show up
    // in the counts below.
    CrashReporter first(folder, *t), second(folder, *t);
    first.start();
    first.start();
    second.start();
    // Settling comes after the three starts, so a repeated event would be in the batch that is
    // then read.
    settle(*t);
    EXPECT_EQ(server.requests("/base/crash").size(), 1u);
    EXPECT_EQ(reportedSignals(), std::vector<int>{SIGSEGV});
}

TEST_F(CrashReporterTest, ACrashOfAnotherInstanceIsReportedByTheOneRunning) {
    auto t = telemetry();
    CrashReporter reporter(folder, *t);
    reporter.start();
    EXPECT_TRUE(reporter.started());
    // The folder was empty at start(), so the report can come only from the reporter noticing a
    // file that appears later.
    drop("001797150000-12", crashText(SIGBUS, 2));
    ASSERT_TRUE(server.waitForRequests(1));
    EXPECT_EQ(bodies("/base/crash").at(0)["termination_reason"], "SIGBUS (BUS_ADRERR)");
    // The request's arrival does not tell whether the file is gone yet, so its removal is awaited
    // separately.
    ASSERT_TRUE(test::spinUntil([&] { return entries().empty(); }));
}

TEST_F(CrashReporterTest, FilesThatDoNotReadAreDeletedUnreported) {
    const std::filesystem::path outside = std::filesystem::path(dir.path().toStdString()) / "outside.crash";
    // The link's target is a complete, valid crash file. Had the reporter followed the link, a
    // report would have reached the server and the test would fail.
    std::ofstream(outside) << crashText(SIGSEGV);
    std::filesystem::create_symlink(outside, folder / "001797140000-1.crash");
    struct Bad {
        const char* stem;
        std::string text;
    };
    // Besides an empty file, a foreign one and a cut one, two rows have a proper layout but a
    // value that must not be passed on: an exception name and a version with a path in them. One
    // such value discards the whole file, not just its line. The last row is 307200 bytes without
    // any header.
    const Bad bad[] = {
        {"001797140000-2", ""},
        {"001797140000-3", "something else\n"},
        {"001797140000-4", crashText(SIGSEGV).substr(0, 40)}, // cut inside the header
        {"001797140000-5", "zorvik-crash 1\napp 1.2.3\nos 6.1\narch x86_64\ndevice Linux\nbegan 1\nsignal 11\n"
                           "code 1\nended 2\nexception secret /home/x\nmaps\n"},
        {"001797140000-6", "zorvik-crash 1\napp /home/x\nos 6.1\narch x86_64\ndevice Linux\nbegan 1\nsignal 11\n"
                           "code 1\nended 2\nmaps\n"},
        {"001797140000-7", std::string(300 * 1024, 'x')},
    };
    for (const Bad& b : bad)
        drop(b.stem, b.text);
    // Left halfway by a process that is gone, and one still being written.
    std::ofstream(folder / "001797140000-999999999.part") << "zorvik-crash 1\n";
    // The number at the end of a ".part" name is the writer's process. 999999999 is beyond the
    // highest process number Linux gives out, so that writer cannot be alive, while this test's
    // own number belongs to a running process and its file has to stay.
    const std::string mine = "001797140000-" + std::to_string(::getpid()) + ".part";
    std::ofstream(folder / mine) << "zorvik-crash 1\n";

    auto t = telemetry();
    CrashReporter reporter(folder, *t);
    reporter.start();
    settle(*t);
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(entries(), std::vector<std::string>{mine});
    EXPECT_TRUE(std::filesystem::exists(outside)) << "a link is removed, never followed";
}

TEST(CrashReportBody, TheCallStackIsSentUpTo131072BytesThatParse) {
    const CrashFile::Record record = *CrashFile::parse(crashText(SIGSEGV));
    // The total includes the two quotation marks: for 131072 the string holds 131070 letters.
    auto jsonString = [](std::size_t total) { return "\"" + std::string(total - 2, 'a') + "\""; };
    struct Case {
        std::string callStack;
        bool sent;
    };
    // The first two rows stand on either side of the limit, which is itself still allowed. The
    // third is only 14 bytes long but breaks off after the colon, so it is left out for not
    // parsing. In both omitted cases the report gives the length of the text instead.
    const Case cases[] = {
        {jsonString(131072), true},
        {jsonString(131073), false},
        {"{\"callStacks\":", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.callStack.size());
        const json body = CrashReport::body(record, c.callStack);
        EXPECT_NE(body.contains("call_stack"), body.contains("call_stack_omitted"));
        if (c.sent)
            EXPECT_EQ(body["call_stack"], json::parse(c.callStack));
        else
            EXPECT_EQ(body["call_stack_omitted"], c.callStack.size());
    }
}

TEST(CrashReportBody, TerminationReasonsComeFromAFixedTable) {
    struct Case {
        int signal, code;
        const char* reason;
    };
    // The same number means different things under different signals: 1 is SEGV_MAPERR, BUS_ADRALN
    // or TRAP_BRKPT, so the signal has to pick the table. SI_USER, SI_KERNEL and SI_TKILL are
    // general codes. An unknown code leaves the signal's name alone, and an unknown signal gives
    // its number without a code, even when the code is a known one.
    const Case cases[] = {
        {SIGSEGV, SEGV_MAPERR, "SIGSEGV (SEGV_MAPERR)"},
        {SIGSEGV, SEGV_ACCERR, "SIGSEGV (SEGV_ACCERR)"},
        {SIGSEGV, SI_USER, "SIGSEGV (SI_USER)"},
        {SIGSEGV, SI_KERNEL, "SIGSEGV (SI_KERNEL)"},
        {SIGABRT, SI_TKILL, "SIGABRT (SI_TKILL)"},
        {SIGBUS, BUS_ADRALN, "SIGBUS (BUS_ADRALN)"},
        {SIGFPE, FPE_INTDIV, "SIGFPE (FPE_INTDIV)"},
        {SIGILL, ILL_ILLOPN, "SIGILL (ILL_ILLOPN)"},
        {SIGTRAP, TRAP_BRKPT, "SIGTRAP (TRAP_BRKPT)"},
        {SIGSYS, 1, "SIGSYS (SYS_SECCOMP)"},
        {SIGABRT, SEGV_MAPERR, "SIGABRT"}, // a code of another signal
        {SIGSEGV, 77, "SIGSEGV"},
        {SIGUSR1, SI_USER, "signal 10"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CrashReport::terminationReason(c.signal, c.code), c.reason) << c.signal << " " << c.code;
}

TEST(CrashReportBody, AnExceptionTypeAndKernelRegionsAreNamedButNoFolderOrProgramText) {
    std::string text = crashText(SIGABRT, -6);
    // Each replaced piece is exactly 10 characters long. One frame becomes two, which makes four
    // frames in all, one in each of the two regions added below.
    text.replace(text.find("frame 1234"), 10, "frame 7ffd00000010\nframe 7ffe00000010");
    // "ended 1797140060" and its line break are 17 characters, so the exception line goes in
    // directly after it, still ahead of the frames.
    text.replace(text.find("ended 1797140060\n") + 17, 0, "exception std::vector<int, std::allocator<int> >\n");
    // The cut line at the end gives way to two whole ones; left as it was, the new regions could
    // not be read.
    text.replace(text.find("7f64170000"), 10,
                 "7ffd00000000-7ffd00001000 r-xp 00000000 00:00 0   [vdso]\n"
                 "7ffe00000000-7ffe00001000 rw-p 00000000 00:00 0   [anon:secret /home/x]\n");
    const auto record = CrashFile::parse(text);
    ASSERT_TRUE(record);
    const json body = CrashReport::body(*record, CrashReport::callStackJson(*record));
    EXPECT_EQ(body["objc_exception"]["name"], "std::vector<int, std::allocator<int> >");
    const json frames = body["call_stack"]["callStacks"][0]["frames"];
    ASSERT_EQ(frames.size(), 4u);
    // The kernel's own region keeps its name, and the offset is 7ffd00000010 less 7ffd00000000.
    EXPECT_EQ(frames[2], (json{{"binaryName", "[vdso]"}, {"offsetIntoBinaryTextSegment", 0x10}}));
    // A program can choose the name of an anonymous region, so that name could hold private text;
    // the frame falls back to its bare address.
    EXPECT_EQ(frames[3], (json{{"address", 0x7ffe00000010}}));
    EXPECT_EQ(body.dump().find("secret"), std::string::npos);
}

} // namespace
} // namespace zorvik
