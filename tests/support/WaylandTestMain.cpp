#include <QApplication>
#include <QByteArray>
#include <QLibraryInfo>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/prctl.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

// Tests that run the application natively on Wayland: a headless weston
// compositor of the test's own (software-drawn, 1600×1000, with its debug
// protocols so weston-screenshooter can grab the screen) in a private
// runtime folder, and one QApplication on Qt's Wayland platform connected
// to it. The compositor's socket is given as a full path in
// WAYLAND_DISPLAY, so the tests may move XDG_RUNTIME_DIR as they like.
// Where weston or Qt's Wayland platform is missing, or the compositor does
// not start, the tests draw offscreen and each skips itself, saying why
// (ZORVIK_TEST_NO_WAYLAND). Text is drawn with the tests' own fonts.
namespace {

constexpr auto compositorCeiling = std::chrono::seconds(30);

// The last line of the file at `path`; empty when there is none.
std::string lastLine(const std::string& path) {
    std::ifstream in(path);
    std::string line, last;
    while (std::getline(in, line))
        if (!line.empty())
            last = line;
    return last;
}

struct Compositor {
    pid_t pid = 0;
    std::filesystem::path runtime;

    // Starts weston; the reason it could not, or empty.
    std::string start() {
        char folder[] = "/tmp/zorvik-weston-XXXXXX";
        if (!::mkdtemp(folder))
            return "no private runtime folder for the compositor";
        runtime = folder;
        const std::filesystem::path socket = runtime / "wayland-test";
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry(*e);
            if (entry.rfind("XDG_RUNTIME_DIR=", 0) != 0 && entry.rfind("WAYLAND_DISPLAY=", 0) != 0 &&
                entry.rfind("DISPLAY=", 0) != 0)
                env.push_back(entry);
        }
        env.push_back("XDG_RUNTIME_DIR=" + runtime.string());
        std::vector<char*> envp;
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string log = (runtime / "weston.log").string();
        std::vector<std::string> args = {"weston",        "--backend=headless-backend.so", "--use-pixman",
                                         "--width=1600",  "--height=1000",                 "--idle-time=0",
                                         "--debug",       "--socket=wayland-test",         "--log=" + log};
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        // The compositor ends with the test, however the test ends.
        pid = ::fork();
        if (pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            ::execvpe("weston", argv.data(), envp.data());
            ::_exit(127);
        }
        if (pid < 0) {
            pid = 0;
            return "the compositor could not be started";
        }
        const auto deadline = std::chrono::steady_clock::now() + compositorCeiling;
        while (std::chrono::steady_clock::now() < deadline) {
            if (std::filesystem::exists(socket))
                return {};
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                pid = 0;
                if (WIFEXITED(status) && WEXITSTATUS(status) == 127)
                    return "weston is not installed";
                return "weston exited at start: " + lastLine(log);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return "weston made no socket within 30 s";
    }

    ~Compositor() {
        // Asked to end, and ended when it has not within 30 s.
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            const auto deadline = std::chrono::steady_clock::now() + compositorCeiling;
            while (::waitpid(pid, nullptr, WNOHANG) != pid) {
                if (std::chrono::steady_clock::now() >= deadline) {
                    std::fprintf(stderr, "weston did not end within 30 s of SIGTERM and was killed\n");
                    ::kill(pid, SIGKILL);
                    ::waitpid(pid, nullptr, 0);
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        if (!runtime.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(runtime, ignored);
        }
    }
};

} // namespace

int main(int argc, char** argv) {
    qputenv("FONTCONFIG_FILE", ZORVIK_SOURCE_DIR "/tests/support/fonts.conf");
    ::testing::InitGoogleTest(&argc, argv);
    Compositor compositor;
    // Listing the tests needs no compositor.
    std::string why = GTEST_FLAG_GET(list_tests) ? "only listing the tests" : compositor.start();
    if (why.empty() && !std::filesystem::exists(QLibraryInfo::path(QLibraryInfo::PluginsPath).toStdString() + "/platforms/libqwayland-generic.so"))
        why = "Qt's Wayland platform (qt6-wayland) is not installed";
    if (why.empty()) {
        qputenv("QT_QPA_PLATFORM", "wayland");
        qputenv("WAYLAND_DISPLAY", QByteArray::fromStdString((compositor.runtime / "wayland-test").string()));
        qputenv("XDG_SESSION_TYPE", "wayland");
        // A headless compositor has no seat, and Qt's Wayland text input
        // reads a seat's when it draws a text cursor: no input method.
        qputenv("QT_IM_MODULE", "none");
        qunsetenv("DISPLAY");
    } else {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("ZORVIK_TEST_NO_WAYLAND", QByteArray::fromStdString(why));
    }
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
