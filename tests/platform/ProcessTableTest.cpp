#include "platform/ProcessTable.h"

#include "ProgramRuns.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <future>
#include <set>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace zorvik;

extern char** environ;

TEST(ProcessTable, ParsesStatLinesWhoseNamesHoldSpacesAndParentheses) {
    struct Case { std::string line; bool ok; int32_t pid, ppid; uint64_t cpu, start; char state; int32_t group, session, foreground; };
    // Fields 7 and 8 (the terminal and its foreground group) lead the tail.
    const std::string tail = " 34817 4711 4194560 100 0 0 0 30 12 0 0 20 0 1 0 5555 1000 50";
    const std::string noTerminal = " 0 -1 4194560 100 0 0 0 30 12 0 0 20 0 1 0 5555 1000 50";
    const std::string ids = " S 7 8 9"; // state, parent, group, terminal session
    const Case cases[] = {
        {"42 (bash)" + ids + tail, true, 42, 7, 42, 5555, 'S', 8, 9, 4711},
        {"43 (my (odd) prog) x)" + ids + tail, true, 43, 7, 42, 5555, 'S', 8, 9, 4711},
        {"44 (a b c) T 1 44 44" + noTerminal, true, 44, 1, 42, 5555, 'T', 44, 44, -1},
        {"45 bash" + ids + tail, false, 0, 0, 0, 0, 0, 0, 0, 0},
        {"x (bash)" + ids + tail, false, 0, 0, 0, 0, 0, 0, 0, 0},
        {"46 (bash) S 7 7", false, 0, 0, 0, 0, 0, 0, 0, 0},
        {"47 (bash) S 7 8 nine" + tail, false, 0, 0, 0, 0, 0, 0, 0, 0},
        {"48 (bash) S 7 eight 9" + tail, false, 0, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        auto info = ProcessTable::parseStat(c.line);
        ASSERT_EQ(info.has_value(), c.ok) << c.line;
        if (!info)
            continue;
        EXPECT_EQ(info->pid, c.pid);
        EXPECT_EQ(info->ppid, c.ppid);
        EXPECT_EQ(info->cpuTicks, c.cpu);
        EXPECT_EQ(info->startTicks, c.start);
        EXPECT_EQ(info->state, c.state);
        EXPECT_EQ(info->group, c.group);
        EXPECT_EQ(info->session, c.session);
        EXPECT_EQ(info->terminalGroup, c.foreground);
        EXPECT_EQ(info->rssKB, 50.0 * double(::sysconf(_SC_PAGESIZE) / 1024)) << "field 24, in pages";
    }
}

TEST(ProcessTable, TreeVisitsEachProcessOnceEvenWhenLinksLoop) {
    std::map<int32_t, std::vector<int32_t>> children{{1, {2, 3}}, {2, {4}}, {4, {2, 5}}, {9, {10}}};
    auto t = ProcessTable::tree({2, 9, 2}, children);
    std::set<int32_t> got(t.begin(), t.end());
    EXPECT_EQ(got, (std::set<int32_t>{2, 4, 5, 9, 10}));
    EXPECT_EQ(t.size(), got.size());
}

TEST(ProcessTable, ReadsThisProcessAndItsNewestChild) {
    auto me = ProcessTable::sample();
    const int32_t self = int32_t(::getpid());
    EXPECT_TRUE(std::any_of(me.begin(), me.end(), [&](const ProcessInfo& p) { return p.pid == self && p.rssKB > 0; }));
    EXPECT_TRUE(ProcessTable::workingDirectory(self).has_value());
    EXPECT_NE(ProcessTable::commandLine(self)->find("test_platform"), std::string::npos);

    pid_t older = 0, newer = 0;
    char* args[] = {const_cast<char*>("sleep"), const_cast<char*>("5"), nullptr};
    ASSERT_EQ(::posix_spawn(&older, "/bin/sleep", nullptr, nullptr, args, environ), 0);
    // Start times are in clock ticks: the newer one is started again until
    // it started a tick later.
    const auto startTicks = [](pid_t pid) {
        for (const ProcessInfo& p : ProcessTable::sample())
            if (p.pid == pid)
                return p.startTicks;
        return std::uint64_t(0);
    };
    const std::uint64_t olderStarted = startTicks(older);
    ASSERT_GT(olderStarted, 0u);
    // A tick is a hundredth of a second; the ceiling is far above what a
    // loaded machine needs.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        ASSERT_EQ(::posix_spawn(&newer, "/bin/sleep", nullptr, nullptr, args, environ), 0);
        if (startTicks(newer) > olderStarted || std::chrono::steady_clock::now() >= deadline)
            break;
        ::kill(newer, SIGKILL);
        ::waitpid(newer, nullptr, 0);
    }
    ASSERT_GT(startTicks(newer), olderStarted);
    EXPECT_EQ(ProcessTable::newestChild(self), newer);
    ::kill(older, SIGKILL);
    ::kill(newer, SIGKILL);
    ::waitpid(older, nullptr, 0);
    ::waitpid(newer, nullptr, 0);
    EXPECT_FALSE(ProcessTable::newestChild(0).has_value());
}

namespace {
// Starts `script` under /bin/sh with its output into `out` (none: inherited).
pid_t startShell(const char* script, int out = -1) {
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    if (out >= 0)
        ::posix_spawn_file_actions_adddup2(&actions, out, 1);
    char sh[] = "sh", dashC[] = "-c";
    char* args[] = {sh, dashC, const_cast<char*>(script), nullptr};
    pid_t pid = 0;
    const int failed = ::posix_spawn(&pid, "/bin/sh", &actions, nullptr, args, environ);
    ::posix_spawn_file_actions_destroy(&actions);
    return failed ? 0 : pid;
}

// Starts `script` under /bin/sh and returns, with its pid, the first line
// it prints: a script prints once what the test waits for has happened.
std::pair<pid_t, std::string> startShellAndReadLine(const char* script) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return {0, {}};
    const pid_t pid = startShell(script, pipeFds[1]);
    ::close(pipeFds[1]);
    std::string line;
    char c = 0;
    while (pid > 0 && ::read(pipeFds[0], &c, 1) == 1 && c != '\n')
        line += c;
    ::close(pipeFds[0]);
    return {pid, line};
}

std::vector<int32_t> pidsOf(const std::vector<ProcessInfo>& processes) {
    std::vector<int32_t> out;
    for (const auto& p : processes)
        out.push_back(p.pid);
    return out;
}
} // namespace

// The trees read from the kernel's children lists hold what a scan of the
// whole table finds below the same roots: a child another thread started,
// grandchildren, and not a process whose parent ended (it is no longer
// below us).
TEST(ProcessTable, TreesReadFromChildrenListsMatchAFullScan) {
    const int32_t self = int32_t(::getpid());
    // A child of a second thread, which stays alive while the trees are read.
    pid_t fromThread = 0;
    std::promise<void> spawned, finished;
    std::thread spawner([&] {
        char sleepName[] = "sleep", time[] = "60";
        char* args[] = {sleepName, time, nullptr};
        ::posix_spawn(&fromThread, "/bin/sleep", nullptr, nullptr, args, environ);
        spawned.set_value();
        finished.get_future().wait();
    });
    spawned.get_future().wait();
    ASSERT_GT(fromThread, 0);
    // A shell with two sleepers, which says so once both are started.
    const pid_t parent = startShellAndReadLine("sleep 60 & sleep 60 & echo started; wait; exit 0").first;
    ASSERT_GT(parent, 0);
    // A shell that leaves a sleeper behind and ends: the sleeper's id comes
    // back through the pipe.
    const auto [leaving, line] = startShellAndReadLine("sleep 60 & echo $!");
    ASSERT_GT(leaving, 0);
    ASSERT_TRUE(test::reapWithin(leaving, "sh -c 'sleep 60 & echo $!'"));
    const int32_t orphan = std::stoi(line);

    const auto scanned = [&] {
        const auto table = ProcessTable::sample();
        auto ids = ProcessTable::tree({self}, ProcessTable::childrenOf(table));
        std::sort(ids.begin(), ids.end());
        return ids;
    };
    // This process, the thread's child, the shell and its two.
    const auto expected = scanned();
    const auto read = ProcessTable::sampleTrees({self});
    auto got = pidsOf(read);
    std::sort(got.begin(), got.end());

    EXPECT_EQ(expected.size(), 5u);
    EXPECT_EQ(got, expected);
    EXPECT_EQ(read.front().pid, self) << "the root first";
    for (size_t i = 1; i < read.size(); ++i) {
        const auto parentAt = std::find(got.begin(), got.end(), read[i].ppid);
        EXPECT_NE(parentAt, got.end()) << read[i].pid << " is below the root";
        const auto before = pidsOf({read.begin(), read.begin() + long(i)});
        EXPECT_NE(std::find(before.begin(), before.end(), read[i].ppid), before.end()) << "parents come first";
        EXPECT_EQ(read[i].startTicks, ProcessTable::process(read[i].pid)->startTicks);
    }
    EXPECT_NE(std::find(got.begin(), got.end(), fromThread), got.end()) << "another thread's child";
    EXPECT_EQ(std::find(got.begin(), got.end(), orphan), got.end()) << "left the tree";
    EXPECT_EQ(pidsOf(ProcessTable::sampleTrees({parent, parent})).size(), 3u) << "a root read once";
    EXPECT_TRUE(ProcessTable::sampleTrees({0}).empty());

    ::kill(orphan, SIGKILL);
    auto everyone = got;
    everyone.insert(everyone.end(), expected.begin(), expected.end());
    for (int32_t pid : everyone)
        if (pid != self)
            ::kill(pid, SIGKILL);
    ::waitpid(parent, nullptr, 0);
    finished.set_value();
    spawner.join();
    ::waitpid(fromThread, nullptr, 0);
    EXPECT_TRUE(ProcessTable::sampleTrees({parent}).empty()) << "a root that has gone";
}

TEST(ProcessTable, ARemovedWorkingDirectoryIsNone) {
    char tmpl[] = "/tmp/zorvik-cwd-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    const pid_t child = ::fork();
    if (child == 0) {
        if (::chdir(dir.c_str()) == 0)
            ::execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(child, 0);
    std::optional<std::string> seen;
    // Until the child is in the folder; the ceiling is far above what a
    // loaded machine needs.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((seen = ProcessTable::workingDirectory(child)) != dir && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(seen, dir);
    ::rmdir(dir.c_str());
    EXPECT_EQ(ProcessTable::workingDirectory(child), std::nullopt);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
}

// The members of a terminal session are found whoever their parent is, and
// a process started with SIGHUP ignored (as nohup starts one) reads so.
TEST(ProcessTable, FindsASessionsMembersAndTheSignalsEachIgnores) {
    // A new session whose leader starts a member and ends: the member's
    // parent is then the init process (or whoever reaps orphans here).
    int ids[2];
    ASSERT_EQ(::pipe(ids), 0);
    const pid_t leader = ::fork();
    ASSERT_GE(leader, 0);
    if (leader == 0) {
        ::setsid();
        ::signal(SIGHUP, SIG_IGN);
        const pid_t member = ::fork();
        if (member == 0) {
            ::close(ids[1]);
            char* args[] = {const_cast<char*>("sleep"), const_cast<char*>("30"), nullptr};
            ::execv("/bin/sleep", args);
            ::_exit(127);
        }
        (void)!::write(ids[1], &member, sizeof member);
        ::_exit(0);
    }
    ::close(ids[1]);
    pid_t member = 0;
    ASSERT_EQ(::read(ids[0], &member, sizeof member), ssize_t(sizeof member));
    ::close(ids[0]);
    ASSERT_EQ(::waitpid(leader, nullptr, 0), leader);
    struct Ends {
        pid_t pid;
        ~Ends() { ::kill(pid, SIGKILL); }
    } ends{member};

    const auto members = ProcessTable::sessionMembers(leader);
    ASSERT_EQ(pidsOf(members), std::vector<int32_t>{member}) << "the leader has ended; its member is left";
    EXPECT_EQ(members[0].session, leader);
    EXPECT_NE(members[0].ppid, leader);
    const auto ignored = ProcessTable::ignoredSignals(member);
    ASSERT_TRUE(ignored.has_value());
    EXPECT_TRUE(*ignored >> (SIGHUP - 1) & 1u) << std::hex << *ignored;
    EXPECT_FALSE(*ignored >> (SIGTERM - 1) & 1u) << std::hex << *ignored;
    const auto mine = ProcessTable::ignoredSignals(::getpid());
    ASSERT_TRUE(mine.has_value());
    EXPECT_FALSE(*mine >> (SIGHUP - 1) & 1u);

    EXPECT_TRUE(ProcessTable::sessionMembers(0).empty());
    EXPECT_FALSE(ProcessTable::ignoredSignals(0).has_value());
}
