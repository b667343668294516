// Start-up and idle cost of the whole application under a display (Xvfb).
//
//   bench_startup [runs]        median time from exec to the first drawn
//                               prompt of the first session (goal < 200 ms
//                               on an idle machine), the CPU time spent by
//                               then (main thread and whole process: what
//                               a loaded machine does not stretch), how
//                               often the shell started with another grid
//                               than the one shown or was resized before its
//                               prompt drew, and the
//                               part the crash capture's install takes
//                               (goal < 1 ms)
//   bench_startup --idle [n] [s]  CPU use of the application with n idle
//                               sessions (10) over s seconds (60) after
//                               they settle (goal < 0.3 %), for a user
//                               who has been through the first-run sheets
//                               (their welcome title blinks for as long
//                               as it is shown)
//   bench_startup --idle-first-run [n] [s]  the same with the first-run
//                               sheets open, as on the very first launch
//
// Run it as `xvfb-run -a dbus-run-session build/bench/bench_startup`.
// Every run starts this binary afresh as a child in an empty temporary
// HOME, so nothing is restored and the shell starts as for a new user. The
// child starts the application as a launch does, agent detection and the
// integrations' refresh included.
#include "app/ZorvikTerminalApp.h"
#include "catalog/AppVariant.h"
#include "models/Session.h"
#include "models/SessionStore.h"
#include "models/SessionLifecycle.h"
#include "models/StoreAssembly.h"
#include "platform/FontConfigWarmUp.h"
#include "terminal/SessionTerminalHost.h"
#include "terminal/SessionTerminalView.h"
#include "telemetry/CrashCapture.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

double monotonicMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
}

double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// What installing the crash capture took, as main installs it: wall time
// and the main thread's CPU time (the part a busy machine does not add).
double gInstallMs = 0;
double gInstallCpuMs = 0;

// Reports the moment the first session's terminal has painted output,
// and whether its shell started with the grid shown then (1, else 0) and
// how many size changes reached the shell by then.
class PromptWatch : public QObject {
public:
    PromptWatch(zorvik::Session& s, zorvik::SessionTerminalHost* terminal)
        : session_(s), terminal_(terminal), born_(s.terminal().lastOutputAt()) {}
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Paint && !done_ && session_.terminal().lastOutputAt() > born_) {
            done_ = true;
            // After this paint has run.
            QTimer::singleShot(0, [terminal = terminal_] {
                const auto& started = terminal->startedWithSize();
                const zorvik::PtyWindowSize shown = terminal->view().ptyWindowSize();
                const bool same = started && started->rows == shown.rows && started->columns == shown.columns;
                std::printf("%.3f %.4f %.4f %.3f %.3f %d %d\n", monotonicMs(), gInstallMs, gInstallCpuMs,
                            threadCpuMs(), cpuSeconds() * 1e3, same ? 1 : 0, terminal->sizeChangesSent());
                std::fflush(stdout);
                QCoreApplication::exit(0);
            });
        }
        return QObject::eventFilter(o, e);
    }

private:
    zorvik::Session& session_;
    zorvik::SessionTerminalHost* terminal_;
    zorvik::Session::Clock::time_point born_;
    bool done_ = false;
};

// Settings of a user who has seen the first-run sheets.
void markFirstRunSeen() {
    const auto dir = zorvik::AppVariants::configDir(zorvik::AppVariants::current());
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "config.json")
        << R"({"onboardingSeen":true,"rowLayoutIntroSeen":true,"claudeHooksPromptSeen":true})";
}

int child(int argc, char** argv, bool idle, int sessions, int seconds) {
    const double before = monotonicMs(), beforeCpu = threadCpuMs();
    zorvik::CrashCapture::install(zorvik::AppVariants::configDir(zorvik::AppVariants::current()) / "crashes");
    gInstallMs = monotonicMs() - before;
    gInstallCpuMs = threadCpuMs() - beforeCpu;
    zorvik::FontConfigWarmUp::start();
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    zorvik::ZorvikTerminalApp zorvik;
    zorvik.activate();
    auto& store = zorvik.store();
    auto& parts = zorvik.storeParts();
    if (store.sessions().empty()) {
        std::fprintf(stderr, "no session was started\n");
        return 2;
    }
    if (!idle) {
        zorvik::Session& first = *store.sessions().front();
        auto* terminal = dynamic_cast<zorvik::SessionTerminalHost*>(&first.terminal());
        if (!terminal) {
            std::fprintf(stderr, "the session has no terminal view\n");
            return 2;
        }
        PromptWatch watch(first, terminal);
        terminal->view().installEventFilter(&watch);
        QTimer::singleShot(10000, [] { QCoreApplication::exit(3); });
        return app.exec();
    }
    while (static_cast<int>(store.sessions().size()) < sessions)
        parts.lifecycle().spawn();
    // Let the shells start and settle, then measure a quiet stretch.
    double startCpu = 0;
    QTimer::singleShot(3000, [&] { startCpu = cpuSeconds(); });
    QTimer::singleShot(3000 + seconds * 1000, [&] {
        std::printf("%.3f\n", (cpuSeconds() - startCpu) / seconds * 100.0);
        std::fflush(stdout);
        QCoreApplication::exit(0);
    });
    return app.exec();
}

// Runs this binary with `args` in a fresh HOME; returns its first output
// line as a number (and the numbers after it into `more`) and the moment
// it was started.
bool runChild(const char* self, const std::vector<std::string>& args, double& startedAt, double& value,
              std::vector<double>* more = nullptr) {
    char home[] = "/tmp/zorvik-bench-XXXXXX";
    if (!mkdtemp(home))
        return false;
    int out[2];
    if (pipe(out) != 0)
        return false;
    startedAt = monotonicMs();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        setenv("HOME", home, 1);
        for (const char* var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"})
            unsetenv(var);
        std::vector<char*> argv{const_cast<char*>(self)};
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(self, argv.data());
        _exit(127);
    }
    close(out[1]);
    std::string text;
    char buf[256];
    ssize_t n;
    // One line is the answer; a helper the child started (a bus daemon) may
    // keep the pipe open after it exits.
    while (text.find('\n') == std::string::npos && (n = read(out[0], buf, sizeof buf)) > 0)
        text.append(buf, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    std::string cleanup = std::string("rm -rf '") + home + "'";
    [[maybe_unused]] int rc = std::system(cleanup.c_str());
    if (text.empty() || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return false;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    for (char* next = end; more; end = next) {
        const double v = std::strtod(end, &next);
        if (next == end)
            break;
        more->push_back(v);
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM")) {
        std::fprintf(stderr, "bench_startup needs a display: run it with `xvfb-run -a`.\n");
        return 1;
    }
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "--child")
        return child(argc, argv, false, 1, 0);
    if (mode == "--idle-child" || mode == "--idle-first-run-child") {
        if (mode == "--idle-child")
            markFirstRunSeen();
        return child(argc, argv, true, argc > 2 ? std::atoi(argv[2]) : 10, argc > 3 ? std::max(1, std::atoi(argv[3])) : 60);
    }

    if (mode == "--idle" || mode == "--idle-first-run") {
        const bool firstRun = mode == "--idle-first-run";
        const int sessions = argc > 2 ? std::atoi(argv[2]) : 10;
        const int seconds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 60;
        double startedAt = 0, percent = 0;
        if (!runChild(argv[0], {mode + "-child", std::to_string(sessions), std::to_string(seconds)}, startedAt,
                      percent)) {
            std::fprintf(stderr, "the idle run failed\n");
            return 1;
        }
        std::printf("idle CPU with %d sessions over %d s%s: %.2f %% (goal < 0.3 %%)\n", sessions, seconds,
                    firstRun ? ", first-run sheets open" : "", percent);
        return percent < 0.3 ? 0 : 1;
    }

    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    std::vector<double> times, installs, installCpu, mainCpu, processCpu;
    int otherStartSize = 0, resized = 0;
    for (int i = 0; i < runs; ++i) {
        double startedAt = 0, drawnAt = 0;
        std::vector<double> capture;
        if (!runChild(argv[0], {"--child"}, startedAt, drawnAt, &capture) || capture.size() != 6) {
            std::fprintf(stderr, "run %d failed\n", i + 1);
            return 1;
        }
        times.push_back(drawnAt - startedAt);
        installs.push_back(capture[0]);
        installCpu.push_back(capture[1]);
        mainCpu.push_back(capture[2]);
        processCpu.push_back(capture[3]);
        otherStartSize += capture[4] == 1 ? 0 : 1;
        resized += capture[5] > 0 ? 1 : 0;
        std::printf("run %d: %.1f ms, CPU %.1f ms main thread, %.1f ms process (crash capture %.3f ms, %.3f ms CPU)\n",
                    i + 1, times.back(), capture[2], capture[3], capture[0], capture[1]);
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const double startup = median(times), install = median(installs);
    std::printf("start-up to a drawn prompt: median %.1f ms over %d runs (goal < 200 ms)\n", startup, runs);
    std::printf("CPU time by then: median %.1f ms main thread, %.1f ms whole process\n", median(mainCpu),
                median(processCpu));
    std::printf("of which installing the crash capture: median %.3f ms, %.3f ms CPU (goal < 1 ms)\n", install,
                median(installCpu));
    std::printf("shell started with another grid than shown: %d of %d runs; resized before its prompt drew: %d of %d\n",
                otherStartSize, runs, resized, runs);
    return startup < 200 && install < 1 ? 0 : 1;
}
