#include "terminal/SessionTermination.h"

#include "terminal/ShellSweeps.h"
#include "platform/ProcessTable.h"

#include "ManualScheduler.h"
#include "PtyTestHarness.h"
#include "SignalWatch.h"

#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <thread>

using namespace zorvik;
using namespace zorvik::test;
using Clock = std::chrono::steady_clock;
namespace Termination = zorvik::SessionTermination;

namespace {


void sleepFor(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// A process not ours to reap (reparented) is gone once it is a zombie or absent.
bool deadWithin(pid_t pid, int ms) {
    auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (processAlive(pid)) {
        if (Clock::now() >= deadline)
            return false;
        sleepFor(10);
    }
    return true;
}

TEST(SessionTermination, ShellIgnoringSigtermAndSighupIsKilledAfterTwoSecondsAndReaped) {
    OutputTurns turns = PtyProcess::makeOutputTurns();
    SignalWatch watch;
    auto clock = std::make_shared<ManualScheduler>();
    ShellSweeps sweeps(clock);
    PtyProcess process(turns);
    RecordingDelegate view;
    process.setDelegate(&view);
    pid_t pid = startChild(process, {ptyTestChild(), "ignore"});
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(spinUntil([&] { return view.output.find("ready") != std::string::npos; }));

    Termination::terminate(process, sweeps);
    EXPECT_FALSE(process.running());
    EXPECT_EQ(sweeps.waiting(), 1u);
    clock->advance(Termination::finishDelay - std::chrono::milliseconds(1));
    EXPECT_TRUE(processAlive(pid)) << "killed before the pause was over";
    clock->advance(std::chrono::milliseconds(1));
    EXPECT_EQ(sweeps.waiting(), 0u);
    EXPECT_EQ(processState(pid), 0) << "the sweep kills and reaps; state " << processState(pid);
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);

    test::drainMainQueue(); // the exit, had it been watched, is readable now
    EXPECT_EQ(view.exits, 0) << "a terminated process reports no exit";
    EXPECT_EQ(watch.hangUps(), 0);
    EXPECT_EQ(watch.terms(), 0);
}

// A sweep outlives its session's process object. One not yet due when the
// sweeps end (the application quits) is not dropped: it is carried out
// then, once its hang-up is a quit pause old, waiting only what is left of
// that pause.
TEST(SessionTermination, ASweepOutlivesItsSessionAndNoneIsDroppedWhenTheSweepsEnd) {
    OutputTurns turns = PtyProcess::makeOutputTurns();
    SignalWatch watch;
    auto clock = std::make_shared<ManualScheduler>();
    std::vector<std::chrono::milliseconds> pauses;
    pid_t swept = 0, late = 0;
    {
        ShellSweeps sweeps(clock, [&](std::chrono::milliseconds pause) {
            pauses.push_back(pause);
            EXPECT_TRUE(processAlive(late)) << "swept before the pause";
        });
        {
            PtyProcess first(turns), second(turns);
            RecordingDelegate view1, view2;
            first.setDelegate(&view1);
            second.setDelegate(&view2);
            swept = startChild(first, {ptyTestChild(), "ignore"});
            late = startChild(second, {ptyTestChild(), "ignore"});
            ASSERT_TRUE(spinUntil([&] {
                return view1.output.find("ready") != std::string::npos && view2.output.find("ready") != std::string::npos;
            }));
            Termination::terminate(first, sweeps, std::chrono::milliseconds(10));
            Termination::terminate(second, sweeps);
            first.setDelegate(nullptr);
            second.setDelegate(nullptr);
        }
        clock->advance(std::chrono::milliseconds(10));
        EXPECT_EQ(processState(swept), 0) << "the sweep outlives the process object";
        EXPECT_EQ(sweeps.waiting(), 1u);
        // The quit comes 200 ms after the second hang-up.
        clock->advance(std::chrono::milliseconds(190));
    }
    const std::vector<std::chrono::milliseconds> leftOfThePause{Termination::quitPause - std::chrono::milliseconds(200)};
    EXPECT_EQ(pauses, leftOfThePause);
    EXPECT_EQ(clock->pending(), 0u);
    EXPECT_EQ(processState(late), 0) << "the sweep still due was dropped; state " << processState(late);
    if (processAlive(late)) {
        kill(late, SIGKILL);
        waitForExit(late);
    }
    EXPECT_EQ(watch.hangUps(), 0);
    EXPECT_EQ(watch.terms(), 0);
}

// Sessions closed at quit's door: a sweep whose hang-up is a quit pause
// old is carried out at once, and nothing waits when none is left.
TEST(SessionTermination, SweepsLeftAtQuitWaitNoLongerThanTheQuitPause) {
    OutputTurns turns = PtyProcess::makeOutputTurns();
    SignalWatch watch;
    auto clock = std::make_shared<ManualScheduler>();
    std::vector<std::chrono::milliseconds> pauses;
    ShellSweeps sweeps(clock, [&](std::chrono::milliseconds pause) { pauses.push_back(pause); });
    sweeps.finishWaiting();
    EXPECT_TRUE(pauses.empty()) << "nothing to sweep, nothing to wait for";

    PtyProcess process(turns);
    RecordingDelegate view;
    process.setDelegate(&view);
    const pid_t shell = startChild(process, {ptyTestChild(), "ignore"});
    ASSERT_TRUE(spinUntil([&] { return view.output.find("ready") != std::string::npos; }));
    Termination::terminate(process, sweeps);
    clock->advance(Termination::quitPause);
    EXPECT_TRUE(processAlive(shell));
    sweeps.finishWaiting();
    EXPECT_TRUE(pauses.empty()) << "its hang-up was a quit pause old already";
    EXPECT_EQ(processState(shell), 0) << "not swept at quit; state " << processState(shell);
    EXPECT_EQ(sweeps.waiting(), 0u);
    EXPECT_EQ(clock->pending(), 0u) << "its timed run is still there";
    EXPECT_EQ(watch.hangUps(), 0);
    EXPECT_EQ(watch.terms(), 0);
}

TEST(SessionTermination, ForegroundJobIsHungUpAndKilledBySweepIfItSurvives) {
    OutputTurns turns = PtyProcess::makeOutputTurns();
    SignalWatch watch;
    std::string hupFile = tempPath("job-hup");
    std::filesystem::remove(hupFile);
    PtyProcess process(turns);
    RecordingDelegate view;
    process.setDelegate(&view);
    pid_t shell = startChild(process, {ptyTestChild(), "job", hupFile});
    ASSERT_GT(shell, 0);
    ASSERT_TRUE(spinUntil([&] { return view.output.find("\n") != std::string::npos; }));
    pid_t job = std::stoi(view.output.substr(view.output.find("job=") + 4));
    ASSERT_TRUE(spinUntil([&] { return tcgetpgrp(process.childfd()) == job; }));

    // The master stays open, so no hang-up by the terminal driver can be
    // mistaken for ours.
    pid_t foreground = Termination::foregroundGroup(process.childfd());
    EXPECT_EQ(foreground, job);
    std::optional<Termination::HangUpTarget> target = Termination::hangUp(shell, foreground);
    ASSERT_TRUE(target.has_value());
    EXPECT_EQ(target->groups, (std::vector<pid_t>{job, shell}));
    auto deadline = Clock::now() + std::chrono::seconds(60);
    while (readFile(hupFile).empty() && Clock::now() < deadline)
        sleepFor(10);
    // (The shell's death as session leader may hang the job up once more.)
    EXPECT_EQ(readFile(hupFile).substr(0, 4), "HUP\n") << "the foreground job was hung up at once";
    EXPECT_TRUE(processAlive(job));

    Termination::finish(*target);
    EXPECT_TRUE(deadWithin(job, 60000)) << "the job survived the sweep";
    EXPECT_EQ(processState(shell), 0) << "the shell (ended by SIGHUP) was not reaped";
    // The exit watch finds the shell already reaped and forgets its id.
    EXPECT_TRUE(spinUntil([&] { return view.exits == 1; }));
    EXPECT_EQ(process.shellPid(), 0);
    std::filesystem::remove(hupFile);
    EXPECT_EQ(watch.hangUps(), 0);
    EXPECT_EQ(watch.terms(), 0);
}

TEST(SessionTermination, HangUpAimsOnlyAtTheShellsOwnTerminalSession) {
    OutputTurns turns = PtyProcess::makeOutputTurns();
    SignalWatch watch;
    PtyProcess shellProcess(turns), otherProcess(turns);
    RecordingDelegate shellView, otherView;
    shellProcess.setDelegate(&shellView);
    otherProcess.setDelegate(&otherView);
    pid_t shell = startChild(shellProcess, {ptyTestChild(), "ignore"});
    pid_t other = startShell(otherProcess, "printf ready; sleep 30"); // another terminal session
    ASSERT_GT(shell, 0);
    ASSERT_GT(other, 0);
    ASSERT_TRUE(spinUntil([&] { return shellView.output.find("ready") != std::string::npos && otherView.output == "ready"; }));

    struct Case {
        const char* name;
        pid_t foreground;
    };
    for (Case c : {Case{"unknown foreground", -1}, Case{"the application's own group", getpgrp()},
                   Case{"a group of another terminal session", other}, Case{"the shell's group", shell}}) {
        std::optional<Termination::HangUpTarget> target = Termination::hangUp(shell, c.foreground);
        ASSERT_TRUE(target.has_value()) << c.name;
        EXPECT_EQ(target->shellPid, shell) << c.name;
        EXPECT_EQ(target->session, shell) << c.name;
        EXPECT_EQ(target->groups, std::vector<pid_t>{shell}) << c.name;
    }
    sleepFor(100);
    EXPECT_TRUE(processAlive(other)) << "another session's group was hung up";
    EXPECT_TRUE(processAlive(shell)) << "the shell ignores SIGHUP";
    EXPECT_EQ(watch.hangUps(), 0);

    // Nothing to hang up: no process, or one already gone.
    EXPECT_FALSE(Termination::hangUp(0, -1).has_value());
    EXPECT_FALSE(Termination::hangUp(-1, -1).has_value());
    Termination::finish(*Termination::hangUp(shell, -1));
    EXPECT_EQ(processState(shell), 0) << "finish kills and reaps";
    EXPECT_FALSE(Termination::hangUp(shell, -1).has_value());

    // A target whose session no longer matches is left alone.
    Termination::HangUpTarget stale{other, other + 100000, {other}};
    Termination::finish(stale);
    sleepFor(50);
    EXPECT_TRUE(processAlive(other));
    otherProcess.terminate();
    EXPECT_GE(waitForExit(other), 0);
    shellProcess.terminate();
}

// An interactive bash on a real terminal with a job of each kind, each of
// which writes its own process id to a file of the job's name:
//   plain     a background job (a group of its own)
//   orphan    a job whose parent ended: the init process's child now, in
//             no shell's job table, still in the terminal session
//   catcher   catches SIGHUP and carries on
//   stopped   stopped (as by Ctrl+Z)
//   nohup     ignores SIGHUP: asked to outlive its terminal
//   setsid    left the terminal session
// Whatever is still running at the end is killed, so no test leaves a
// process behind.
struct BashWithJobs {
    OutputTurns turns = PtyProcess::makeOutputTurns();
    PtyProcess process{turns};
    RecordingDelegate view;
    QTemporaryDir dir;
    pid_t shell = 0;
    std::map<std::string, pid_t> jobs;

    static constexpr const char* names[] = {"plain", "orphan", "catcher", "stopped", "nohup", "setsid"};

    BashWithJobs() {
        process.setDelegate(&view);
        shell = startChild(process, {"/bin/bash", "--norc", "--noprofile", "-i"});
        const std::string d = dir.path().toStdString() + "/";
        const std::string loop = "while :; do sleep 0.2; done";
        process.send("sleep 721 & echo $! > " + d + "plain\n");
        process.send("(sleep 722 & echo $! > " + d + "orphan)\n");
        process.send("sh -c 'trap : HUP; echo $$ > " + d + "catcher; " + loop + "' &\n");
        process.send("sh -c 'echo $$ > " + d + "stopped; kill -STOP $$; exec sleep 723' &\n");
        process.send("nohup sh -c 'echo $$ > " + d + "nohup; exec sleep 724' > /dev/null 2>&1 &\n");
        process.send("setsid -f sh -c 'echo $$ > " + d + "setsid; exec sleep 725'\n");
        const bool written = spinUntil([&] {
            for (const char* name : names) {
                const std::string text = readFile(d + name);
                if (text.empty() || text.back() != '\n')
                    return false;
            }
            return true;
        });
        EXPECT_TRUE(written) << view.output;
        for (const char* name : names)
            if (const std::string text = readFile(d + name); !text.empty())
                jobs[name] = std::stoi(text);
        EXPECT_TRUE(spinUntil([&] { return processState(jobs["stopped"]) == 'T'; }));
    }
    ~BashWithJobs() {
        for (const auto& [name, pid] : jobs)
            if (processAlive(pid))
                kill(pid, SIGKILL);
        if (processState(shell) != 0) {
            kill(shell, SIGKILL);
            waitForExit(shell);
        }
    }
    // The jobs still running, by name.
    std::vector<std::string> running() const {
        std::vector<std::string> out;
        for (const char* name : names)
            if (const auto it = jobs.find(name); it != jobs.end() && processAlive(it->second))
                out.push_back(name);
        return out;
    }
    // Waits until only `left` still run (the killed ones are the init
    // process's to reap, in its own time).
    bool runningOnly(const std::vector<std::string>& left) const {
        return spinUntil([&] { return running() == left; }, 60000);
    }
};

// A shell that has not ended by the end of the pause (here it ignores the
// hang-up; on a busy machine it may not be scheduled in time) passed no
// hang-up on to its jobs. Closing a session and quitting both end every
// job still in its terminal session all the same, after the pause,
// without the shell: what left the terminal session, and what ignores
// SIGHUP, stays.
TEST(SessionTermination, EveryJobOfAShellThatDidNotEndIsSweptButThoseMeantToStay) {
    SignalWatch watch;
    const struct {
        const char* way;
        // Ends the session; `duringThePause` runs after the hang-up, before
        // the sweep.
        std::function<void(PtyProcess&, const std::function<void()>& duringThePause)> end;
    } ways[] = {
        {"closing the session",
         [](PtyProcess& process, const std::function<void()>& duringThePause) {
             auto clock = std::make_shared<ManualScheduler>();
             ShellSweeps sweeps(clock);
             Termination::terminate(process, sweeps);
             duringThePause();
             clock->advance(Termination::finishDelay);
             EXPECT_EQ(sweeps.waiting(), 0u);
         }},
        {"quitting",
         [](PtyProcess& process, const std::function<void()>& duringThePause) {
             Termination::terminateAll({&process}, [&](std::chrono::milliseconds) { duringThePause(); });
         }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.way);
        BashWithJobs bash;
        ASSERT_EQ(bash.jobs.size(), std::size(BashWithJobs::names));
        // Ignored from now on, so the jobs already started do not inherit it.
        bash.process.send("trap '' HUP\n");
        ASSERT_TRUE(spinUntil([&] {
            const std::optional<std::uint64_t> ignored = ProcessTable::ignoredSignals(bash.shell);
            return ignored && (*ignored >> (SIGHUP - 1) & 1u);
        }));
        // The terminal stays open elsewhere, so the shell does not read the
        // end of its input and leave either.
        const int held = dup(bash.process.childfd());
        ASSERT_GE(held, 0);

        way.end(bash.process, [&] {
            EXPECT_TRUE(bash.runningOnly({"plain", "orphan", "catcher", "stopped", "nohup", "setsid"}))
                << "nothing but the shell was hung up; still running: " << testing::PrintToString(bash.running());
            EXPECT_TRUE(processAlive(bash.shell)) << "the shell ended";
        });
        EXPECT_TRUE(bash.runningOnly({"nohup", "setsid"})) << testing::PrintToString(bash.running());
        EXPECT_EQ(processState(bash.shell), 0) << "the shell was not reaped";
        close(held);
    }
    EXPECT_EQ(watch.hangUps(), 0);
    EXPECT_EQ(watch.terms(), 0);
}

TEST(SessionTermination, NeverStartedSessionGetsNoSignals) {
    OutputTurns turns = PtyProcess::makeOutputTurns();
    SignalWatch watch;
    auto clock = std::make_shared<ManualScheduler>();
    ShellSweeps sweeps(clock);
    PtyProcess process(turns);
    Termination::terminate(process, sweeps, std::chrono::milliseconds(0));
    EXPECT_EQ(sweeps.waiting(), 0u) << "nothing was hung up, so nothing is swept";
    clock->advance(std::chrono::milliseconds(0));
    EXPECT_EQ(watch.hangUps(), 0);
    EXPECT_EQ(watch.terms(), 0);
}

TEST(SessionTermination, QuitEndsEverySessionAfterAShortPause) {
    OutputTurns turns = PtyProcess::makeOutputTurns();
    SignalWatch watch;
    PtyProcess first(turns), second(turns), idle(turns);
    RecordingDelegate view1, view2;
    first.setDelegate(&view1);
    second.setDelegate(&view2);
    pid_t a = startChild(first, {ptyTestChild(), "ignore"});
    pid_t b = startChild(second, {ptyTestChild(), "ignore"});
    ASSERT_TRUE(spinUntil([&] {
        return view1.output.find("ready") != std::string::npos && view2.output.find("ready") != std::string::npos;
    }));
    // The pause is recorded, not slept: what counts is that there is one for
    // all sessions together, and that nothing is killed before it.
    std::vector<std::chrono::milliseconds> pauses;
    bool bothAliveDuringThePause = false;
    Termination::terminateAll({&first, &second, &idle}, [&](std::chrono::milliseconds pause) {
        pauses.push_back(pause);
        bothAliveDuringThePause = processAlive(a) && processAlive(b);
    });
    EXPECT_EQ(pauses, std::vector<std::chrono::milliseconds>{Termination::quitPause});
    EXPECT_TRUE(bothAliveDuringThePause) << "a session was killed before the pause";
    EXPECT_EQ(processState(a), 0) << "nothing is left when terminateAll returns";
    EXPECT_EQ(processState(b), 0);
    EXPECT_EQ(watch.hangUps(), 0);
    EXPECT_EQ(watch.terms(), 0);

    // With nothing running there is nothing to wait for.
    pauses.clear();
    Termination::terminateAll({&first, &second, &idle}, [&](std::chrono::milliseconds pause) { pauses.push_back(pause); });
    EXPECT_TRUE(pauses.empty());
}

} // namespace
