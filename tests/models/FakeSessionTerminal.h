#pragma once

#include "terminal/SessionTerminal.h"
#include "terminal/TerminalEvents.h"
#include "terminal/PtyFork.h"

#include <csignal>
#include <functional>
#include <map>
#include <memory>
#include <sys/wait.h>
#include <unistd.h>

namespace zorvik::test {

// A terminal double that records what its session asks of it. With
// `forkForReal` set, startProcess runs the child on a real pseudo-terminal
// so tests can talk to the shell through `master`.
class FakeSessionTerminal final : public SessionTerminal {
public:
    explicit FakeSessionTerminal(SessionTerminalOptions options) : options(options) {}
    ~FakeSessionTerminal() override {
        if (master >= 0)
            ::close(master);
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }

    void setEvents(TerminalEvents* e) override { events = e; }
    // The view has settled in its window, as the real one reports.
    void ready() {
        if (events)
            events->ready();
    }
    void focusInWindow() override { ++focusRequests; }
    void clearScrollback() override { ++scrollbackClears; }
    void applyLiveSettings(const SessionTerminalSettings& s) override {
        settings = s;
        ++settingsApplied;
    }
    void startProcess(const std::string& executable, const std::vector<std::string>& arguments,
                      const std::vector<std::string>& environment,
                      const std::optional<std::string>& currentDirectory) override {
        ++starts;
        this->executable = executable;
        this->arguments = arguments;
        this->environment = environment;
        this->cwd = currentDirectory;
        if (!forkForReal)
            return;
        PtyForkRequest request;
        request.executable = executable;
        request.arguments = {executable};
        request.arguments.insert(request.arguments.end(), arguments.begin(), arguments.end());
        request.environment = environment;
        request.workingDirectory = currentDirectory;
        request.windowSize = {24, 200, 0, 0};
        PtyForkResult result = forkPty(request);
        if (result.ok()) {
            master = result.master;
            pid = result.pid;
        }
    }
    // Typed bytes pass the input observer, as in the real view, and are
    // echoed unless `echoes` is off: the output time moves.
    void sendAsTyped(std::string_view bytes) override {
        if (events)
            events->sendToChild(bytes, nullptr);
        if (echoes)
            outputAt = Clock::now();
        typed += bytes;
        writes.emplace_back(bytes);
        writtenAt.push_back(Clock::now());
        if (master >= 0)
            (void)!::write(master, bytes.data(), bytes.size());
        if (onTyped)
            onTyped(bytes);
    }
    // A key press as the view passes it on: its encoding and the key.
    void pressKey(std::string_view bytes, const vt::KeyEvent& key) {
        if (events)
            events->sendToChild(bytes, &key);
        typed += bytes;
    }
    InputState inputState() const override { return input; }
    // Promised input is run, in order, when `handOverInput` takes the
    // input away.
    Scheduler::Ticket promiseInput(std::function<void()> sendNow) override {
        const int number = nextPromise++;
        (*promised)[number] = std::move(sendNow);
        return Scheduler::Ticket([weak = std::weak_ptr(promised), number] {
            if (auto all = weak.lock())
                all->erase(number);
        });
    }
    // As a live update hands the input to the new version.
    void handOverInput() {
        while (!promised->empty()) {
            auto first = promised->begin();
            auto sendNow = std::move(first->second);
            promised->erase(first);
            sendNow();
        }
        input = InputState::movedAway;
    }
    bool isProcessRunning() const override { return pid > 0; }
    pid_t shellPid() const override { return pid > 0 ? pid : 0; }
    Clock::time_point lastOutputAt() const override { return outputAt; }
    void terminate() override {
        ++terminations;
        if (onTerminate)
            onTerminate();
    }
    std::vector<std::optional<std::string>> screenRowTexts() const override { return rows; }
    // The scroll-back lines, then the screen rows.
    std::string bufferText() const override {
        std::string out;
        for (const auto& line : scrollback)
            out += line + "\n";
        for (const auto& row : rows)
            out += row.value_or("") + "\n";
        return out;
    }

    SessionTerminalOptions options;
    TerminalEvents* events = nullptr;
    int focusRequests = 0;
    int scrollbackClears = 0;
    SessionTerminalSettings settings;
    int settingsApplied = 0;
    int starts = 0;
    int terminations = 0;
    // Told of each termination; the double itself may be gone soon after.
    std::function<void()> onTerminate;
    std::string executable;
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
    std::optional<std::string> cwd;
    std::string typed;
    // Each slice sent as typed, one entry per write.
    std::vector<std::string> writes;
    std::vector<Clock::time_point> writtenAt; // when each of `writes` was made
    std::function<void(std::string_view)> onTyped; // told of each write, after it
    std::vector<std::optional<std::string>> rows;
    std::vector<std::string> scrollback;
    Clock::time_point outputAt = Clock::now();
    bool echoes = true;
    InputState input = InputState::taken;
    std::shared_ptr<std::map<int, std::function<void()>>> promised =
        std::make_shared<std::map<int, std::function<void()>>>();
    int nextPromise = 0;

    bool forkForReal = false;
    int master = -1;
    pid_t pid = -1;
};

// A factory that keeps a pointer to the terminal it made.
struct FakeTerminalFactory {
    FakeSessionTerminal* last = nullptr;
    bool forkForReal = false;

    SessionTerminalFactory make() {
        return [this](const SessionTerminalOptions& options) {
            auto t = std::make_unique<FakeSessionTerminal>(options);
            t->forkForReal = forkForReal;
            last = t.get();
            return t;
        };
    }
};

} // namespace zorvik::test
