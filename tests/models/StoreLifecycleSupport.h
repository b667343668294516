#pragma once

#include "ScriptedStorePorts.h"
#include "EventLoop.h"
#include "ManualScheduler.h"
#include "ProgramRuns.h"
#include "SessionTestSupport.h"
#include "TestFiles.h"
#include "models/SessionStore.h"
#include "models/StoreAssembly.h"
#include "status/Agents.h"
#include "status/integrations/AgentIntegrations.h"
#include "telemetry/Telemetry.h"
#include "terminal/PtyProcess.h"
#include "terminal/SessionTermination.h"
#include "terminal/ShellSweeps.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace zorvik::test {

// A session terminal over a real pseudo-terminal process, the way the
// terminal view runs one: output is collected, the child's exit reaches the
// session, closing ends the processes with the real termination.
class PtySessionTerminal final : public SessionTerminal, public PtyProcessDelegate {
public:
    explicit PtySessionTerminal(ShellSweeps& s) : sweeps(s) {}
    void setEvents(TerminalEvents* e) override { events = e; }
    // The view has settled in its window: the session starts its shell.
    void ready() {
        if (events)
            events->ready();
    }
    void applyLiveSettings(const SessionTerminalSettings&) override {}
    void startProcess(const std::string& executable, const std::vector<std::string>& arguments,
                      const std::vector<std::string>& environment,
                      const std::optional<std::string>& currentDirectory) override {
        PtyForkRequest request;
        request.executable = executable;
        request.arguments = {executable};
        request.arguments.insert(request.arguments.end(), arguments.begin(), arguments.end());
        request.environment = environment;
        request.workingDirectory = currentDirectory;
        request.windowSize = ptyWindowSize();
        PtyForkResult result = forkPty(request);
        if (!result.ok())
            return;
        process.setDelegate(this);
        process.connect(result.master, result.pid);
    }
    void sendAsTyped(std::string_view bytes) override { process.send(bytes); }
    bool isProcessRunning() const override { return process.running(); }
    pid_t shellPid() const override { return process.shellPid(); }
    Clock::time_point lastOutputAt() const override { return outputAt; }
    void terminate() override { SessionTermination::terminate(process, sweeps); }
    std::optional<SessionTermination::HangUpTarget> endForQuit() override { return SessionTermination::endForQuit(process); }
    std::size_t unreadInputBytes() const override { return process.unreadInputBytes(); }
    std::vector<std::optional<std::string>> screenRowTexts() const override { return {}; }
    std::string bufferText() const override { return {}; }

    PtyWindowSize ptyWindowSize() override { return {24, 120, 0, 0}; }
    void ptyDidRead(std::string_view data) override {
        output += data;
        outputAt = Clock::now();
    }
    void ptyDidExit() override {
        if (events)
            events->childExited();
    }

    OutputTurns turns = PtyProcess::makeOutputTurns(); // its own: before the process
    PtyProcess process{turns};
    ShellSweeps& sweeps;
    TerminalEvents* events = nullptr;
    std::string output;
    Clock::time_point outputAt = Clock::now();
};

// A status watcher double: counts the store's calls.
struct FakeStatusFeed final : StatusFeed {
    int* starts;
    int* polls;
    FakeStatusFeed(int* s, int* p) : starts(s), polls(p) {}
    void start() override { ++*starts; }
    void pollTranscripts() override { ++*polls; }
    void stop() override {}
};

// The agents double: the status callbacks kept for the test to call, the
// integrations and the banner's reading the test gives, built-in resume
// commands, reconciles counted.
struct FakeStoreAgents final : Agents {
    StatusFeed::OnChange onStatus;
    StatusFeed::OnClaudeExit onExits;
    int feedStarts = 0, feedPolls = 0, reconciles = 0;
    AgentIntegrations::Lookup lookup;                     // unset: no integrations
    std::function<std::vector<AgentKind>()> needingSetup; // unset: none

    std::unique_ptr<StatusFeed> watchStatus(StatusFeed::OnChange change, StatusFeed::OnClaudeExit exits) override {
        onStatus = std::move(change);
        onExits = std::move(exits);
        return std::make_unique<FakeStatusFeed>(&feedStarts, &feedPolls);
    }
    std::optional<std::string> resumeCommand(AgentKind kind, const std::string& id) const override {
        return ResumeCommands::forConversation(kind, id);
    }
    const AgentIntegration* integration(AgentKind kind) const override { return lookup ? lookup(kind) : nullptr; }
    std::vector<AgentKind> agentsNeedingSetup() const override {
        return needingSetup ? needingSetup() : std::vector<AgentKind>{};
    }
    void reconcileInBackground() override { ++reconciles; }
};

// The store's time in the tests below: the fixture's clock (the real one
// until a test sets it), with the later runs (toasts clearing, the tick,
// the probes and their time limits) held until the test moves `timers` on.
struct FixtureScheduler final : Scheduler {
    const std::optional<WallTime>& clock;
    ManualScheduler& timers;
    FixtureScheduler(const std::optional<WallTime>& c, ManualScheduler& t) : clock(c), timers(t) {}
    WallTime now() const override { return clock.value_or(std::chrono::system_clock::now()); }
    Ticket post(std::function<void()> fn) override { return timers.post(std::move(fn)); }
    Ticket after(std::chrono::milliseconds delay, std::function<void()> fn) override {
        return timers.after(delay, std::move(fn));
    }
    Ticket every(std::chrono::milliseconds interval, std::function<void()> fn) override {
        return timers.every(interval, std::move(fn));
    }

protected:
    Ticket runOffMain(std::function<void()> work, std::function<void()> done) override {
        return timers.offMain(std::move(work), std::move(done));
    }
};

// The application's store over doubles of every neighbour: answers to
// alerts are scripted, alerts, events and notifications recorded, the clock
// and the foreground probe set by the test.
struct LifecycleFixture : SessionFixture {
    std::vector<StoreAlert> alerts;
    std::vector<int> badges; // every badge count set
    std::vector<int> answers; // consumed in order; empty: the first button
    std::vector<TelemetryEvent> events;
    std::vector<SessionNotification> posted;
    std::vector<std::string> withdrawn;
    std::vector<std::string> clipboard;
    std::shared_ptr<FakeStoreAgents> storeAgents = std::make_shared<FakeStoreAgents>();
    // The status the fake feed hands the store, as the watcher would.
    void onStatus(const std::map<std::string, StatusSnapshot>& map) { storeAgents->onStatus(map); }
    void onExits(const std::vector<ClaudeExit>& exits) { storeAgents->onExits(exits); }
    HandoffRole role = HandoffRole::none;
    bool receivingHandoff = false;
    bool appActive = true;
    std::optional<WallTime> clock; // none: the real clock
    // What the store asked to run later; a test moves it on.
    ManualScheduler timers;
    std::function<std::optional<std::string>(pid_t)> probe = [](pid_t) { return std::nullopt; };
    bool realShells = false;
    // The closed real shells' sweeps, on the event loop's timers.
    ShellSweeps sweeps;
    std::vector<PtySessionTerminal*> ptys;
    std::vector<FakeSessionTerminal*> fakes;
    std::unique_ptr<StoreAssembly> parts;
    SessionStore* store = nullptr; // the parts'

    StoreServices services() {
        StoreServices s;
        s.makeTerminal = [this](const SessionTerminalOptions& options) -> std::unique_ptr<SessionTerminal> {
            if (realShells) {
                auto t = std::make_unique<PtySessionTerminal>(sweeps);
                ptys.push_back(t.get());
                return t;
            }
            auto t = std::make_unique<FakeSessionTerminal>(options);
            fakes.push_back(t.get());
            return t;
        };
        scriptedWindow(s).onAsk = [this](const StoreAlert& alert) {
            alerts.push_back(alert);
            if (answers.empty())
                return 0;
            int a = answers.front();
            answers.erase(answers.begin());
            return a;
        };
        scriptedWindow(s).onApplicationActive = [this] { return appActive; };
        scriptedWindow(s).onSetLightAppearance = [](bool) {};
        scriptedWindow(s).onCopyToClipboard = [this](const std::string& t) { clipboard.push_back(t); };
        s.agents = storeAgents;
        s.foregroundCommand = [this](pid_t pid) { return probe(pid); };
        scriptedNotifications(s).onPost = [this](const SessionNotification& n) { posted.push_back(n); };
        scriptedNotifications(s).onWithdraw = [this](const std::string& identifier) {
            withdrawn.push_back(identifier);
        };
        scriptedNotifications(s).onBadge = [this](int n) { badges.push_back(n); };
        s.handoffRole = [this] { return role; };
        s.receivingHandoff = receivingHandoff;
        s.scheduler = std::make_shared<FixtureScheduler>(clock, timers);
        return s;
    }

    SessionStore& build() {
        assemble(services());
        store->setEventRecorder([this](const TelemetryEvent& e) { events.push_back(e); });
        return *store;
    }

    // The store and its parts over these neighbours, in place of any
    // made before.
    SessionStore& assemble(StoreServices neighbours) {
        parts = std::make_unique<StoreAssembly>(*config, std::move(neighbours));
        store = &parts->store();
        return *store;
    }

    // The store and its parts gone.
    void dismantle() {
        parts.reset();
        store = nullptr;
    }

    // The file, once what the store saved so far is on it.
    std::filesystem::path statePath() const {
        parts->stateFile().waitForWrites();
        return parts->stateFile().path();
    }

    // The file's identity: an atomic replace gives a new inode each write.
    ino_t stateInode() const {
        struct stat st {};
        if (::stat(statePath().c_str(), &st) != 0)
            return 0;
        return st.st_ino;
    }

    static std::string read(const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    static void write(const std::filesystem::path& p, const std::string& text) {
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
    }

    std::filesystem::path defaultStatePath() const {
        if (store)
            parts->stateFile().waitForWrites();
        return AppVariants::configDir(AppVariants::current()) / "state.json";
    }

    std::vector<std::string> eventTags(const std::string& name) const {
        std::vector<std::string> out;
        for (const auto& e : events)
            if (e.name() == name)
                out.emplace_back(e.tag().value_or(""));
        return out;
    }

    FakeSessionTerminal& fake(const Session& s) {
        return static_cast<FakeSessionTerminal&>(const_cast<Session&>(s).terminal());
    }
};

// What `ps` says of a process: its state letters, empty when it is gone.
inline std::string psState(pid_t pid) {
    std::string out = runShell("ps -o stat= -p " + std::to_string(pid) + " 2>/dev/null").output;
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    return out;
}

// Gone, or a zombie nobody has reaped yet (it runs nothing any more).
inline bool processGone(pid_t pid) {
    const std::string state = psState(pid);
    return state.empty() || state.front() == 'Z';
}

// The process ids of the shell's children.
inline std::vector<pid_t> childrenOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    std::vector<pid_t> out;
    long child;
    while (in >> child)
        out.push_back(static_cast<pid_t>(child));
    return out;
}

// Each shell's children with their state and command line, for a failure
// message: "shell 12: 13 S [sleep 300]; shell 14: (none)".
inline std::string describeChildren(const std::vector<pid_t>& shells) {
    std::string out;
    for (pid_t shell : shells) {
        out += (out.empty() ? "shell " : "; shell ") + std::to_string(shell) + ":";
        const auto children = childrenOf(shell);
        if (children.empty())
            out += " (none)";
        for (pid_t child : children) {
            std::string line = readFile("/proc/" + std::to_string(child) + "/cmdline");
            std::replace(line.begin(), line.end(), '\0', ' ');
            out += " " + std::to_string(child) + " " + psState(child) + " [" + line + "]";
        }
    }
    return out;
}

} // namespace zorvik::test
