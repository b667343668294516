#include "terminal/SessionTermination.h"

#include "terminal/ShellSweeps.h"
#include "platform/ProcessTable.h"

#include "Eventually.h"
#include "ManualScheduler.h"
#include "PtyTestHarness.h"
#include "SignalWatch.h"
#include "TempHome.h"

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <sstream>
#include <termios.h>

// What lives on after a session ends is what lives on after a terminal
// window closes. Each case runs bash, as the user's login shell, three
// times side by side with the same jobs: on a bare pseudo-terminal whose
// master is then closed (a plain terminal, the reference), in a session
// that is closed, and in a session ended at quit.

namespace zorvik::test {
namespace {

namespace Termination = zorvik::SessionTermination;


// A job as typed at the prompt; `F` stands for the file it writes its
// process id to.
struct JobKind {
    const char* name;
    const char* typed;
    bool livesOn; // after a plain terminal closes
};

const JobKind backgroundJobs[] = {
    {"background (&)", "sleep 731 & echo $! > F", false},
    {"disowned (& disown)", "sleep 732 & disown $!; echo $! > F", true},
    {"nohup", "nohup sleep 733 > /dev/null 2>&1 & echo $! > F", true},
    {"setsid", "setsid -f sh -c 'echo $$ > F; exec sleep 734'", true},
    {"stopped", "sh -c 'echo $$ > F; kill -STOP $$; exec sleep 735' &", false},
    {"handles SIGHUP in the background", "sh -c 'trap : HUP; echo $$ > F; while :; do sleep 1; done' &", true},
    {"its parent ended ((job &))", "(sleep 736 & echo $! > F)", true},
};
const JobKind foregroundJob{"foreground", "sh -c 'echo $$ > F; exec sleep 737'", false};

// The state of the shell when its terminal goes.
enum class ShellState { atItsPrompt, runningAForegroundProgram, stopped };

// bash -l on a pseudo-terminal of its own, in a home whose startup file
// gives it a prompt, with the jobs typed in. Whatever still runs at the end
// is killed, so no test leaves a process behind.
class BashWithJobKinds {
public:
    BashWithJobKinds(const std::filesystem::path& home, const std::string& name) : dir_(home / name) {
        std::filesystem::create_directories(dir_);
        PtyForkRequest request;
        request.executable = "/bin/bash";
        request.arguments = {"/bin/bash", "-l"};
        request.environment = {"HOME=" + home.string(), "PATH=/usr/bin:/bin", "TERM=xterm-256color",
                               "LANG=C.UTF-8", "SHELL=/bin/bash"};
        request.workingDirectory = home.string();
        request.windowSize = {24, 80};
        const PtyForkResult child = forkPty(request);
        EXPECT_TRUE(child.ok()) << child.errorMessage();
        master_ = child.master;
        shell_ = child.pid;
    }
    ~BashWithJobKinds() {
        for (const auto& [name, pid] : jobs_)
            if (processAlive(pid))
                kill(pid, SIGKILL);
        if (shell_ > 0 && processState(shell_) != 0) {
            kill(shell_, SIGKILL);
            waitForExit(shell_);
        }
        if (master_ >= 0)
            close(master_);
    }
    BashWithJobKinds(const BashWithJobKinds&) = delete;
    BashWithJobKinds& operator=(const BashWithJobKinds&) = delete;

    pid_t shell() const { return shell_; }
    int master() const { return master_; }
    // The master passes to whoever closes it.
    int takeMaster() { return std::exchange(master_, -1); }

    void type(const JobKind& job) {
        std::string line = job.typed;
        line.replace(line.find('F'), 1, "'" + (dir_ / fileName(job)).string() + "'");
        line += '\n';
        ASSERT_EQ(write(master_, line.data(), line.size()), ssize_t(line.size()));
    }
    // Waits until every job typed has written its process id.
    bool started(const std::vector<JobKind>& jobs) {
        const bool written = eventually([&] {
            for (const JobKind& job : jobs) {
                const std::string text = readFile((dir_ / fileName(job)).string());
                if (text.empty() || text.back() != '\n')
                    return false;
            }
            return true;
        });
        for (const JobKind& job : jobs)
            if (const std::string text = readFile((dir_ / fileName(job)).string()); !text.empty())
                jobs_[job.name] = std::stoi(text);
        return written;
    }
    pid_t job(const std::string& name) const { return jobs_.count(name) ? jobs_.at(name) : 0; }

    // Waits until no job is about to end: each has ended, runs with no
    // deadly signal pending, or is stopped. Then which of them live on: a
    // stopped one with a deadly signal pending ends as soon as it is woken,
    // and counts as ended.
    std::map<std::string, bool> settledFates() const {
        std::map<std::string, bool> fates;
        EXPECT_TRUE(eventually([&] {
            fates.clear();
            for (const auto& [name, pid] : jobs_) {
                const bool doomed = killPending(pid);
                if (processAlive(pid) && doomed && processState(pid) != 'T')
                    return false;
                fates[name] = processAlive(pid) && !doomed;
            }
            return true;
        }));
        return fates;
    }

private:
    static std::string fileName(const JobKind& job) {
        std::string name;
        for (char c : std::string(job.name))
            name += std::isalnum(static_cast<unsigned char>(c)) ? c : '-';
        return name;
    }
    // A signal is on its way to end the process: pending, neither blocked,
    // ignored nor caught, and one whose default is to end it (one such is
    // turned into SIGKILL as it is sent). A stopped process takes none
    // until it is woken (SIGCONT wakes it at once).
    static bool killPending(pid_t pid) {
        std::istringstream status(readFile("/proc/" + std::to_string(pid) + "/status"));
        std::map<std::string, std::uint64_t> masks;
        for (std::string line; std::getline(status, line);) {
            const auto colon = line.find(':');
            if (colon == std::string::npos)
                continue;
            const std::string key = line.substr(0, colon);
            if (key == "SigPnd" || key == "ShdPnd" || key == "SigBlk" || key == "SigIgn" || key == "SigCgt")
                masks[key] = std::stoull(line.substr(colon + 1), nullptr, 16);
        }
        auto bit = [](int sig) { return 1ull << (sig - 1); };
        std::uint64_t harmless = bit(SIGCHLD) | bit(SIGCONT) | bit(SIGURG) | bit(SIGWINCH) | bit(SIGSTOP) |
                                 bit(SIGTSTP) | bit(SIGTTIN) | bit(SIGTTOU);
        const std::uint64_t pending = masks["SigPnd"] | masks["ShdPnd"];
        const std::uint64_t deadly = pending & ~masks["SigBlk"] & ~masks["SigIgn"] & ~masks["SigCgt"] & ~harmless;
        return deadly != 0 || (pending & bit(SIGKILL)) != 0;
    }

    std::filesystem::path dir_;
    int master_ = -1;
    pid_t shell_ = 0;
    std::map<std::string, pid_t> jobs_;
};

// The three ways the terminal goes. Each returns once nothing more is
// sent: the shell has ended and is reaped, and the sweep is done.
enum class Way { plainTerminalCloses, sessionCloses, quit };

const char* nameOf(Way way) {
    switch (way) {
    case Way::plainTerminalCloses:
        return "a plain terminal closes";
    case Way::sessionCloses:
        return "the session is closed";
    case Way::quit:
        return "the application quits";
    }
    return "";
}

// The shell has answered its hang-up: it has ended, or it took the signal
// and waits (as bash may, woken from a stop, until its terminal goes).
bool answered(pid_t shell) {
    const char state = processState(shell);
    if (state == 'Z' || state == 0)
        return true;
    const std::optional<std::uint64_t> pending = ProcessTable::pendingSignals(shell);
    return state == 'S' && pending && !(*pending >> (SIGHUP - 1) & 1u);
}

void end(Way way, BashWithJobKinds& bash, PtyProcess& process) {
    const pid_t shell = bash.shell();
    switch (way) {
    case Way::plainTerminalCloses:
        close(bash.takeMaster());
        EXPECT_GE(waitForExit(shell), 0) << "bash outlived its terminal";
        return;
    case Way::sessionCloses: {
        auto clock = std::make_shared<ManualScheduler>();
        ShellSweeps sweeps(clock);
        Termination::terminate(process, sweeps);
        // The pause is long enough for the shell to answer.
        EXPECT_TRUE(eventually([&] { return answered(shell); })) << "bash did not take its hang-up";
        clock->advance(Termination::finishDelay);
        EXPECT_EQ(sweeps.waiting(), 0u);
        break;
    }
    case Way::quit: {
        std::vector<std::chrono::milliseconds> pauses;
        Termination::terminateAll({&process}, [&](std::chrono::milliseconds pause) {
            pauses.push_back(pause);
            EXPECT_TRUE(eventually([&] { return answered(shell); })) << "bash did not take its hang-up";
        });
        EXPECT_EQ(pauses, std::vector<std::chrono::milliseconds>{Termination::quitPause});
        break;
    }
    }
    EXPECT_EQ(processState(shell), 0) << "the shell was not reaped";
}

TEST(JobsOutlivingTheTerminal, WhatLivesOnAfterASessionEndsIsWhatLivesOnAfterAPlainTerminalCloses) {
    SignalWatch appSignals;
    TempHome home;
    std::ofstream(home.path() / ".bash_profile") << "PS1='ready> '\n";
    const Way ways[] = {Way::plainTerminalCloses, Way::sessionCloses, Way::quit};
    const struct {
        ShellState state;
        const char* name;
    } states[] = {
        {ShellState::atItsPrompt, "at its prompt"},
        {ShellState::runningAForegroundProgram, "running a program in the foreground"},
        {ShellState::stopped, "stopped"},
    };
    OutputTurns turns = PtyProcess::makeOutputTurns();
    for (const auto& [state, stateName] : states) {
        SCOPED_TRACE(std::string("bash ") + stateName);
        std::vector<JobKind> jobs(std::begin(backgroundJobs), std::end(backgroundJobs));
        if (state == ShellState::runningAForegroundProgram)
            jobs.push_back(foregroundJob);

        // The same jobs in three shells side by side.
        std::map<Way, std::unique_ptr<BashWithJobKinds>> bashes;
        for (Way way : ways) {
            auto& bash = bashes[way] = std::make_unique<BashWithJobKinds>(
                home.path(), std::to_string(int(state)) + "-" + std::to_string(int(way)));
            ASSERT_GT(bash->shell(), 0);
            for (const JobKind& job : jobs)
                bash->type(job);
        }
        for (Way way : ways) {
            BashWithJobKinds& bash = *bashes[way];
            ASSERT_TRUE(bash.started(jobs)) << nameOf(way);
            EXPECT_TRUE(eventually([&] { return processState(bash.job("stopped")) == 'T'; })) << nameOf(way);
            // The terminal's foreground: the program, or the shell back at
            // its prompt once the last job typed has gone to the background
            // or ended (a subshell is a foreground job while it runs).
            const pid_t foreground =
                state == ShellState::runningAForegroundProgram ? bash.job(foregroundJob.name) : bash.shell();
            EXPECT_TRUE(eventually([&] { return tcgetpgrp(bash.master()) == foreground; })) << nameOf(way);
            if (state == ShellState::stopped) {
                ASSERT_EQ(kill(bash.shell(), SIGSTOP), 0);
                EXPECT_TRUE(eventually([&] { return processState(bash.shell()) == 'T'; })) << nameOf(way);
            }
        }

        std::map<Way, std::map<std::string, bool>> fates;
        for (Way way : ways) {
            SCOPED_TRACE(nameOf(way));
            BashWithJobKinds& bash = *bashes[way];
            // The session's terminal: the master and the shell, as the
            // session's view connects them.
            PtyProcess process(turns);
            RecordingDelegate view;
            process.setDelegate(&view);
            if (way != Way::plainTerminalCloses)
                process.connect(bash.takeMaster(), bash.shell());
            end(way, bash, process);
            fates[way] = bash.settledFates();
            process.setDelegate(nullptr);
        }
        for (const JobKind& job : jobs) {
            SCOPED_TRACE(job.name);
            EXPECT_EQ(fates[Way::plainTerminalCloses][job.name], job.livesOn)
                << "in a plain terminal it " << (job.livesOn ? "ended" : "lived on");
            for (Way way : {Way::sessionCloses, Way::quit})
                EXPECT_EQ(fates[way][job.name], fates[Way::plainTerminalCloses][job.name])
                    << "when " << nameOf(way) << " it " << (fates[way][job.name] ? "lived on" : "ended")
                    << ", unlike in a plain terminal";
        }
    }
    EXPECT_EQ(appSignals.hangUps(), 0);
    EXPECT_EQ(appSignals.terms(), 0);
}

} // namespace
} // namespace zorvik::test
