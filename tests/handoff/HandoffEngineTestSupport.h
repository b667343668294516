#pragma once

// The pieces the engine tests share: a pane over a real pseudo-terminal
// that records what the engines ask of it, a peer at the other end of the
// socket that records what arrives, and a count of open pseudo-terminal
// masters.
#include "../snapshot/SnapshotTestSupport.h"

#include "EventLoop.h"
#include "HandoffTestSupport.h"
#include "terminal/MovableTerminal.h"
#include "terminal/PtyFork.h"
#include "terminal/PtyProcess.h"
#include "handoff/HandoffConnection.h"

#include <QCoreApplication>
#include <QObject>

#include <csignal>
#include <functional>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace zorvik::test {

// Open pseudo-terminal masters of this process.
inline int openMasterCount() {
    int count = 0;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (const dirent* entry = ::readdir(dir)) {
            char target[256] = {};
            const std::string path = std::string("/proc/self/fd/") + entry->d_name;
            if (::readlink(path.c_str(), target, sizeof target - 1) > 0 && std::string(target) == "/dev/ptmx")
                ++count;
        }
        ::closedir(dir);
    }
    return count;
}

// A shell command on a pseudo-terminal of its own: the master, the pid.
struct PtyChild {
    int master = -1;
    pid_t pid = 0;
    explicit PtyChild(const std::string& script = "exec sleep 600") {
        PtyForkRequest request;
        request.executable = "/bin/sh";
        request.arguments = {"/bin/sh", "-c", script};
        request.environment = {"PATH=/usr/bin:/bin"};
        request.windowSize = {24, 80, 0, 0};
        PtyForkResult result = forkPty(request);
        EXPECT_TRUE(result.ok()) << result.errorMessage();
        master = result.master;
        pid = result.pid;
    }
    ~PtyChild() {
        if (master >= 0)
            ::close(master);
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    PtyChild(const PtyChild&) = delete;
    PtyChild& operator=(const PtyChild&) = delete;
};

// A pane over a real pseudo-terminal process; records each request.
class FakePane final : public QObject, public MovableTerminal, public PtyProcessDelegate {
public:
    explicit FakePane(std::string name = {}) : name(std::move(name)) { proc.setDelegate(this); }
    // What its captured screen shows, when not "screen of <name>".
    std::string screen;
    ~FakePane() override {
        if (ownChild > 0) {
            ::kill(ownChild, SIGKILL);
            ::waitpid(ownChild, nullptr, 0);
        }
    }
    // Connects the process to a new child running `script`; the process owns it.
    pid_t run(const std::string& script = "exec sleep 600") {
        PtyChild child(script);
        proc.connect(std::exchange(child.master, -1), child.pid);
        ownChild = std::exchange(child.pid, 0);
        return ownChild;
    }

    PtyProcess& process() override { return proc; }
    QObject* lifetimeObject() override { return this; }
    ScreenSnapshot takeSnapshot(std::int64_t scrollback, std::optional<std::string> title) override {
        calls.push_back("capture");
        captured.push_back({scrollback, title});
        if (onCapture)
            onCapture();
        snapshot_test::TestTerminal terminal(20, 4);
        terminal.feed(screen.empty() ? "screen of " + name : screen);
        return captureScreen(terminal.terminal, scrollback, std::move(title), terminal.exchange());
    }
    void holdOutput() override {
        calls.push_back("hold");
        if (!held)
            held.emplace();
    }
    void restoreSnapshot(const ScreenSnapshot& snapshot) override {
        calls.push_back("replay");
        replayedTitle = snapshot.title;
        if (onReplay)
            onReplay();
    }
    void releaseHeldOutput() override {
        calls.push_back("release");
        if (held)
            shown += *std::exchange(held, std::nullopt);
    }
    void showAnsweredOutput(std::string_view bytes) override {
        calls.push_back("answered");
        shown.append(bytes);
    }
    void nudgeRedraw() override { calls.push_back("nudge"); }
    void showNote(const std::string& text) override { notes.push_back(text); }
    // Like a hidden view when `canWait`, otherwise like the default.
    void restoreWhenNeeded(std::function<void()> rebuild) override {
        if (!canWait) {
            rebuild();
            return;
        }
        calls.push_back("later");
        waitingRebuild = std::move(rebuild);
    }
    void restoreNow() override {
        if (auto rebuild = std::exchange(waitingRebuild, nullptr))
            rebuild();
    }
    void screenComesLater() override { calls.push_back("screen later"); }

    PtyWindowSize ptyWindowSize() override { return {24, 80, 0, 0}; }
    void ptyDidRead(std::string_view data) override {
        if (held)
            held->append(data);
        else
            shown.append(data);
    }
    void ptyDidExit() override {}

    std::string name;
    pid_t ownChild = 0; // started by run(): ended with the pane
    OutputTurns turns = PtyProcess::makeOutputTurns(); // its own: before the process
    PtyProcess proc{turns};
    std::vector<std::string> calls;
    std::vector<std::pair<std::int64_t, std::optional<std::string>>> captured;
    std::optional<std::string> replayedTitle;
    std::vector<std::string> notes; // the application's own lines, in order
    std::optional<std::string> held;
    std::string shown;
    std::function<void()> onCapture;
    std::function<void()> onReplay;
    bool canWait = false;
    std::function<void()> waitingRebuild;
};

// The far end of the socket: what arrives, in order, with its descriptors
// (closed with the peer).
struct Peer {
    struct Got {
        HandoffMessage message;
        std::vector<int> descriptors;
    };
    std::shared_ptr<HandoffConnection> connection;
    std::vector<Got> got;
    bool closed = false;

    explicit Peer(int socket) : connection(HandoffConnection::make(socket)) {
        connection->onMessage = [this](HandoffMessage m, std::vector<int> fds) {
            got.push_back({std::move(m), std::move(fds)});
        };
        connection->onClose = [this](std::optional<std::string>) { closed = true; };
        connection->start();
    }
    ~Peer() {
        connection->shutdown();
        for (const Got& g : got)
            for (int fd : g.descriptors)
                ::close(fd);
    }
    void send(const HandoffMessage& m, std::vector<int> fds = {}) { connection->send(m, std::move(fds)); }

    template <class T>
    std::vector<const Got*> all() const {
        std::vector<const Got*> out;
        for (const Got& g : got)
            if (std::holds_alternative<T>(g.message))
                out.push_back(&g);
        return out;
    }
    template <class T>
    int count() const {
        return int(all<T>().size());
    }
    template <class T>
    const T& nth(std::size_t n) const {
        return std::get<T>(all<T>().at(n)->message);
    }
    template <class T>
    bool waitFor(int n = 1) {
        return spinUntil([&] {
            // Called from inside a posted call (a pane's capture hook), the
            // event loop does not deliver the reader's later posts by itself.
            QCoreApplication::sendPostedEvents();
            return count<T>() >= n;
        });
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const Got& g : got)
            out.emplace_back(HandoffMessageJson::name(g.message));
        return out;
    }
};

} // namespace zorvik::test
