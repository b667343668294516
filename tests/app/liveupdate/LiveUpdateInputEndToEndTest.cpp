// What a user and an agent type while Zorvik hands its sessions over to a
// new version: numbered keys typed through the X server every 20 ms from
// before the hand-over until after its commit, and a text sent through the
// control socket with its Return at each stage of it, all into the session
// on screen, whose program writes down every byte it reads. Each key and
// each text a reply called sent must reach the program once and in order;
// a text that could not be typed is refused with a sentence.
#include "LiveUpdateRig.h"

#include "ProgramRuns.h"
#include "RunningApp.h"
#include "TestFiles.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using zorvik::test::eventually;
using zorvik::test::processRuns;
using zorvik::test::readFile;
using zorvik::test::RunningApp;
using zorvik::test::runToEnd;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;



// One send_input as an agent makes it: connected once some version
// listens (a refused connection is tried again), answered or not.
struct Sent {
    std::string stage;
    std::string text;
    Clock::time_point at;
    Clock::time_point answeredAt;
    bool answered = false;
    bool ok = false;
    std::string error;
    pid_t by = 0;
};

Sent sendInput(const fs::path& socket, const std::string& id, const std::string& stage, const std::string& text) {
    Sent sent{stage, text, Clock::now()};
    const json line = {{"command", "send_input"}, {"args", {{"id", id}, {"text", text}, {"submit", true}}}};
    int fd = -1;
    const bool connected = eventually(
        [&] {
            fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket.c_str());
            if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)
                return true;
            ::close(fd);
            return false;
        },
        120s);
    if (!connected)
        return sent;
    ucred peer{};
    socklen_t length = sizeof peer;
    ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length);
    sent.by = peer.pid;
    timeval tv{60, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    const std::string body = line.dump() + "\n";
    (void)!::send(fd, body.data(), body.size(), MSG_NOSIGNAL);
    std::string reply;
    char c;
    while (::read(fd, &c, 1) == 1 && c != '\n')
        reply += c;
    ::close(fd);
    sent.answeredAt = Clock::now();
    const json parsed = json::parse(reply, nullptr, false);
    sent.answered = parsed.is_object();
    sent.ok = sent.answered && parsed.value("ok", false);
    sent.error = sent.answered ? parsed.value("error", "") : "";
    return sent;
}

// Keys through the X server, as a person types: the numbers 1, 2, 3 …,
// each followed by a space, one key every 20 ms, until told to stop.
struct Typist {
    std::atomic<bool> stop{false};
    std::atomic<int> done{0}; // the last number typed whole
    std::atomic<bool> failed{false};
    std::thread thread;

    void start() {
        thread = std::thread([this] {
            for (int n = 1; !stop; ++n) {
                const auto typed = runToEnd("/usr/bin/xdotool", {"xdotool", "type", "--delay", "20",
                                                                 std::to_string(n) + " "});
                if (typed.status != 0) {
                    failed = true;
                    return;
                }
                done = n;
            }
        });
    }
    void finish() {
        stop = true;
        if (thread.joinable())
            thread.join();
    }
    ~Typist() { finish(); }
};

// The bytes of `text` that are in `alphabet`, in order.
std::string only(const std::string& text, const std::string& alphabet) {
    std::string out;
    for (char c : text)
        if (alphabet.find(c) != std::string::npos)
            out += c;
    return out;
}

// The first place where the typed numbers are not 0 (the probe), 1, 2 …
// `last`, each once, in order; empty when they all are.
std::string typedProblem(const std::string& typed, int last) {
    std::istringstream words(typed);
    std::vector<int> numbers;
    for (std::string word; words >> word;)
        numbers.push_back(std::stoi(word));
    for (std::size_t i = 0; i < numbers.size(); ++i)
        if (numbers[i] != int(i)) {
            const std::size_t from = i < 3 ? 0 : i - 3;
            std::string around;
            for (std::size_t k = from; k < std::min(numbers.size(), i + 4); ++k)
                around += std::to_string(numbers[k]) + " ";
            return "after " + std::to_string(int(i) - 1) + " came " + std::to_string(numbers[i]) + " (… " + around +
                   "…)";
        }
    if (int(numbers.size()) != last + 1)
        return std::to_string(numbers.size()) + " numbers instead of " + std::to_string(last + 1);
    return "";
}

// A text for each send: letters only, so they stand apart from the typed
// digits and spaces, and none is part of another.
std::string textFor(std::size_t n) { return std::string("s") + char('a' + n) + char('a' + n); }

TEST(LiveUpdateInputEndToEnd, KeysAndTextsTypedAcrossTheHandOverReachTheProgramOnceAndInOrder) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display)
        GTEST_SKIP() << "needs an X display";
    if (runToEnd("/usr/bin/xdotool", {"xdotool", "version"}).status != 0)
        GTEST_SKIP() << "needs xdotool";
    zorvik::test::LiveUpdateRig at;
    RunningApp::writeSettings(at.home.path(), {{"onboardingSeen", true},
                                               {"rowLayoutIntroSeen", true},
                                               {"updatesWithoutQuitting", false},
                                               {"controlAllowInput", true}},
                              zorvik::test::configFolder);
    const fs::path socket = at.home.path() / ".config" / zorvik::test::configFolder / "control.sock";
    const fs::path log = at.home.path() / "zorvik.log";
    const fs::path file = at.home.path() / "typed";
    RunningApp::Options options = at.options();
    options.standardError = log;
    options.environment["ZORVIK_HANDOFF_FIGURES"] = "1"; // both sides say each stage they reach
    RunningApp running(at.home.path(), options);
    ASSERT_TRUE(running.started());
    ASSERT_FALSE(running.firstSession().empty()) << "no answer on the control socket";

    // The program on screen takes every byte as it comes and writes it down.
    const auto opened = running.request(
        {{"command", "new_session"},
         {"args", {{"cwd", at.home.path().string()}, {"command", "stty raw -echo; exec cat > '" + file.string() + "'"}}}});
    ASSERT_TRUE(opened && RunningApp::ok(*opened)) << (opened ? opened->dump() : "no answer");
    const std::string id = (*opened)["result"]["id"];
    ASSERT_TRUE(eventually([&] { return fs::exists(file); }, 120s)) << "the program did not start";
    // The window has the keyboard, and the program gets the keys.
    std::string window;
    ASSERT_TRUE(eventually(
        [&] {
            const auto found = runToEnd("/usr/bin/xdotool",
                                        {"xdotool", "search", "--onlyvisible", "--pid", std::to_string(running.pid())});
            window = found.output.substr(0, found.output.find('\n'));
            return found.status == 0 && !window.empty();
        },
        60s));
    ASSERT_EQ(runToEnd("/usr/bin/xdotool", {"xdotool", "windowfocus", "--sync", window}).status, 0);
    ASSERT_EQ(runToEnd("/usr/bin/xdotool", {"xdotool", "type", "0 "}).status, 0);
    ASSERT_TRUE(eventually([&] { return readFile(file) == "0 "; }, 60s)) << "the probe key did not arrive";

    Typist typist;
    typist.start();
    ASSERT_TRUE(eventually([&] { return typist.done >= 3 || typist.failed; }, 60s));

    // One text at each stage, each on a thread of its own as soon as its
    // stage shows in the log.
    std::mutex mutex;
    std::vector<Sent> sends;
    std::vector<std::thread> senders;
    auto send = [&](const std::string& stage) {
        const std::string text = textFor(senders.size());
        senders.emplace_back([&, stage, text] {
            Sent sent = sendInput(socket, id, stage, text);
            std::lock_guard lock(mutex);
            sends.push_back(sent);
        });
    };
    auto logged = [&](const std::string& stage) {
        return readFile(log).find("handoff: stage " + stage + " at") != std::string::npos;
    };
    send("before the hand-over");
    const auto started =
        running.request({{"command", "test_handoff"}, {"args", {{"target", at.target.string()}, {"trial", 2}}}});
    ASSERT_TRUE(started && RunningApp::ok(*started)) << (started ? started->dump() : "no answer");
    const pid_t old = running.pid();
    // The stages in order: the cut-over (the screen's capture), the screen
    // sent, and `ready`, after which the new version answers once it has
    // taken over, while its window takes the keyboard. A stage already
    // passed is sent to at once.
    for (const std::string stage : {"cut over", "screens sent", "ready received"}) {
        ASSERT_TRUE(eventually([&] { return logged(stage); }, 240s)) << "never reached: " << stage << "\n"
                                                                    << readFile(log);
        send(stage);
    }
    std::optional<int> oldStatus;
    ASSERT_TRUE(eventually([&] { return (oldStatus = running.waitForExit(1ms)).has_value(); }, 240s))
        << "the old version did not end";
    EXPECT_TRUE(WIFEXITED(*oldStatus) && WEXITSTATUS(*oldStatus) == 0) << *oldStatus;
    send("after the commit");
    ASSERT_TRUE(eventually(
        [&] {
            const auto answer = running.request({{"command", "zorvik_status"}});
            return answer && RunningApp::ok(*answer) &&
                   (*answer)["result"]["update"].value("handoff", "") == "none" &&
                   (*answer)["result"].value("version", "") == "1.5.0";
        },
        120s));
    // Typing goes on a while in the new version's window.
    const int atCommit = typist.done;
    ASSERT_TRUE(eventually([&] { return typist.done >= atCommit + 10 || typist.failed; }, 120s));
    typist.finish();
    EXPECT_FALSE(typist.failed) << "xdotool failed";
    for (std::thread& t : senders)
        t.join();
    const int last = typist.done;
    const std::string expectedEnd = " " + std::to_string(last) + " ";
    const auto digits = [&] { return only(readFile(file), "0123456789 "); };
    EXPECT_TRUE(eventually([&] { return digits().ends_with(expectedEnd); }, 120s)) << digits();

    // Every key once and in order.
    const std::string typed = digits();
    EXPECT_EQ(typedProblem(typed, last), "") << typed;

    // Every text a reply called sent once, with its Return; the later of
    // two sends that did not overlap after the earlier one. A refusal says
    // why in a sentence, and what it did not type is not there twice. (A
    // reply comes once the Return is on its way: it may reach the program
    // a moment later.)
    const auto letters = [&] { return only(readFile(file), "abcdefghijklmnopqrstuvwxyz\r"); };
    const auto sentOk = std::size_t(std::count_if(sends.begin(), sends.end(), [](const Sent& s) { return s.ok; }));
    eventually([&] {
        const std::string now = letters();
        return std::size_t(std::count(now.begin(), now.end(), '\r')) >= sentOk;
    }, 60s);
    const std::string texts = letters();
    std::size_t returns = 0;
    for (const Sent& s : sends) {
        SCOPED_TRACE(s.stage + ": " + s.text + " answered by " + std::to_string(s.by) + (s.by == old ? " (old)" : ""));
        const std::size_t at = texts.find(s.text);
        const bool twice = at != std::string::npos && texts.find(s.text, at + 1) != std::string::npos;
        EXPECT_FALSE(twice) << texts;
        if (s.ok) {
            EXPECT_NE(at, std::string::npos) << "answered as sent, never arrived: " << texts;
            ++returns;
        } else if (s.answered) {
            EXPECT_TRUE(!s.error.empty() && s.error.back() == '.') << s.error;
        }
        for (const Sent& later : sends)
            if (s.ok && later.ok && s.answeredAt < later.at)
                EXPECT_LT(at, texts.find(later.text)) << later.text << " came first: " << texts;
        std::printf("send_input %-22s %s by %s: %s\n", s.stage.c_str(), s.text.c_str(),
                    s.by == old ? "old" : "new", s.ok ? "sent" : (s.answered ? s.error.c_str() : "no answer"));
    }
    EXPECT_EQ(std::size_t(std::count(texts.begin(), texts.end(), '\r')), returns)
        << "one Return for each text answered as sent: " << texts;
    std::printf("typed %d numbers across the hand-over\n", last);
    // How long the keys typed into the new window waited for the old one's
    // input, from the log's stages (on the clock both sides share).
    const std::string stages = readFile(log);
    auto stageAt = [&](const std::string& stage) -> std::optional<double> {
        const std::string mark = "handoff: stage " + stage + " at ";
        const std::size_t found = stages.find(mark);
        if (found == std::string::npos)
            return std::nullopt;
        return std::strtod(stages.c_str() + found + mark.size(), nullptr);
    };
    const auto taken = stageAt("keyboard taken"), aside = stageAt("windows aside"),
               released = stageAt("input released");
    EXPECT_TRUE(taken && aside && released) << stages;
    if (taken && aside && released)
        std::printf("keyboard taken by the new window, old windows aside %.1f ms later, input written there %.1f ms "
                    "after it was taken\n",
                    *aside - *taken, *released - *taken);
}

} // namespace
