// A handoff connection over a real socket pair: arrival order on the main
// thread, one close notice after the last message, descriptors never lost,
// and a local shutdown that closes the socket once and reports nothing.
#include "handoff/HandoffConnection.h"
#include "handoff/HandoffWire.h"

#include "EventLoop.h"
#include "HandoffTestSupport.h"
#include "platform/MainQueue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sys/ioctl.h>

namespace zorvik {
namespace {

using namespace HandoffMessages;
using test::SocketPair;

// Everything a connection reported, in order.
struct Recorder {
    std::vector<std::string> events;
    std::vector<int> descriptors;
    bool offMainThread = false;

    void attach(HandoffConnection& connection) {
        connection.onMessage = [this](HandoffMessage message, std::vector<int> fds) {
            offMainThread = offMainThread || !MainQueue::isMainThread();
            events.push_back(std::string(HandoffMessageJson::name(message)) + "/" + std::to_string(fds.size()));
            descriptors.insert(descriptors.end(), fds.begin(), fds.end());
        };
        connection.onClose = [this](std::optional<std::string> error) {
            offMainThread = offMainThread || !MainQueue::isMainThread();
            events.push_back("close:" + error.value_or("none"));
        };
    }
    bool closed() const { return !events.empty() && events.back().rfind("close:", 0) == 0; }
    ~Recorder() {
        for (int fd : descriptors)
            ::close(fd);
    }
};

void sendRaw(int socket, const HandoffMessage& message, const std::vector<int>& fds = {}) {
    HandoffWire::send(socket, HandoffMessageJson::encode(message), fds);
}

bool threadNamed(const std::string& name) {
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string line;
        std::getline(comm, line);
        if (line == name)
            return true;
    }
    return false;
}

// Shuts the connection down and waits until its socket is closed. The close
// runs on the write queue once the reader thread has let go, which can be
// after the test (or the case) ends: a later one counting the open
// descriptors would see it vanish under its feet.
void closeFully(HandoffConnection& connection) {
    connection.shutdown();
    connection.flush();
}

TEST(HandoffConnection, DeliversInArrivalOrderThenClosesOnce) {
    SocketPair pair;
    int p[2];
    ASSERT_EQ(::pipe2(p, O_CLOEXEC), 0);
    auto connection = HandoffConnection::make(pair.b);
    pair.b = -1; // the connection's now
    Recorder recorder;
    recorder.attach(*connection);
    connection->start();
    EXPECT_TRUE(test::spinUntil([] { return threadNamed("handoff.read"); }));

    sendRaw(pair.a, Hello{1, "t", "v"});
    sendRaw(pair.a, Terminals{{{"S-1", 7}}, {}}, {p[0]});
    sendRaw(pair.a, Heartbeat{1, {}});
    pair.closeA();
    ASSERT_TRUE(test::spinUntil([&] { return recorder.closed(); }));
    EXPECT_EQ(recorder.events,
              (std::vector<std::string>{"hello/0", "terminals/1", "heartbeat/0", "close:none"}));
    EXPECT_FALSE(recorder.offMainThread);
    ASSERT_EQ(::write(p[1], "x", 1), 1);
    char c = 0;
    EXPECT_EQ(::read(recorder.descriptors.at(0), &c, 1), 1);
    ::close(p[0]);
    ::close(p[1]);
    closeFully(*connection);
}

TEST(HandoffConnection, BrokenStreamsEndWithTheirFailure) {
    struct Case {
        const char* what;
        std::function<void(int peer, int pipeEnd)> peer;
        std::string close;
    };
    const Case cases[] = {
        {"inside a frame", [](int peer, int) { test::writeRaw(peer, test::header(10, 0) + "{\"pre"); },
         "close:malformed(\"stream ended inside a payload\")"},
        {"a payload that is no message",
         [](int peer, int pipeEnd) { HandoffWire::send(peer, R"({"quitting":{},"commit":{}})", std::vector{pipeEnd}); },
         "close:Invalid number of keys found, expected one."},
    };
    for (const Case& c : cases) {
        SocketPair pair;
        int p[2];
        ASSERT_EQ(::pipe2(p, O_CLOEXEC), 0);
        auto connection = HandoffConnection::make(std::exchange(pair.b, -1));
        Recorder recorder;
        recorder.attach(*connection);
        const int before = test::openDescriptorCount();
        connection->start();
        c.peer(pair.a, p[0]);
        pair.closeA();
        ASSERT_TRUE(test::spinUntil([&] { return recorder.closed(); })) << c.what;
        EXPECT_EQ(recorder.events, std::vector<std::string>{c.close}) << c.what;
        // The peer's end is gone; the frame's descriptor was closed.
        EXPECT_EQ(test::openDescriptorCount(), before - 1) << c.what;
        ::close(p[0]);
        ::close(p[1]);
        closeFully(*connection);
    }
}

TEST(HandoffConnection, WithoutAHandlerTheDescriptorsAreClosed) {
    SocketPair pair;
    int p[2];
    ASSERT_EQ(::pipe2(p, O_CLOEXEC), 0);
    auto connection = HandoffConnection::make(std::exchange(pair.b, -1));
    bool closed = false;
    connection->onClose = [&](std::optional<std::string>) { closed = true; };
    const int before = test::openDescriptorCount();
    connection->start();
    sendRaw(pair.a, Terminals{{{"S-1", 7}}, {}}, {p[0]});
    pair.closeA();
    ASSERT_TRUE(test::spinUntil([&] { return closed; }));
    EXPECT_EQ(test::openDescriptorCount(), before - 1);
    ::close(p[0]);
    ::close(p[1]);
    closeFully(*connection);
}

TEST(HandoffConnection, ALocalShutdownReportsNothingAndStillDeliversWhatWasRead) {
    SocketPair pair;
    int p[2];
    ASSERT_EQ(::pipe2(p, O_CLOEXEC), 0);
    auto connection = HandoffConnection::make(pair.b);
    Recorder recorder;
    recorder.attach(*connection);
    const int before = test::openDescriptorCount();
    connection->start();
    sendRaw(pair.a, Ready{1, 0}, {p[0]});
    // Once the frame's descriptor is here the reader has the message.
    ASSERT_TRUE(test::spinUntil([&] { return test::openDescriptorCount() == before + 1; }, 60000));
    connection->shutdown();
    connection->shutdown();
    ASSERT_TRUE(test::spinUntil([&] { return !recorder.events.empty(); }));
    connection->flush();
    test::drainMainQueue();
    EXPECT_EQ(recorder.events, std::vector<std::string>{"ready/1"});
    EXPECT_EQ(::fcntl(pair.b, F_GETFD), -1) << "the socket is closed";
    pair.b = -1;

    // A send after the shutdown never writes to the old number, even when
    // a new descriptor took it.
    int reuse[2];
    ASSERT_EQ(::pipe2(reuse, O_CLOEXEC), 0);
    std::optional<std::string> result;
    connection->send(Commit{}, {}, [&](std::optional<std::string> error) { result = error.value_or("sent"); });
    connection->flush();
    ASSERT_TRUE(test::spinUntil([&] { return result.has_value(); }));
    EXPECT_EQ(*result, "closed");
    int pending = -1;
    ASSERT_EQ(::ioctl(reuse[0], FIONREAD, &pending), 0);
    EXPECT_EQ(pending, 0);
    for (int fd : {reuse[0], reuse[1], p[0], p[1]})
        ::close(fd);
}

TEST(HandoffConnection, SendWritesOnTheQueueAndReportsToTheMainThread) {
    SocketPair pair;
    auto connection = HandoffConnection::make(std::exchange(pair.b, -1));
    connection->start();

    std::vector<std::string> results;
    connection->send(Prepared{}, {}, [&](std::optional<std::string> error) { results.push_back(error.value_or("ok")); });
    connection->flush();
    pollfd ready{pair.a, POLLIN, 0};
    EXPECT_EQ(::poll(&ready, 1, 0), 1) << "flush returns after the frame was written";
    EXPECT_EQ(HandoffMessageJson::decode(HandoffWire::receive(pair.a).payload), HandoffMessage(Prepared{}));

    // A text that is not UTF-8: refused before anything is written.
    HandoffSessionRecord record;
    record.title = "\xff";
    connection->send(Created{record, 1}, {}, [&](std::optional<std::string> error) {
        results.push_back(error ? "not sent" : "sent");
    });
    connection->flush();
    EXPECT_EQ(::poll(&ready, 1, 0), 0);
    ASSERT_TRUE(test::spinUntil([&] { return results.size() == 2; }));
    EXPECT_EQ(results, (std::vector<std::string>{"ok", "not sent"}));

    // A failed write without a completion shows nothing.
    pair.closeA();
    connection->send(Commit{});
    connection->flush();
    closeFully(*connection);
}

} // namespace
} // namespace zorvik
