// A live update as a user of the test build meets it: Zorvik 1.4.0 packaged
// and signed into a temporary folder, two sessions counting, and the test
// hand-over to a signed 1.5.0 of the same build. The sessions must survive
// in the new process with no number lost; each of the four injected faults
// must bring every session back to the old process instead. Everything is
// observed from outside, through the control socket, the files and the
// loopback telemetry service.
#include "ClientArea.h"
#include "LiveUpdateRig.h"
#include "EventLoop.h"
#include "LoopbackHttpServer.h"
#include "ManagedDisplay.h"
#include "ProgramRuns.h"
#include "RunningApp.h"
#include "TempHome.h"
#include "platform/FolderLock.h"

#include <nlohmann/json.hpp>

#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <csignal>
#include <poll.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <sys/socket.h>
#include <sys/un.h>
#include "TestFiles.h"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using zorvik::test::runToEnd;
using zorvik::test::LoopbackHttpServer;
using zorvik::test::RunningApp;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

using zorvik::test::configFolder;
const std::string counter = "echo pid=$$; i=0; while :; do echo $i; i=$((i+1)); sleep 0.02; done";

using zorvik::test::eventually;
using zorvik::test::processRuns;
using zorvik::test::readFile;



// Processes other than `except` running the program at `executable`.
std::vector<pid_t> processesOf(const fs::path& executable, pid_t except) {
    std::vector<pid_t> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const pid_t pid = std::stoi(name);
        const std::string cmdline = readFile(entry.path() / "cmdline");
        if (pid != except && cmdline.c_str() == executable.string() && processRuns(pid))
            found.push_back(pid);
    }
    return found;
}

// One control request as a script makes it: refused, or accepted by
// process `pid` and answered with `reply` (discarded when no whole line
// came back before `limit`).
struct Exchange {
    bool connected = false;
    Clock::time_point connectedAt;
    pid_t pid = 0;
    json reply = json::value_t::discarded;
};
Exchange exchange(const fs::path& socket, const json& body, std::chrono::seconds limit) {
    Exchange result;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket.c_str());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return result;
    }
    result.connected = true;
    result.connectedAt = Clock::now();
    ucred peer{};
    socklen_t length = sizeof peer;
    ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length);
    result.pid = peer.pid;
    timeval tv{time_t(limit.count()), 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    const std::string line = body.dump() + "\n";
    (void)!::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
    std::string text;
    char c;
    while (::read(fd, &c, 1) == 1 && c != '\n')
        text += c;
    ::close(fd);
    result.reply = json::parse(text, nullptr, false);
    return result;
}

// One control request, with the process id of whoever answered.
struct Answer {
    pid_t pid = 0;
    json reply;
};
std::optional<Answer> ask(const fs::path& socket, const json& body) {
    Exchange e = exchange(socket, body, 25s);
    if (!e.connected || e.reply.is_discarded() || !e.reply.value("ok", false))
        return std::nullopt;
    return Answer{e.pid, std::move(e.reply)};
}

// The ids of every session the answering process lists, in display order.
std::vector<std::string> sessionIDs(const fs::path& socket) {
    std::vector<std::string> ids;
    if (const auto answer = ask(socket, {{"command", "list_sessions"}}))
        for (const json& s : answer->reply["result"].value("sessions", json::array()))
            ids.push_back(s.value("id", ""));
    return ids;
}

// Whether `text`, a session's screen one row a line, shows `line`. A line
// wider than the terminal goes on in the row below, broken wherever the
// width falls, and a row's trailing spaces are not read: neither row ends
// nor spaces are compared, so the terminal's width (the window's, which
// follows the screen the test runs on) decides nothing.
bool shows(const std::string& text, const std::string& line) {
    auto letters = [](const std::string& s) {
        std::string out;
        std::copy_if(s.begin(), s.end(), std::back_inserter(out), [](unsigned char c) { return !std::isspace(c); });
        return out;
    };
    return letters(text).find(letters(line)) != std::string::npos;
}

// The numbers a counting session shows, in screen order.
std::vector<long> numbersIn(const std::string& text) {
    static const std::regex number(R"(^\d+$)");
    std::vector<long> out;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line))
        if (std::regex_match(line, number))
            out.push_back(std::stol(line));
    return out;
}

// Follows one counting session across processes: every reading must be an
// unbroken run of numbers, and every reading must start at or before the
// number after the previous reading's last one, so together they cover
// everything the shell printed.
struct CountWatch {
    std::string id;
    pid_t shell = 0;
    std::optional<long> last;
    std::set<pid_t> readBy;
    std::vector<std::string> problems;

    void read(const fs::path& socket) {
        const auto answer = ask(socket, {{"command", "read_session"}, {"args", {{"id", id}, {"lines", 500}}}});
        if (!answer)
            return;
        const std::string text = answer->reply["result"].value("text", "");
        const std::vector<long> numbers = numbersIn(text);
        if (numbers.empty())
            return;
        for (std::size_t i = 1; i < numbers.size(); ++i)
            if (numbers[i] != numbers[i - 1] + 1)
                problems.push_back("after " + std::to_string(numbers[i - 1]) + " came " + std::to_string(numbers[i]));
        if (last && numbers.front() > *last + 1)
            problems.push_back("nothing seen between " + std::to_string(*last) + " and " +
                               std::to_string(numbers.front()));
        // A fresh reading from another process must still show what the
        // last one showed: the lines from before are on its screen.
        if (last && !readBy.count(answer->pid) && numbers.front() > *last)
            problems.push_back("the screen of process " + std::to_string(answer->pid) + " starts after " +
                               std::to_string(*last));
        readBy.insert(answer->pid);
        last = std::max(last.value_or(0), numbers.back());
    }
};

// The installed and the published version, and sessions that count.
struct LiveUpdate : zorvik::test::LiveUpdateRig {
    // Two counting sessions of `running`, each followed by a watch.
    std::vector<CountWatch> startCounting(RunningApp& running) const {
        std::vector<CountWatch> watches;
        for (int i = 0; i < 2; ++i) {
            const auto opened = running.request(
                {{"command", "new_session"}, {"args", {{"cwd", home.path().string()}, {"command", counter}}}});
            EXPECT_TRUE(opened && RunningApp::ok(*opened)) << (opened ? opened->dump() : "no answer");
            if (!opened || !RunningApp::ok(*opened))
                return {};
            CountWatch watch;
            watch.id = (*opened)["result"]["id"];
            const auto shown = running.until(
                {{"command", "read_session"}, {"args", {{"id", watch.id}, {"lines", 500}}}},
                [](const json& r) {
                    return RunningApp::ok(r) && numbersIn(r["result"].value("text", "")).size() > 5;
                },
                120s);
            static const std::regex pidLine(R"(pid=(\d+))");
            std::smatch m;
            const std::string text = shown ? (*shown)["result"].value("text", "") : "";
            EXPECT_TRUE(std::regex_search(text, m, pidLine)) << text;
            if (!m.empty())
                watch.shell = std::stoi(m[1]);
            watches.push_back(watch);
        }
        return watches;
    }
};

// The whole screen of `display` (the test's own when empty) to a PNG in the
// build's screenshots folder.
void screenshot(const std::string& name, const std::string& display = {}) {
    if (display.empty() && !std::getenv("DISPLAY"))
        return;
    const fs::path dir = fs::path(ZORVIK_BINARY_DIR) / "screenshots";
    fs::create_directories(dir);
    const std::string file = (dir / name).string();
    const auto grabbed = display.empty()
                             ? runToEnd(ZORVIK_SCREEN_GRAB, {ZORVIK_SCREEN_GRAB, file})
                             : runToEnd("/usr/bin/env", {"env", "DISPLAY=" + display, "QT_QPA_PLATFORM=xcb",
                                                                    ZORVIK_SCREEN_GRAB, file});
    EXPECT_EQ(grabbed.status, 0) << grabbed.output;
}

// The whole screen of the test's display as `screenshot` leaves it; a null
// picture without a display.
QImage grab(const std::string& name) {
    if (!std::getenv("DISPLAY"))
        return {};
    screenshot(name);
    return QImage(QString::fromStdString((fs::path(ZORVIK_BINARY_DIR) / "screenshots" / name).string()));
}

// How many pixels two pictures of the same screen differ in.
long changedPixels(const QImage& a, const QImage& b) {
    if (a.size() != b.size())
        return long(a.width()) * a.height();
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    long n = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int column = 0; column < x.width(); ++column)
            n += p[column] != q[column];
    }
    return n;
}

// The view of a counting session shows what its program goes on printing:
// shown in the window, pictures taken each after forty more lines were
// printed all differ. A blank view, or one that no longer paints, gives the
// same picture twice, whatever its engine holds.
void expectViewFollows(const fs::path& socket, CountWatch& w, const std::string& name) {
    if (!std::getenv("DISPLAY"))
        return;
    ASSERT_TRUE(ask(socket, {{"command", "focus_session"}, {"args", {{"id", w.id}}}})) << w.id;
    std::vector<QImage> pictures;
    for (int i = 0; i < 3; ++i) {
        w.read(socket);
        ASSERT_TRUE(w.last) << w.id;
        const long from = *w.last;
        ASSERT_TRUE(eventually(
            [&] {
                w.read(socket);
                return *w.last >= from + 40;
            },
            60s))
            << w.id << " stopped at " << *w.last;
        pictures.push_back(grab(name + "-" + std::to_string(i) + ".png"));
        ASSERT_FALSE(pictures.back().isNull());
    }
    // Forty lines move every row of digits on the screen: thousands of
    // pixels; a cursor's blink alone is a few hundred at most.
    for (int i = 1; i < 3; ++i)
        EXPECT_GT(changedPixels(pictures[i - 1], pictures[i]), 2000)
            << w.id << ": the view did not follow its program between " << name << "-" << i - 1 << " and -" << i;
}

TEST(LiveUpdateEndToEnd, SessionsSurviveTheHandOverOrComeBackAfterEveryFault) {
    LiveUpdate at;
    ASSERT_EQ(at.installedVersion(), "1.4.0");
    const fs::path socket = at.home.path() / ".config" / configFolder / "control.sock";
    const fs::path program = at.installed / "Contents/bin/zorvik";

    // What the old screens show of the trial afterwards: the screens the
    // new version gave back, or, when it could not (it ended, or its main
    // thread hangs), a line saying the trial's output is lost in each
    // session it read; nothing without a trial.
    enum class Trial { givenBack, lost, none };
    struct Fault {
        const char* name;
        const char* reason;
        Trial trial;
    };
    for (const Fault& fault :
         {Fault{"crash", "crashed", Trial::lost}, Fault{"freezeMain", "mainThreadHung", Trial::lost},
          Fault{"stopReading", "terminalStalled", Trial::givenBack}, Fault{"noReady", "neverConfirmed", Trial::none}}) {
        SCOPED_TRACE(fault.name);
        RunningApp running(at.home.path(), at.options());
        ASSERT_TRUE(running.started());
        ASSERT_FALSE(running.firstSession().empty()) << "no answer on the control socket";
        std::vector<CountWatch> watches = at.startCounting(running);
        ASSERT_EQ(watches.size(), 2u);
        const std::size_t rollbacksBefore = at.postsTo("/t/rollback", fault.reason);
        const std::vector<std::string> listed = sessionIDs(socket);
        const auto started = running.request(
            {{"command", "test_handoff"}, {"args", {{"target", at.target.string()}, {"fault", fault.name}}}});
        ASSERT_TRUE(started && RunningApp::ok(*started)) << (started ? started->dump() : "no answer");
        EXPECT_EQ((*started)["result"]["pid"], running.pid());

        // Until the rollback is told: read the counters, from whichever
        // process answers.
        const bool rolledBack = eventually(
            [&] {
                const auto status = ask(socket, {{"command", "zorvik_status"}});
                return status && status->pid == running.pid() &&
                       status->reply["result"]["update"].value("state", "") == "held: rolled back";
            },
            240s);
        ASSERT_TRUE(rolledBack);
        // Counting on in the old process, with what the trial printed on
        // the screen or a line saying it is lost.
        int markedLost = 0;
        for (CountWatch& w : watches) {
            w.problems.clear();
            w.last.reset();
            w.read(socket);
            const auto before = w.last;
            ASSERT_TRUE(before) << "nothing to read in " << w.id;
            const std::string lost = "What this session printed while the new version was tried could not be kept.";
            const auto screen = ask(socket, {{"command", "read_session"}, {"args", {{"id", w.id}, {"lines", 500}}}});
            ASSERT_TRUE(screen);
            const std::string text = screen->reply["result"].value("text", "");
            const bool marked = shows(text, lost);
            markedLost += marked;
            if (fault.trial != Trial::lost)
                EXPECT_FALSE(marked) << text;
            // A session not marked lost nothing: its screen counts on
            // without a gap. (A session whose screen the new version had
            // not yet rebuilt when it stopped read nothing of it.)
            if (!marked)
                EXPECT_TRUE(w.problems.empty()) << testing::PrintToString(w.problems);
            EXPECT_TRUE(eventually(
                [&] {
                    w.read(socket);
                    return w.last > before;
                },
                60s))
                << w.id << " stopped at " << *before;
            EXPECT_TRUE(processRuns(w.shell));
        }
        if (fault.trial == Trial::lost)
            EXPECT_GE(markedLost, 1) << "the session shown in the trial was read there";
        EXPECT_TRUE(processesOf(program, running.pid()).empty()) << "the new version still runs";
        EXPECT_EQ(sessionIDs(socket), listed) << "every session back, those never shown included";
        EXPECT_EQ(at.installedVersion(), "1.4.0");
        EXPECT_TRUE(at.siblings().empty()) << testing::PrintToString(at.siblings());
        const json ledger = json::parse(readFile(at.updates() / "rollbacks.json"), nullptr, false);
        ASSERT_TRUE(ledger.is_array() && !ledger.empty()) << ledger.dump();
        EXPECT_EQ(ledger.back().value("reason", ""), fault.reason) << ledger.dump();
        EXPECT_TRUE(eventually([&] { return at.postsTo("/t/rollback", fault.reason) == rollbacksBefore + 1; }, 60s));
        if (std::string(fault.name) == "crash")
            screenshot("live-update-rolled-back.png");
        // Every view taken back shows its session and follows it.
        for (std::size_t i = 0; i < watches.size(); ++i)
            expectViewFollows(socket, watches[i],
                              std::string("live-update-rolled-back-") + fault.name + "-" + std::to_string(i));
        ASSERT_TRUE(running.quit(60s));
    }

    SCOPED_TRACE("staged by the updater, then handed over");
    // The rollbacks above hold 1.5.0 back; this run starts from a ledger
    // that never saw it.
    fs::remove(at.updates() / "rollbacks.json");
    at.publish();
    RunningApp running(at.home.path(), at.options());
    ASSERT_TRUE(running.started());
    ASSERT_FALSE(running.firstSession().empty());
    std::vector<CountWatch> watches = at.startCounting(running);
    ASSERT_EQ(watches.size(), 2u);
    const auto checked = running.request({{"command", "check_for_updates"}});
    ASSERT_TRUE(checked && RunningApp::ok(*checked)) << (checked ? checked->dump() : "no answer");
    const auto staged = running.until(
        {{"command", "zorvik_status"}},
        [](const json& r) { return RunningApp::ok(r) && r["result"]["update"].value("state", "") == "staged"; }, 180s);
    ASSERT_TRUE(staged && (*staged)["result"]["update"].value("state", "") == "staged")
        << (staged ? staged->dump() : "no answer");
    const fs::path stagedCopy = at.updates() / "staged/1.5.0/Zorvik.app";
    ASSERT_TRUE(fs::exists(stagedCopy / "Contents/bin/zorvik"));
    screenshot("live-update-before.png");
    // Sessions restored from the runs above and never shown have no shell:
    // they travel as records and must arrive all the same.
    const std::vector<std::string> listed = sessionIDs(socket);
    EXPECT_GT(listed.size(), watches.size() + 1) << "no session from an earlier run";
    const pid_t old = running.pid();
    const auto started =
        running.request({{"command", "test_handoff"}, {"args", {{"target", stagedCopy.string()}, {"trial", 2}}}});
    ASSERT_TRUE(started && RunningApp::ok(*started)) << (started ? started->dump() : "no answer");
    std::optional<int> oldStatus;
    const bool oldEnded = eventually(
        [&] {
            for (CountWatch& w : watches)
                w.read(socket);
            oldStatus = running.waitForExit(1ms);
            return oldStatus.has_value();
        },
        240s);
    ASSERT_TRUE(oldEnded) << "the old version did not end";
    EXPECT_TRUE(WIFEXITED(*oldStatus) && WEXITSTATUS(*oldStatus) == 0) << *oldStatus;

    std::optional<Answer> status;
    ASSERT_TRUE(eventually(
        [&] {
            status = ask(socket, {{"command", "zorvik_status"}});
            return status && status->reply["result"]["update"].value("handoff", "") == "none" &&
                   status->reply["result"].value("version", "") == "1.5.0";
        },
        120s));
    const pid_t fresh = status->pid;
    EXPECT_NE(fresh, old);
    EXPECT_EQ(status->reply["result"]["version"], "1.5.0");
    for (CountWatch& w : watches) {
        const auto until = Clock::now() + 1s;
        while (Clock::now() < until)
            w.read(socket);
        EXPECT_TRUE(w.problems.empty()) << testing::PrintToString(w.problems);
        EXPECT_TRUE(w.readBy.count(old) && w.readBy.count(fresh));
        EXPECT_TRUE(processRuns(w.shell));
    }
    EXPECT_EQ(at.installedVersion(), "1.5.0");
    // The previous version's bundle is removed off the new version's main
    // thread after the commit.
    EXPECT_TRUE(eventually([&] { return at.siblings().empty(); }, 60s)) << testing::PrintToString(at.siblings());
    EXPECT_EQ(sessionIDs(socket), listed) << "every session carried over, those never shown included";
    screenshot("live-update-after.png");

    // Quitting the new version reports the install, made without a restart.
    const std::size_t installedBefore = at.postsTo("/t/e", "update_installed");
    ::kill(fresh, SIGTERM);
    EXPECT_TRUE(eventually([&] { return !processRuns(fresh); }, 60s));
    EXPECT_TRUE(eventually([&] { return at.postsTo("/t/e", "update_installed") > installedBefore; }, 30s));
    bool onRestartZero = false;
    for (const auto& r : at.server.requests("/t/e")) {
        const json body = json::parse(r.body, nullptr, false);
        if (body.is_discarded())
            continue;
        for (const json& e : body.value("events", json::array()))
            if (e.value("n", "") == "update_installed" && e.contains("d") && e["d"].value("on_restart", -1) == 0)
                onRestartZero = true;
    }
    EXPECT_TRUE(onRestartZero);
}

// One connection to the control socket, as a script makes it: refused,
// accepted and answered (by which version, in which update state, its
// socket naming which process as its peer), or accepted and ended without
// an answer. The version that answered is the one the answer says: a
// connection queued while the socket passes from one version to the other
// names the one that listened before, and is answered by the one after.
struct ControlAttempt {
    Clock::time_point at; // before the connection was asked for
    Clock::time_point connectedAt;
    bool connected = false;
    pid_t pid = 0;
    bool answered = false;
    std::string version;
    std::string state;
};
ControlAttempt attemptStatus(const fs::path& socket) {
    ControlAttempt attempt{Clock::now()};
    const Exchange e = exchange(socket, {{"command", "zorvik_status"}}, 60s);
    attempt.connected = e.connected;
    attempt.connectedAt = e.connectedAt;
    attempt.pid = e.pid;
    attempt.answered = !e.reply.is_discarded() && e.reply.value("ok", false);
    if (attempt.answered) {
        attempt.version = e.reply["result"].value("version", "");
        attempt.state = e.reply["result"]["update"].value("state", "");
    }
    return attempt;
}

// Scripts talking to the control socket without pause, each on a thread of
// its own, every attempt kept in the order it began.
class ControlClients {
public:
    ControlClients(fs::path socket, int count) : shared_(std::make_shared<Shared>()) {
        for (int i = 0; i < count; ++i)
            threads_.emplace_back([shared = shared_, socket] {
                while (!shared->stop) {
                    ControlAttempt attempt = attemptStatus(socket);
                    std::lock_guard lock(shared->mutex);
                    shared->attempts.push_back(attempt);
                }
            });
    }
    ~ControlClients() { stop(); }
    void stop() {
        shared_->stop = true;
        for (std::thread& t : threads_)
            if (t.joinable())
                t.join();
    }
    std::vector<ControlAttempt> attempts() const {
        std::lock_guard lock(shared_->mutex);
        std::vector<ControlAttempt> seen = shared_->attempts;
        std::stable_sort(seen.begin(), seen.end(), [](const auto& a, const auto& b) { return a.at < b.at; });
        return seen;
    }

private:
    // Owned by the threads as much as by this object.
    struct Shared {
        std::atomic<bool> stop{false};
        mutable std::mutex mutex;
        std::vector<ControlAttempt> attempts;
    };
    std::shared_ptr<Shared> shared_;
    std::vector<std::thread> threads_;
};

// A script talking to the control socket all through a live update whose
// new version crashes in its trial is answered by the old version, then the
// new one, then the old one again, and is never refused: the socket the
// old version listened on passes to the new one and comes back, and what
// connects while neither accepts waits in its queue. Only a connection the
// new version took as it crashed goes unanswered; once the old version
// answers again every connection is answered.
TEST(LiveUpdateEndToEnd, AControlClientThroughACrashedTrialIsAnsweredByOneVersionOrTheOther) {
    LiveUpdate at;
    const fs::path socket = at.home.path() / ".config" / configFolder / "control.sock";
    RunningApp running(at.home.path(), at.options());
    ASSERT_TRUE(running.started());
    ASSERT_FALSE(running.firstSession().empty()) << "no answer on the control socket";
    ASSERT_EQ(at.startCounting(running).size(), 2u);
    const pid_t old = running.pid();

    ControlClients clients(socket, 1);
    auto rolledBackAnswers = [&] {
        std::size_t n = 0;
        for (const ControlAttempt& a : clients.attempts())
            n += a.answered && a.version == "1.4.0" && a.state == "held: rolled back";
        return n;
    };
    const auto started = running.request(
        {{"command", "test_handoff"}, {"args", {{"target", at.target.string()}, {"fault", "crash"}}}});
    EXPECT_TRUE(started && RunningApp::ok(*started)) << (started ? started->dump() : "no answer");
    // Well past the rollback: many answers from the old version after it.
    EXPECT_TRUE(eventually([&] { return rolledBackAnswers() >= 20; }, 240s));
    clients.stop();

    const std::vector<ControlAttempt> seen = clients.attempts();
    std::size_t firstNew = seen.size(), lastNew = seen.size();
    for (std::size_t i = 0; i < seen.size(); ++i)
        if (seen[i].answered && seen[i].version == "1.5.0") {
            firstNew = std::min(firstNew, i);
            lastNew = i;
        }
    ASSERT_LT(firstNew, seen.size()) << "the new version never answered";
    std::size_t lastOld = 0; // the old version's last answer before the new one's first
    for (std::size_t i = 0; i < firstNew; ++i)
        if (seen[i].answered)
            lastOld = i;
    std::size_t backAt = seen.size();
    for (std::size_t i = lastNew + 1; i < seen.size() && backAt == seen.size(); ++i)
        if (seen[i].answered)
            backAt = i;
    ASSERT_LT(backAt, seen.size()) << "the old version never answered again";
    std::size_t refused = 0, unanswered = 0;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE("connection " + std::to_string(i) + " of " + std::to_string(seen.size()) +
                     "; the new version answered " + std::to_string(firstNew) + " to " + std::to_string(lastNew) +
                     ", the old one again from " + std::to_string(backAt) + "; " + seen[i].version + " " +
                     seen[i].state + ", peer " + std::to_string(seen[i].pid));
        const ControlAttempt& a = seen[i];
        if (!a.connected) {
            ++refused;
            continue;
        }
        if (!a.answered) {
            ++unanswered;
            EXPECT_TRUE(i > lastOld && i < backAt) << "unanswered while no new version could have taken it";
            continue;
        }
        if (i < firstNew || i > lastNew)
            EXPECT_EQ(a.version, "1.4.0") << "the new version answered outside its trial";
        else
            EXPECT_EQ(a.version, "1.5.0") << "the old version answered during the trial";
    }
    EXPECT_EQ(refused, 0u);
    // The old version, listening again, is the peer of what connects after.
    EXPECT_TRUE(eventually([&] { return attemptStatus(socket).pid == old; }, 60s));
    const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(seen[backAt].at - seen[lastNew].at);
    std::printf("control socket: %zu connections, %zu refused, %zu unanswered; %lld ms from the new version's last "
                "answer to the old one's first after the crash\n",
                seen.size(), refused, unanswered, static_cast<long long>(gap.count()));
    ASSERT_TRUE(running.quit(60s));
}

// Scripts connecting to the control socket without pause all through a
// live update that commits are never refused and never left without an
// answer: the new version listens on the very socket the old one did, so
// a connection made while the old one steps aside waits in its queue for
// the new one. The old version answers, then the new one, never the old
// one again; the socket names the old process as its peer, then, from the
// moment the new one listens on it, the new one, and a connection naming
// the new one is answered by it.
TEST(LiveUpdateEndToEnd, AControlClientThroughACommittedUpdateIsNeverRefused) {
    LiveUpdate at;
    const fs::path socket = at.home.path() / ".config" / configFolder / "control.sock";
    RunningApp running(at.home.path(), at.options());
    ASSERT_TRUE(running.started());
    ASSERT_FALSE(running.firstSession().empty()) << "no answer on the control socket";
    const pid_t old = running.pid();

    ControlClients clients(socket, 3);
    const auto started =
        running.request({{"command", "test_handoff"}, {"args", {{"target", at.target.string()}, {"trial", 1}}}});
    EXPECT_TRUE(started && RunningApp::ok(*started)) << (started ? started->dump() : "no answer");
    // The old version ends at the commit; the new one answers on.
    const std::optional<int> oldStatus = running.waitForExit(240s);
    EXPECT_TRUE(oldStatus) << "the old version did not end";
    auto newAnswersAfterTheEnd = [&, from = clients.attempts().size()] {
        std::size_t n = 0;
        const std::vector<ControlAttempt> seen = clients.attempts();
        for (std::size_t i = from; i < seen.size(); ++i)
            n += seen[i].answered && seen[i].version == "1.5.0" && seen[i].pid != old;
        return n;
    };
    EXPECT_TRUE(eventually([&] { return newAnswersAfterTheEnd() >= 20; }, 120s));
    clients.stop();

    const std::vector<ControlAttempt> seen = clients.attempts();
    std::size_t refused = 0, unanswered = 0, byOld = 0, byNew = 0, queuedAcross = 0;
    pid_t fresh = 0;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        const ControlAttempt& a = seen[i];
        SCOPED_TRACE("connection " + std::to_string(i) + " of " + std::to_string(seen.size()) + ": " + a.version +
                     ", peer " + std::to_string(a.pid));
        if (!a.connected) {
            ++refused;
            continue;
        }
        if (!a.answered) {
            ++unanswered;
            continue;
        }
        const bool byNewVersion = a.version == "1.5.0";
        EXPECT_TRUE(byNewVersion || a.version == "1.4.0") << a.version;
        (byNewVersion ? byNew : byOld) += 1;
        if (a.pid != old && !fresh)
            fresh = a.pid;
        if (a.pid != old) {
            EXPECT_EQ(a.pid, fresh) << "a third process";
            EXPECT_TRUE(byNewVersion) << "the socket named the new process, the old one answered";
        } else if (byNewVersion) {
            ++queuedAcross;
        }
    }
    // The queue is first come, first served: a connection asked for once
    // another was made goes to the same version or a later one, and names
    // the same process or a later one.
    auto firstMade = [&](auto later) {
        auto at = Clock::time_point::max();
        for (const ControlAttempt& a : seen)
            if (a.answered && later(a))
                at = std::min(at, a.connectedAt);
        return at;
    };
    const auto newAnswered = firstMade([](const ControlAttempt& a) { return a.version == "1.5.0"; });
    const auto newNamed = firstMade([&](const ControlAttempt& a) { return a.pid != old; });
    for (std::size_t i = 0; i < seen.size(); ++i) {
        if (!seen[i].answered)
            continue;
        if (seen[i].at > newAnswered)
            EXPECT_EQ(seen[i].version, "1.5.0") << "connection " << i << ": the old version answered after the new one";
        if (seen[i].at > newNamed)
            EXPECT_NE(seen[i].pid, old) << "connection " << i << ": the old process named after the new one";
    }
    std::printf("control socket: %zu connections through the update, %zu refused, %zu unanswered, %zu answered by "
                "the old version, %zu by the new one (%zu of them queued across the hand-over)\n",
                seen.size(), refused, unanswered, byOld, byNew, queuedAcross);
    EXPECT_EQ(refused, 0u);
    EXPECT_EQ(unanswered, 0u);
    EXPECT_GT(byOld, 0u);
    ASSERT_GT(fresh, 0) << "the new process never named as the peer";
    ::kill(fresh, SIGTERM);
    EXPECT_TRUE(eventually([&] { return !processRuns(fresh); }, 60s));
}

// The lines of a file, none when it is not there.
std::vector<std::string> linesOf(const fs::path& file) {
    std::vector<std::string> lines;
    std::istringstream in(readFile(file));
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

// The text a session shows, through whichever process answers; empty when
// nothing answered.
std::string screenOf(RunningApp& running, const std::string& id) {
    const auto read = running.request({{"command", "read_session"}, {"args", {{"id", id}, {"lines", 500}}}});
    return read && RunningApp::ok(*read) ? (*read)["result"].value("text", "") : "";
}

// Connects to the handoff socket as another process of the same user would,
// greets with a made-up token and says what came back before the end.
std::string strangerGreets(const fs::path& socket) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket.c_str());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return "no connection";
    }
    const std::string payload =
        json{{"hello", {{"protocolVersion", 1}, {"token", std::string(64, 'a')}, {"version", "9.9.9"}}}}.dump();
    std::string frame = {char(payload.size() >> 24), char(payload.size() >> 16), char(payload.size() >> 8),
                         char(payload.size()), 0, 0};
    frame += payload;
    (void)!::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
    timeval tv{120, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::string answer;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        answer.append(buffer, std::size_t(n));
    const int error = errno;
    ::close(fd);
    // Dropped with its greeting unread, the connection ends in a reset.
    return n < 0 && error != ECONNRESET ? "no end: " + answer : answer;
}

// A hand-over as a user checks it afterwards: every screen as it was, a
// half-typed command included; every program's terminal the size it had,
// shown or not; a stranger that reached the handoff socket first dropped
// without a word and without holding the update back; and the sessions
// opened and closed meanwhile either carried over or refused with a
// sentence, never lost.
TEST(LiveUpdateEndToEnd, AHandOverKeepsScreensSizesAndSessionsAndIgnoresAStranger) {
    LiveUpdate at;
    RunningApp::writeSettings(at.home.path(), {{"onboardingSeen", true},
                                               {"rowLayoutIntroSeen", true},
                                               {"updatesWithoutQuitting", false},
                                               {"controlAllowInput", true}},
                              configFolder);
    const fs::path socket = at.home.path() / ".config" / configFolder / "control.sock";
    const fs::path program = at.installed / "Contents/bin/zorvik";
    const fs::path log = at.home.path() / "old.log";
    RunningApp::Options options = at.options();
    options.standardError = log;
    RunningApp running(at.home.path(), options);
    ASSERT_TRUE(running.started());
    ASSERT_FALSE(running.firstSession().empty()) << "no answer on the control socket";
    static const std::regex pidLine(R"(pid=(\d+))");
    auto pidIn = [](const std::string& text) -> pid_t {
        std::smatch m;
        return std::regex_search(text, m, pidLine) ? std::stoi(m[1]) : 0;
    };

    // Programs that write down every size their terminal takes. Each new
    // session shows alone, so only the last one opened is on screen.
    struct Sized {
        std::string id;
        fs::path sizes;
        pid_t shell = 0;
        std::size_t before = 0; // lines written before the hand-over
    };
    std::vector<Sized> sized(3);
    for (std::size_t i = 0; i < sized.size(); ++i) {
        Sized& s = sized[i];
        s.sizes = at.home.path() / ("sizes-" + std::to_string(i));
        const std::string command = "trap 'stty size >> " + s.sizes.string() + "' WINCH; echo pid=$$; " +
                                    "while :; do sleep 0.05; done";
        const auto opened = running.request(
            {{"command", "new_session"}, {"args", {{"cwd", at.home.path().string()}, {"command", command}}}});
        ASSERT_TRUE(opened && RunningApp::ok(*opened)) << (opened ? opened->dump() : "no answer");
        s.id = (*opened)["result"]["id"];
        ASSERT_TRUE(eventually([&] { return (s.shell = pidIn(screenOf(running, s.id))) > 0; }, 120s));
    }
    // A shell with a command typed but not entered, on screen.
    const auto prompt =
        running.request({{"command", "new_session"}, {"args", {{"cwd", at.home.path().string()}}}});
    ASSERT_TRUE(prompt && RunningApp::ok(*prompt)) << (prompt ? prompt->dump() : "no answer");
    const std::string promptID = (*prompt)["result"]["id"];
    ASSERT_TRUE(eventually([&] { return !screenOf(running, promptID).empty(); }, 120s)); // its prompt
    const auto typed = running.request(
        {{"command", "send_input"}, {"args", {{"id", promptID}, {"text", "echo half-typed"}, {"submit", false}}}});
    ASSERT_TRUE(typed && RunningApp::ok(*typed)) << (typed ? typed->dump() : "no answer");
    ASSERT_TRUE(eventually([&] { return screenOf(running, promptID).find("half-typed") != std::string::npos; }, 60s));

    // The size each program has now, asked of it.
    auto askSize = [](Sized& s) {
        const std::size_t had = linesOf(s.sizes).size();
        ::kill(s.shell, SIGWINCH);
        return eventually([&] { return linesOf(s.sizes).size() > had; }, 60s);
    };
    for (Sized& s : sized) {
        ASSERT_TRUE(askSize(s)) << s.id;
        s.before = linesOf(s.sizes).size();
    }
    std::map<std::string, std::string> screens;
    for (const std::string& id : {promptID, sized[0].id, sized[1].id, sized[2].id})
        screens[id] = screenOf(running, id);
    const std::vector<std::string> listed = sessionIDs(socket);
    const pid_t old = running.pid();

    const auto started =
        running.request({{"command", "test_handoff"}, {"args", {{"target", at.target.string()}, {"trial", 2}}}});
    ASSERT_TRUE(started && RunningApp::ok(*started)) << (started ? started->dump() : "no answer");
    // The stranger is there as soon as the socket is, before the new
    // version has started.
    const fs::path handoffSocket = at.updates() / "handoff" / "h.sock";
    ASSERT_TRUE(zorvik::test::spinUntil([&] { return fs::exists(handoffSocket); }, 120000));
    EXPECT_EQ(strangerGreets(handoffSocket), "") << "a stranger is answered";

    // Sessions opened and closed all through the hand-over.
    std::vector<std::string> made, closed, refusals;
    std::optional<int> oldStatus;
    const auto deadline = Clock::now() + 240s;
    for (int turn = 0; !(oldStatus = running.waitForExit(1ms)) && Clock::now() < deadline; ++turn) {
        std::optional<json> answer;
        if (turn % 3 == 2 && made.size() > closed.size() + 1) {
            const std::string id = made[closed.size()];
            answer = running.request({{"command", "close_session"}, {"args", {{"id", id}, {"force", true}}}});
            if (answer && RunningApp::ok(*answer))
                closed.push_back(id);
        } else if (made.size() < 60) {
            answer = running.request({{"command", "new_session"},
                                      {"args", {{"cwd", at.home.path().string()},
                                                {"command", "echo pid=$$; exec sleep 600"}}}});
            if (answer && RunningApp::ok(*answer))
                made.push_back((*answer)["result"]["id"]);
        }
        if (answer && !RunningApp::ok(*answer))
            refusals.push_back(answer->value("error", ""));
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(oldStatus) << "the old version did not end";
    EXPECT_TRUE(WIFEXITED(*oldStatus) && WEXITSTATUS(*oldStatus) == 0) << *oldStatus;
    for (const std::string& refusal : refusals)
        EXPECT_TRUE(refusal == "Zorvik is moving its sessions to the new version, so no session can be opened right "
                               "now. Try again in a moment." ||
                    refusal == "Zorvik is moving its sessions to the new version, so no session can be closed right "
                               "now. Try again in a moment.")
            << refusal;
    EXPECT_NE(readFile(log).find("a connection from another process was dropped"), std::string::npos)
        << "the stranger came after the new version";

    std::optional<Answer> status;
    ASSERT_TRUE(eventually(
        [&] {
            status = ask(socket, {{"command", "zorvik_status"}});
            return status && status->reply["result"]["update"].value("handoff", "") == "none" &&
                   status->reply["result"].value("version", "") == "1.5.0";
        },
        120s));
    const pid_t fresh = status->pid;
    EXPECT_NE(fresh, old);
    EXPECT_FALSE(fs::exists(at.updates() / "rollbacks.json")) << readFile(at.updates() / "rollbacks.json");

    // Every session the old version had, and every one opened and not
    // closed meanwhile, with its program alive.
    const std::vector<std::string> after = sessionIDs(socket);
    const std::set<std::string> present(after.begin(), after.end());
    for (const std::string& id : listed)
        EXPECT_TRUE(present.count(id)) << id << " was lost";
    for (const std::string& id : made) {
        const bool wasClosed = std::find(closed.begin(), closed.end(), id) != closed.end();
        EXPECT_EQ(present.count(id), wasClosed ? 0u : 1u) << id << (wasClosed ? " came back" : " was lost");
        if (wasClosed)
            continue;
        pid_t shell = 0;
        EXPECT_TRUE(eventually([&] { return (shell = pidIn(screenOf(running, id))) > 0; }, 60s)) << id;
        EXPECT_TRUE(shell > 0 && processRuns(shell)) << id << " runs nothing";
    }

    // Each screen as it was, cell for cell, in the new version.
    for (const auto& [id, before] : screens)
        EXPECT_EQ(screenOf(running, id), before) << id;
    // Each program's terminal kept its size all through.
    for (Sized& s : sized) {
        ASSERT_TRUE(askSize(s)) << s.id;
        const std::vector<std::string> sizes = linesOf(s.sizes);
        const std::string had = sizes.at(s.before - 1);
        EXPECT_EQ(std::vector<std::string>(sizes.begin() + std::ptrdiff_t(s.before), sizes.end()),
                  std::vector<std::string>(sizes.size() - s.before, had))
            << s.id;
    }

    // The new version holds the settings folder once the old one has
    // ended, and a launch from now on brings it forward and leaves: the
    // old one, ending, left the instance socket the new one had put in
    // its place.
    const fs::path folder = at.home.path() / ".config" / configFolder;
    EXPECT_TRUE(eventually([&] { return !zorvik::FolderLock(folder).take(); }, 60s)) << "nobody holds the folder";
    RunningApp::Options laterOptions = at.options();
    laterOptions.standardError = at.home.path() / "later.log";
    RunningApp later(at.home.path(), laterOptions);
    ASSERT_TRUE(later.started());
    const std::optional<int> laterStatus = later.waitForExit(60s);
    EXPECT_TRUE(laterStatus && WIFEXITED(*laterStatus) && WEXITSTATUS(*laterStatus) == 0)
        << readFile(at.home.path() / "later.log");
    const std::optional<Answer> stillFresh = ask(socket, {{"command", "zorvik_status"}});
    EXPECT_TRUE(stillFresh && stillFresh->pid == fresh) << "the new version stopped answering";
    ::kill(fresh, SIGTERM);
    EXPECT_TRUE(eventually([&] { return !processRuns(fresh); }, 60s));
}

} // namespace

namespace {

using zorvik::test::ManagedDisplay;
using zorvik::test::clientAreaOf;

// Three hand-overs in a row under a window manager: the window keeps its
// place and size exactly, and the program on the shown terminal keeps its
// grid, however many times the sessions move.
TEST(LiveUpdateEndToEnd, ThreeHandOversUnderAWindowManagerKeepTheWindowAndEveryGrid) {
    ManagedDisplay x;
    ASSERT_FALSE(x.display().empty()) << "no X server with openbox";
    LiveUpdate at;
    const fs::path socket = at.home.path() / ".config" / configFolder / "control.sock";
    RunningApp::Options options = at.options();
    options.environment["DISPLAY"] = x.display();
    options.environment["QT_QPA_PLATFORM"] = "xcb";
    RunningApp running(at.home.path(), options);
    ASSERT_TRUE(running.started());
    ASSERT_FALSE(running.firstSession().empty()) << "no answer on the control socket";

    // The shown session's program writes down every size its terminal takes.
    const fs::path sizes = at.home.path() / "sizes";
    const std::string command = "trap 'stty size >> " + sizes.string() + "' WINCH; echo pid=$$; while :; do sleep 0.05; done";
    const auto opened = running.request(
        {{"command", "new_session"}, {"args", {{"cwd", at.home.path().string()}, {"command", command}}}});
    ASSERT_TRUE(opened && RunningApp::ok(*opened)) << (opened ? opened->dump() : "no answer");
    const std::string id = (*opened)["result"]["id"];
    pid_t shell = 0;
    static const std::regex pidLine(R"(pid=(\d+))");
    ASSERT_TRUE(eventually(
        [&] {
            std::smatch m;
            const std::string text = screenOf(running, id);
            if (std::regex_search(text, m, pidLine))
                shell = std::stoi(m[1]);
            return shell > 0;
        },
        120s));
    auto gridNow = [&]() -> std::string {
        const std::size_t had = linesOf(sizes).size();
        ::kill(shell, SIGWINCH);
        if (!eventually([&] { return linesOf(sizes).size() > had; }, 60s))
            return "";
        return linesOf(sizes).back();
    };
    std::string area;
    ASSERT_TRUE(eventually([&] { return !(area = clientAreaOf(x.display(), running.pid())).empty(); }, 60s));
    // Settled: the window manager placed it and the grid followed.
    std::this_thread::sleep_for(1s);
    area = clientAreaOf(x.display(), running.pid());
    const std::string grid = gridNow();
    ASSERT_FALSE(grid.empty());
    const std::size_t sizesBefore = linesOf(sizes).size();

    pid_t current = running.pid();
    for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE("hand-over " + std::to_string(n));
        const auto started = ask(socket, {{"command", "test_handoff"},
                                          {"args", {{"target", at.target.string()}, {"trial", 1}}}});
        ASSERT_TRUE(started) << "no answer";
        std::optional<Answer> status;
        ASSERT_TRUE(eventually(
            [&] {
                status = ask(socket, {{"command", "zorvik_status"}});
                return status && status->pid != current && processRuns(status->pid) && !processRuns(current) &&
                       status->reply["result"]["update"].value("handoff", "") == "none";
            },
            240s));
        current = status->pid;
        std::string now;
        // The new window keeps the old one's client area: given time to
        // grow, it has not.
        EXPECT_TRUE(eventually([&] { return (now = clientAreaOf(x.display(), current)) == area; }, 30s))
            << now << " instead of " << area;
        std::this_thread::sleep_for(1s);
        EXPECT_EQ(clientAreaOf(x.display(), current), area);
        EXPECT_EQ(gridNow(), grid);
    }
    screenshot("live-update-three-hand-overs.png", x.display());
    // No size in between either: the program never saw another grid.
    const std::vector<std::string> seen = linesOf(sizes);
    for (std::size_t i = sizesBefore; i < seen.size(); ++i)
        EXPECT_EQ(seen[i], grid) << "size " << i;
    ::kill(current, SIGTERM);
    EXPECT_TRUE(eventually([&] { return !processRuns(current); }, 60s));
    ::kill(shell, SIGKILL);
}

} // namespace
