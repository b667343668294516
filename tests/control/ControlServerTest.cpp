#include "ControlTestSupport.h"
#include "TestFiles.h"

#include "catalog/AppVariant.h"
#include "control/ControlAppState.h"
#include "catalog/UnsavedChange.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iostream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>

namespace zorvik::test {
namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

bool isSocket(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

TEST_F(ControlSocketTest, AnswersOneLineOfCompactSortedJson) {
    const ClientResult r = exchange(R"({"command":"zorvik_status"})" "\n");
    ASSERT_TRUE(r.connected);
    ASSERT_FALSE(r.reply.empty());
    EXPECT_EQ(r.reply.back(), '\n');
    EXPECT_EQ(std::count(r.reply.begin(), r.reply.end(), '\n'), 1);
    EXPECT_EQ(r.reply.rfind(R"({"ok":true,"result":{"canTypeIntoSessions":false,"claudeIntegration":)", 0), 0u)
        << r.reply;
    // Compact, keys sorted at every level.
    EXPECT_EQ(json::parse(r.reply).dump() + "\n", r.reply);
}

TEST_F(ControlSocketTest, ALineWithoutItsNewlineIsNeverAnswered) {
    const ClientResult r = exchange(R"({"command":"zorvik_status"})", /*closeWrite=*/true);
    EXPECT_TRUE(r.connected);
    EXPECT_EQ(r.reply, "");
}

TEST_F(ControlSocketTest, OnlyTheFirstOfTwoLinesIsAnswered) {
    const ClientResult r = exchange("{\"command\":\"nope1\"}\n{\"command\":\"nope2\"}\n");
    EXPECT_EQ(r.reply, "{\"error\":\"Zorvik has no \\\"nope1\\\" command.\",\"ok\":false}\n");
}

TEST_F(ControlSocketTest, MalformedRequestsAreAnsweredWithTheEnvelopeSentence) {
    const std::string expected = "{\"error\":\"Expected a JSON object with a \\\"command\\\".\",\"ok\":false}\n";
    for (const std::string& line : std::vector<std::string>{"", "not json", "[1,2]", "\"command\"", "{\"command\":3}", "{\"cmd\":\"x\"}",
                                   "{\"command\":\"zorvik_status\"", std::string(200000, '[')}) {
        EXPECT_EQ(exchange(line + "\n").reply, expected) << line.substr(0, 40);
    }
}

TEST_F(ControlSocketTest, DeeplyNestedArgumentsAreRefusedWithoutTakingTheProcessDown) {
    auto line = [](int depth) {
        return "{\"command\":\"list_profiles\",\"args\":{\"x\":\"[{\",\"y\":" + std::string(depth, '[') +
               std::string(depth, ']') + "}}\n";
    };
    // Brackets inside strings do not count.
    EXPECT_EQ(exchange(line(500)).reply, "{\"ok\":true,\"result\":{\"profiles\":[]}}\n");
    EXPECT_EQ(exchange(line(300000)).reply,
              "{\"error\":\"Expected a JSON object with a \\\"command\\\".\",\"ok\":false}\n");
}

TEST_F(ControlSocketTest, UnknownCommandsAreNamedAsSent) {
    EXPECT_EQ(error(ask("List_Sessions")), "Zorvik has no \"List_Sessions\" command.");
    EXPECT_EQ(error(ask("")), "Zorvik has no \"\" command.");
}

TEST_F(ControlSocketTest, ALineOfExactlyTheLimitIsReadAndOneByteMoreIsDropped) {
    // A JSON string padded to exactly 1 MiB before the newline still parses.
    const std::string head = R"({"command":"list_profiles","pad":")";
    const std::string tail = "\"}";
    const std::size_t limit = 1024 * 1024;
    std::string line = head + std::string(limit - head.size() - tail.size(), 'x') + tail;
    ASSERT_EQ(line.size(), limit);
    EXPECT_EQ(exchange(line + "\n").reply, "{\"ok\":true,\"result\":{\"profiles\":[]}}\n");

    std::string over = std::string(limit + 5000, 'x');
    const ClientResult r = exchange(over + "\n");
    EXPECT_TRUE(r.connected);
    EXPECT_EQ(r.reply, "");
    // The server carries on.
    EXPECT_EQ(ask("list_profiles")["ok"], true);
}

TEST_F(ControlSocketTest, TwoMebibytesWithoutNewlineAreDroppedAndOthersStillAnswered) {
    const auto path = socket;
    auto flood = std::async(std::launch::async, [path] { return talk(path, std::string(2 * 1024 * 1024, 'a')); });
    EXPECT_EQ(ask("list_profiles")["ok"], true);
    spinUntil([&] { return flood.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    EXPECT_EQ(flood.get().reply, "");
}

class ShortTimeoutTest : public ControlSocketTest {
protected:
    ControlServerLimits limits() const override {
        ControlServerLimits l;
        l.readTimeout = std::chrono::milliseconds(300);
        l.answerTimeout = std::chrono::milliseconds(300);
        return l;
    }
};

TEST_F(ShortTimeoutTest, ASilentClientIsDroppedAfterTheReadTime) {
    const auto path = socket;
    const auto started = std::chrono::steady_clock::now();
    // Sends nothing and keeps its end open: only the server's clock ends it.
    const ClientResult r = whileLoopTurns<ClientResult>([path] { return talk(path, ""); });
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(r.reply, "");
    EXPECT_GE(took, std::chrono::milliseconds(250));
    EXPECT_LT(took, std::chrono::seconds(30)) << "a client never dropped keeps this call for ever";
}

TEST_F(ShortTimeoutTest, ATricklingClientIsDroppedAtTheSameDeadline) {
    const auto path = socket;
    const std::string line = R"({"command":"list_profiles"})" "\n";
    const auto started = std::chrono::steady_clock::now();
    // One byte every 40 ms: each read is quick, the whole line is too slow.
    const ClientResult r = whileLoopTurns<ClientResult>(
        [path, line] { return talk(path, line, false, std::chrono::milliseconds(40)); });
    EXPECT_EQ(r.reply, "") << "a deadline per read would have let the whole line through";
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
}

TEST_F(ShortTimeoutTest, ABlockedMainThreadGivesTheTimeoutReplyAndTheRequestNeverRuns) {
    // The main loop does not turn while the client waits.
    const auto path = socket;
    auto client = std::async(std::launch::async, [path] {
        return talk(path, R"({"command":"set_setting","args":{"key":"cursorBlink","value":false}})" "\n");
    });
    const ClientResult r = client.get();
    EXPECT_EQ(r.reply, "{\"ok\":false,\"error\":\"Zorvik did not answer in time.\"}\n");
    // When the main thread is free again the stale request is not run.
    drainMainQueue();
    drainMainQueue();
    EXPECT_TRUE(store->config().cursorBlink());
    EXPECT_TRUE(store->toasts.empty());
}

// The server's read and answer times far beyond what a loaded two-core
// machine needs to serve hundreds of clients: every one is answered, and
// how fast is not what is shown.
class PatientControlSocketTest : public ControlSocketTest {
protected:
    ControlServerLimits limits() const override {
        ControlServerLimits l;
        l.readTimeout = std::chrono::minutes(4);
        l.answerTimeout = std::chrono::minutes(4);
        return l;
    }
};

TEST_F(PatientControlSocketTest, ManyClientsAtOnceAreEachAnswered) {
    const auto path = socket;
    constexpr int kClients = 500;
    std::vector<std::future<ClientResult>> clients;
    for (int i = 0; i < kClients; ++i)
        clients.push_back(std::async(std::launch::async, [path, i] {
            return talk(path, "{\"command\":\"nope" + std::to_string(i) + "\"}\n");
        }));
    ASSERT_TRUE(spinUntil([&] {
        return std::all_of(clients.begin(), clients.end(), [](auto& f) {
            return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        });
    }, 300000));
    for (int i = 0; i < kClients; ++i) {
        EXPECT_EQ(clients[i].get().reply,
                  "{\"error\":\"Zorvik has no \\\"nope" + std::to_string(i) + "\\\" command.\",\"ok\":false}\n");
    }
}

TEST_F(ShortTimeoutTest, IdleConnectionsBeyondThePoolDoNotStarveHonestClients) {
    // More silent clients than threads: each is dropped after the read
    // time, and an honest request queued behind them is still answered.
    const auto path = socket;
    std::vector<std::future<ClientResult>> idle;
    for (int i = 0; i < 80; ++i)
        idle.push_back(std::async(std::launch::async, [path] { return talk(path, ""); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(ask("list_profiles")["ok"], true);
    for (auto& f : idle) {
        spinUntil([&] { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
        EXPECT_EQ(f.get().reply, "");
    }
}

class TinyPoolTest : public ControlSocketTest {
protected:
    ControlServerLimits limits() const override {
        ControlServerLimits l;
        // Far beyond what an honest request takes even on a loaded machine,
        // so "the silent ones still wait" does not depend on its speed.
        l.readTimeout = std::chrono::seconds(10);
        l.maxConnections = 2;
        l.maxWaiting = 1;
        return l;
    }
};

TEST_F(TinyPoolTest, SilentClientsTakeNoThreadFromAnHonestOne) {
    // More silent clients than threads and waiting places: they only wait
    // to be read, so the honest request is answered while they still wait.
    const auto path = socket;
    std::vector<std::future<ClientResult>> idle;
    for (int i = 0; i < 3; ++i)
        idle.push_back(std::async(std::launch::async, [path] { return talk(path, ""); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(ask("list_profiles")["ok"], true);
    for (auto& f : idle)
        EXPECT_EQ(f.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "not dropped yet";
    for (auto& f : idle)
        EXPECT_EQ(f.get().reply, "");
}

TEST_F(ControlSocketTest, TwoHundredIdleOrTricklingClientsDelayNoHonestOne) {
    // 200 connections that send nothing or a byte at a time hold the socket
    // open; the 5 s read deadline of each is far off.
    std::vector<int> idle;
    for (int i = 0; i < 200; ++i) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, socket.c_str(), sizeof addr.sun_path - 1);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        if (i % 2)
            ASSERT_EQ(::send(fd, "{", 1, MSG_NOSIGNAL), 1);
        idle.push_back(fd);
    }
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(ask("list_sessions")["ok"], true);
    const auto took = std::chrono::steady_clock::now() - started;
    std::cout << "[ figure ] honest request behind 200 idle clients: "
              << std::chrono::duration<double, std::milli>(took).count() << " ms\n";
    // Answered before any of them reached its deadline: all still open.
    int open = 0;
    for (int fd : idle) {
        char c;
        if (::recv(fd, &c, 1, MSG_DONTWAIT) < 0 && errno == EAGAIN)
            ++open;
        ::close(fd);
    }
    EXPECT_EQ(open, 200);
}

// An updater whose check never settles, as with a feed that trickles.
class CheckThatNeverEnds : public ControlAppState {
public:
    ControlUpdateState updateState() override {
        ControlUpdateState s;
        s.phase = ControlUpdatePhase::checking;
        return s;
    }
    void checkForUpdates() override { ++checks; }
    int checks = 0; // main thread
};

TEST_F(ControlSocketTest, AHundredUpdateChecksWaitingOnTheNetworkDelayNoOtherRequest) {
    auto app = std::make_shared<CheckThatNeverEnds>();
    store->app = app;
    const auto path = socket;
    using Clock = std::chrono::steady_clock;
    struct Answer {
        ClientResult result;
        Clock::time_point at;
    };
    std::vector<std::future<Answer>> checks;
    for (int i = 0; i < 100; ++i)
        checks.push_back(std::async(std::launch::async, [path] {
            ClientResult r = talk(path, "{\"command\":\"check_for_updates\"}\n");
            return Answer{std::move(r), Clock::now()};
        }));
    // Every request has reached the updater (each joins the one check), and
    // each waits for it to settle without holding a connection's thread.
    ASSERT_TRUE(spinUntil([&] { return app->checks == 100; }));
    EXPECT_EQ(ask("list_sessions")["ok"], true);
    const auto listed = Clock::now();
    for (auto& f : checks) {
        ASSERT_TRUE(spinUntil([&] { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        const Answer a = f.get();
        EXPECT_GT(a.at, listed) << "list_sessions waited behind a check";
        const json reply = json::parse(a.result.reply);
        EXPECT_EQ(reply["result"]["update"]["state"], "checking");
        EXPECT_EQ(reply["result"].value("note", ""), "Still checking after 10s \u2014 ask zorvik_status again.");
    }
}

// An updater whose check settles only when the test lets it, as a feed
// server holding its answer back would.
class CheckHeldOpen : public ControlAppState {
public:
    ControlUpdateState updateState() override {
        ControlUpdateState s;
        s.phase = released ? ControlUpdatePhase::upToDate : ControlUpdatePhase::checking;
        return s;
    }
    void checkForUpdates() override { ++checks; }
    int checks = 0;        // main thread
    bool released = false; // main thread
};

// More checks parked at once than there are threads and waiting places
// together: a quick command is still answered while every one of them
// waits, and each then gets the settled answer rather than a time-out.
TEST_F(ControlSocketTest, ThreeHundredParkedUpdateChecksHoldUpNoQuickCommand) {
    constexpr int parked = 320;
    auto app = std::make_shared<CheckHeldOpen>();
    store->app = app;
    const auto path = socket;
    std::vector<std::future<ClientResult>> checks;
    for (int i = 0; i < parked; ++i)
        checks.push_back(std::async(std::launch::async, [path] {
            return talk(path, "{\"command\":\"check_for_updates\"}\n");
        }));
    ASSERT_TRUE(spinUntil([&] { return app->checks == parked; }));
    // The check is still under way: the feed answers only after this reply.
    EXPECT_EQ(ask("list_sessions")["ok"], true);
    for (auto& f : checks)
        EXPECT_NE(f.wait_for(std::chrono::seconds(0)), std::future_status::ready) << "a check answered before the feed did";
    app->released = true;
    for (auto& f : checks) {
        ASSERT_TRUE(spinUntil([&] { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        const json reply = json::parse(f.get().reply);
        EXPECT_EQ(reply["result"]["update"]["state"], "up to date");
        EXPECT_FALSE(reply["result"].contains("note")) << reply.dump();
    }
}

TEST_F(ControlSocketTest, NoStoreYetAnswersStartingUp) {
    server.reset();
    server = std::make_unique<ControlServer>(socket);
    ASSERT_TRUE(server->start(std::weak_ptr<ControlStore>()));
    EXPECT_EQ(error(ask("list_sessions")),
              "Zorvik is starting up and has no sessions yet. Try again in a moment.");
    // The envelope check comes first.
    EXPECT_EQ(exchange("{}\n").reply, "{\"error\":\"Expected a JSON object with a \\\"command\\\".\",\"ok\":false}\n");
}

TEST_F(ControlSocketTest, ARequestAfterTheStoreIsGoneAnswersStartingUp) {
    store.reset();
    EXPECT_EQ(error(ask("zorvik_status")),
              "Zorvik is starting up and has no sessions yet. Try again in a moment.");
}

// A store whose saves do not reach the disk (a full disk).
class UnsavedStore : public FakeControlStore {
public:
    using FakeControlStore::FakeControlStore;
    void flushPendingSaves(std::function<void(const std::optional<std::string>&)> then) override {
        then(std::string("Zorvik could not write \u201cconfig.json\u201d: No space left on device."));
    }
};

TEST_F(ControlSocketTest, AChangeThatWasNotSavedIsNotAcknowledged) {
    server.reset();
    auto unsaved = std::make_shared<UnsavedStore>(home.path());
    server = std::make_unique<ControlServer>(socket);
    ASSERT_TRUE(server->start(unsaved));
    const json reply = ask("set_setting", {{"key", "fontSize"}, {"value", 19}});
    EXPECT_EQ(reply.value("ok", true), false) << reply.dump();
    EXPECT_EQ(reply.value("error", ""), "Zorvik could not write \u201cconfig.json\u201d: No space left on device.");
    EXPECT_TRUE(reply.contains("result")) << "what the change answered is kept: " << reply.dump();
    // A refusal stays the refusal it was.
    EXPECT_EQ(error(ask("set_setting", {{"key", "noSuchKey"}, {"value", 1}})).find("No space"), std::string::npos);
}

// A store whose saves end only when the test says (a disk that does not
// answer).
class HeldStore : public FakeControlStore {
public:
    using FakeControlStore::FakeControlStore;
    void flushPendingSaves(std::function<void(const std::optional<std::string>&)> then) override {
        held.push_back(std::move(then));
    }
    std::vector<std::function<void(const std::optional<std::string>&)>> held;
};

// The save a change's reply waits for does not end within the disk's
// patience: the reply says, as for a full disk, that the change applies
// and is saved once the disk allows, well before the reply's time is up;
// the save's end, when it comes, answers no one a second time. Before,
// the client waited the whole reply time and heard that Zorvik did not
// answer.
TEST_F(ControlSocketTest, AChangeWhoseSaveTheDiskHoldsIsAnsweredAsOnAFullDisk) {
    server.reset();
    auto held = std::make_shared<HeldStore>(home.path());
    ControlServerLimits limits;
    limits.diskPatience = std::chrono::milliseconds(200);
    limits.answerTimeout = std::chrono::minutes(5);
    server = std::make_unique<ControlServer>(socket, limits);
    ASSERT_TRUE(server->start(held));
    const auto asked = std::chrono::steady_clock::now();
    const json reply = ask("set_setting", {{"key", "fontSize"}, {"value", 19}});
    EXPECT_LT(std::chrono::steady_clock::now() - asked, limits.answerTimeout);
    EXPECT_EQ(reply.value("ok", true), false) << reply.dump();
    EXPECT_EQ(reply.value("error", ""), savedWhenTheDiskAllows(diskNotAnswering));
    EXPECT_TRUE(reply.contains("result")) << "what the change answered is kept: " << reply.dump();
    ASSERT_EQ(held->held.size(), 1u);
    held->held.front()(std::nullopt); // the disk answers: the reply is already out
    drainMainQueue();
    // A save that ends in time answers as always.
    auto client = std::async(std::launch::async, [path = socket] {
        return talk(path, R"({"command":"set_setting","args":{"key":"cursorBlink","value":false}})" "\n");
    });
    ASSERT_TRUE(spinUntil([&] { return held->held.size() == 2; }));
    held->held.back()(std::nullopt);
    ASSERT_TRUE(spinUntil([&] { return client.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(json::parse(client.get().reply).value("ok", false), true);
}

TEST(ControlServerFile, SocketIsPrivateInAPrivateDirectoryAndStopRemovesIt) {
    TempHome home;
    const fs::path path = ControlServer::defaultSocketPath();
    EXPECT_EQ(path, AppVariants::configDir(AppVariants::current()) / "control.sock");
    ASSERT_FALSE(fs::exists(path.parent_path()));
    auto store = std::make_shared<FakeControlStore>(home.path());
    ControlServer server(path);
    ASSERT_TRUE(server.start(store));
    EXPECT_TRUE(server.isListening());
    EXPECT_TRUE(isSocket(path));
    EXPECT_EQ(permissionsOf(path), 0600u);
    EXPECT_EQ(permissionsOf(path.parent_path()), 0700u);

    // A second start changes nothing.
    EXPECT_TRUE(server.start(store));
    server.stop();
    EXPECT_FALSE(server.isListening());
    EXPECT_FALSE(fs::exists(path));
    EXPECT_FALSE(talk(path, "{}\n").connected);
}

TEST(ControlServerFile, StopListeningLeavesTheFileAndTheNextStartReplacesIt) {
    TempHome home;
    const fs::path path = home.path() / "cfg" / "control.sock";
    auto store = std::make_shared<FakeControlStore>(home.path());
    {
        ControlServer first(path);
        ASSERT_TRUE(first.start(store));
        first.stopListening();
        EXPECT_TRUE(isSocket(path));
        // Off: stop() does nothing, not even the unlink.
        first.stop();
        EXPECT_TRUE(isSocket(path));
    }
    ControlServer second(path);
    ASSERT_TRUE(second.start(store));
    const ClientResult r = whileLoopTurns<ClientResult>([path] { return talk(path, "{\"command\":\"x\"}\n"); });
    EXPECT_EQ(r.reply, "{\"error\":\"Zorvik has no \\\"x\\\" command.\",\"ok\":false}\n");
}

// Sends `line` (if any) and reads until the server closes.
std::string requestOn(int fd, const std::string& line) {
    if (!line.empty())
        EXPECT_EQ(::send(fd, line.data(), line.size(), MSG_NOSIGNAL), ssize_t(line.size()));
    std::string reply;
    char buf[4096];
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;)
        reply.append(buf, std::size_t(n));
    ::close(fd);
    return reply;
}

// Stepping aside for another process: a client already connected is
// answered, whether its line was sent before the stop or after; from
// then on connections are refused, and none made is left unanswered.
TEST_F(ControlSocketTest, StopListeningAnswersTheClientsAlreadyConnectedAndRefusesTheRest) {
    const std::string line = "{\"command\":\"x\"}\n";
    const std::string answer = "{\"error\":\"Zorvik has no \\\"x\\\" command.\",\"ok\":false}\n";
    const int sentBefore = connectTo(socket);
    const int sentAfter = connectTo(socket);
    ASSERT_GE(sentBefore, 0);
    ASSERT_GE(sentAfter, 0);
    ASSERT_EQ(::send(sentBefore, line.data(), line.size(), MSG_NOSIGNAL), ssize_t(line.size()));
    server->stopListening();
    // Refused from the stop itself, before the reader has woken: a process
    // taking the socket over at once finds nobody listening.
    const int late = connectTo(socket);
    EXPECT_LT(late, 0) << "a connection made after the stop";
    if (late >= 0)
        ::close(late);
    EXPECT_EQ(whileLoopTurns<std::string>([sentBefore] { return requestOn(sentBefore, ""); }), answer);
    EXPECT_EQ(whileLoopTurns<std::string>([sentAfter, line] { return requestOn(sentAfter, line); }), answer);
    EXPECT_TRUE(isSocket(socket)) << "the file is left for the process taking over";
}

// How many sessions the server that answers `request` on the connection
// `fd` lists: which of two stores answered it. -1 without an answer.
int sessionsListedOn(int fd) {
    const std::string line = "{\"command\":\"list_sessions\"}\n";
    const json reply =
        json::parse(whileLoopTurns<std::string>([fd, line] { return requestOn(fd, line); }), nullptr, false);
    if (!reply.is_object() || !reply.value("ok", false))
        return -1;
    return int(reply["result"]["sessions"].size());
}

ino_t fileOf(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// A live update's hand-over of the listening socket: from the moment the
// running server hands it over, a client connecting waits in its queue (it
// is never refused) and is answered by the server that takes the socket;
// one whose line came before is answered too. When the taking server goes
// without a word (its process killed in a rollback), the running one takes
// its socket up again and answers what waits meanwhile. The socket file
// stays the same all through.
TEST(ControlServerFile, AHandedOverSocketQueuesEveryClientForTheServerTakingItAndBackForARollback) {
    TempHome home;
    const fs::path path = home.path() / "cfg" / "control.sock";
    auto running = std::make_shared<FakeControlStore>(home.path()); // lists none
    auto taking = std::make_shared<FakeControlStore>(home.path());
    taking->spawn(std::nullopt, std::nullopt); // lists one
    ControlServer first(path);
    ASSERT_TRUE(first.start(running));
    const ino_t file = fileOf(path);
    ASSERT_NE(file, 0u);

    const int before = connectTo(path);
    ASSERT_GE(before, 0);
    const std::string line = "{\"command\":\"list_sessions\"}\n";
    ASSERT_EQ(::send(before, line.data(), line.size(), MSG_NOSIGNAL), ssize_t(line.size()));
    const int handed = first.handOverListening();
    ASSERT_GE(handed, 0);
    EXPECT_FALSE(first.isListening());
    EXPECT_EQ(first.handOverListening(), handed) << "the socket is kept, once";
    const int waiting = connectTo(path);
    ASSERT_GE(waiting, 0) << "refused while handed over";
    {
        ControlServer second(path);
        second.listenOn(::fcntl(handed, F_DUPFD_CLOEXEC, 0));
        ASSERT_TRUE(second.start(taking)) << second.failure();
        EXPECT_EQ(sessionsListedOn(waiting), 1) << "not answered by the server that took the socket";
        const int later = connectTo(path);
        ASSERT_GE(later, 0);
        EXPECT_EQ(sessionsListedOn(later), 1);
        // Taken by either, and answered.
        const std::string reply = whileLoopTurns<std::string>([before] { return requestOn(before, ""); });
        EXPECT_EQ(json::parse(reply, nullptr, false).value("ok", false), true) << reply;
        EXPECT_EQ(fileOf(path), file);
    }
    const int whileNobody = connectTo(path);
    ASSERT_GE(whileNobody, 0) << "refused between the two";
    ASSERT_TRUE(first.start(running)) << first.failure();
    EXPECT_TRUE(first.isListening());
    EXPECT_EQ(sessionsListedOn(whileNobody), 0);
    const int after = connectTo(path);
    ASSERT_GE(after, 0);
    EXPECT_EQ(sessionsListedOn(after), 0);
    EXPECT_EQ(fileOf(path), file);
    first.stop();
    EXPECT_FALSE(fs::exists(path));
}

// A descriptor handed over that is not the socket listening at the path
// (another process's mistake) is closed unused, and the server taking it
// over makes a socket of its own there, even while the one handed over
// still holds the old file.
TEST(ControlServerFile, AHandedOverDescriptorThatIsNotTheListeningSocketGivesWayToASocketOfItsOwn) {
    struct Case {
        const char* name;
        std::function<int(const fs::path& home)> make;
    };
    const Case cases[] = {
        {"a connected pair's end", [](const fs::path&) {
             int p[2] = {-1, -1};
             ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, p);
             ::close(p[1]);
             return p[0];
         }},
        {"a pipe", [](const fs::path&) {
             int p[2] = {-1, -1};
             ::pipe2(p, O_CLOEXEC);
             ::close(p[1]);
             return p[0];
         }},
        {"the socket of another path", [](const fs::path& home) {
             ControlServer other(home / "other" / "control.sock");
             other.start(std::weak_ptr<ControlStore>());
             const int kept = other.handOverListening();
             return kept >= 0 ? ::fcntl(kept, F_DUPFD_CLOEXEC, 0) : -1;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        const fs::path path = home.path() / "cfg" / "control.sock";
        auto running = std::make_shared<FakeControlStore>(home.path());
        auto taking = std::make_shared<FakeControlStore>(home.path());
        taking->spawn(std::nullopt, std::nullopt);
        ControlServer first(path);
        ASSERT_TRUE(first.start(running));
        const ino_t file = fileOf(path);
        ASSERT_GE(first.handOverListening(), 0);
        const int wrong = c.make(home.path());
        ASSERT_GE(wrong, 0);
        ControlServer second(path);
        second.listenOn(wrong);
        ASSERT_TRUE(second.start(taking)) << second.failure();
        EXPECT_NE(fileOf(path), file) << "no socket of its own";
        const int client = connectTo(path);
        ASSERT_GE(client, 0);
        EXPECT_EQ(sessionsListedOn(client), 1);
    }
}

TEST(ControlServerFile, AStaleFileFromAnEarlierRunIsReplaced) {
    // What a crashed run leaves: a file, or a socket nothing listens on.
    for (const bool socketLeft : {false, true}) {
        SCOPED_TRACE(socketLeft ? "a socket" : "a file");
        TempHome home;
        const fs::path path = home.path() / "cfg" / "control.sock";
        fs::create_directories(path.parent_path());
        if (socketLeft) {
            ControlServer crashed(path);
            ASSERT_TRUE(crashed.start(std::make_shared<FakeControlStore>(home.path())));
            crashed.stopListening();
            ASSERT_TRUE(isSocket(path));
        } else {
            std::ofstream(path) << "left over";
        }
        EXPECT_FALSE(ControlServer::answers(path));
        ControlServer server(path);
        ASSERT_TRUE(server.start(std::make_shared<FakeControlStore>(home.path())));
        EXPECT_TRUE(isSocket(path));
        EXPECT_TRUE(ControlServer::answers(path));
    }
}

// Another Zorvik on the same settings folder (another login on the same
// home) keeps the socket its sessions were given: a later start leaves it
// alone, stays off, and removes nothing when stopped; once the other
// steps aside the socket is taken at once, as in a live update.
TEST(ControlServerFile, ASocketAnotherServerAnswersOnIsLeftToIt) {
    TempHome home;
    const fs::path path = home.path() / "cfg" / "control.sock";
    auto store = std::make_shared<FakeControlStore>(home.path());
    ControlServer first(path);
    ASSERT_TRUE(first.start(store));
    struct stat before {};
    ASSERT_EQ(::lstat(path.c_str(), &before), 0);

    ControlServer second(path);
    EXPECT_FALSE(second.start(store));
    EXPECT_FALSE(second.isListening());
    second.stop();
    struct stat after {};
    ASSERT_EQ(::lstat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the first server's socket was replaced";
    const std::string answer = "{\"error\":\"Zorvik has no \\\"x\\\" command.\",\"ok\":false}\n";
    EXPECT_EQ(whileLoopTurns<ClientResult>([path] { return talk(path, "{\"command\":\"x\"}\n"); }).reply, answer);

    first.stopListening();
    EXPECT_TRUE(second.start(store));
    EXPECT_EQ(whileLoopTurns<ClientResult>([path] { return talk(path, "{\"command\":\"x\"}\n"); }).reply, answer);
}

TEST(ControlServerFile, APathOverTheLimitLeavesTheServerOffAndALaterStartTriesAgain) {
    TempHome home;
    fs::path dir = home.path();
    while (dir.string().size() < 100)
        dir /= "deeper";
    const fs::path path = dir / "control.sock";
    ASSERT_GT(path.string().size(), ControlServer::maxPathBytes);
    ControlServer server(path);
    EXPECT_FALSE(server.start(std::make_shared<FakeControlStore>(home.path())));
    EXPECT_FALSE(server.isListening());
    EXPECT_FALSE(fs::exists(path));

    // 103 bytes exactly is still bound.
    fs::path exact = home.path() / "d";
    const std::size_t fixed = (exact / "control.sock").string().size();
    exact = home.path() / std::string(ControlServer::maxPathBytes - fixed + 1, 'd');
    ASSERT_EQ((exact / "control.sock").string().size(), ControlServer::maxPathBytes);
    ControlServer fits(exact / "control.sock");
    EXPECT_TRUE(fits.start(std::make_shared<FakeControlStore>(home.path())));
}

TEST(ControlServerFile, ADirectoryOfAnotherUserIsRefused) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to hand a directory to another user";
    TempHome home;
    const fs::path dir = home.path() / "theirs";
    fs::create_directories(dir);
    ASSERT_EQ(::chown(dir.c_str(), 65534, 65534), 0);
    ControlServer server(dir / "control.sock");
    EXPECT_FALSE(server.start(std::make_shared<FakeControlStore>(home.path())));
}

TEST_F(ControlSocketTest, AnotherUsersConnectionGetsNoReply) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to connect as another user";
    // Open the file and its folder so only the peer check stands in the way.
    ASSERT_EQ(::chmod(home.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(socket.parent_path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(socket.c_str(), 0666), 0);
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        char verdict = 'x';
        if (::setgid(65534) == 0 && ::setuid(65534) == 0) {
            const ClientResult r = talk(socket, "{\"command\":\"list_profiles\"}\n");
            verdict = !r.connected ? 'c' : r.reply.empty() ? 'n' : 'r';
        }
        (void)!::write(pipeFds[1], &verdict, 1);
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    char verdict = '?';
    whileLoopTurns<int>([&] { return static_cast<int>(::read(pipeFds[0], &verdict, 1)); });
    ::close(pipeFds[0]);
    ::waitpid(child, nullptr, 0);
    EXPECT_EQ(verdict, 'n') << "c: could not connect, r: got a reply, x: could not change user";
    EXPECT_TRUE(store->toasts.empty());
    // This user is still served.
    EXPECT_EQ(ask("list_profiles")["ok"], true);
}

} // namespace
} // namespace zorvik::test
