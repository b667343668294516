// Frames over real socket pairs and a real listening socket: limits,
// broken streams and descriptors that arrive as working duplicates.
#include "handoff/HandoffWire.h"

#include "HandoffTestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <csignal>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <pty.h>
#include <thread>

namespace zorvik {
namespace {

using HandoffWire::Failure;
using test::SocketPair;

// Turns the outcome of `fn` into text, so one string comparison covers both the kind of failure
// and its details. Only a Failure is caught; an exception of another type passes through to the
// test runner.
std::string failureOf(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const Failure& f) {
        return f.text();
    }
    return "no failure";
}

// Asks without waiting, as the timeout is 0. poll also reports a hangup nobody asked for, so a
// false answer means "nothing was written" only while the other end is still open.
bool readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1;
}

TEST(HandoffWire, AFrameWithoutDescriptorsCarriesNoControlMessage) {
    SocketPair pair;
    HandoffWire::send(pair.a, "{}");
    unsigned char bytes[8];
    alignas(cmsghdr) unsigned char control[64];
    iovec io{bytes, sizeof bytes};
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    // Room is offered for a control message, and recvmsg overwrites msg_controllen with what it
    // really stored. The 0 checked below therefore means none came, not that none could be
    // received.
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ASSERT_EQ(::recvmsg(pair.b, &message, 0), 8);
    EXPECT_EQ(message.msg_controllen, 0u);
    // The six header bytes 00 00 00 02 00 00, then the two of the payload: 8 in all.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 8), test::header(2, 0) + "{}");
}

TEST(HandoffWire, SixtyFourDescriptorsArriveAsWorkingDuplicates) {
    SocketPair pair;
    // A real terminal's master first, then 63 pipes' read ends.
    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    // The master takes slot 0, so the pipe written through writers[i] is read back through
    // descriptors[i + 1].
    std::vector<int> sent{master};
    std::vector<int> writers;
    for (int i = 0; i < 63; ++i) {
        int p[2];
        ASSERT_EQ(::pipe2(p, O_CLOEXEC), 0);
        sent.push_back(p[0]);
        writers.push_back(p[1]);
    }
    HandoffWire::send(pair.a, "sixty-four", sent);
    const HandoffWire::Frame frame = HandoffWire::receive(pair.b);
    EXPECT_EQ(frame.payload, "sixty-four");
    ASSERT_EQ(frame.descriptors.size(), 64u);
    // The sender still owns its own: closing them leaves the duplicates working.
    for (int fd : sent)
        ::close(fd);
    // Close-on-exec belongs to a single descriptor and does not travel with it, so the receiving
    // side has to set it on each duplicate.
    for (int fd : frame.descriptors)
        EXPECT_EQ(::fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);

    // No newline here: the terminal's default output processing would turn it into two bytes and
    // upset the count of 14.
    ASSERT_EQ(::write(slave, "from the shell", 14), 14);
    char buffer[64];
    ASSERT_EQ(::read(frame.descriptors[0], buffer, sizeof buffer), 14);
    EXPECT_EQ(std::string(buffer, 14), "from the shell");
    // The newline matters: in its default line mode the terminal hands input to the slave's reader
    // only once a line is complete.
    ASSERT_EQ(::write(frame.descriptors[0], "typed\n", 6), 6);
    const ssize_t n = ::read(slave, buffer, sizeof buffer);
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(buffer, std::size_t(n)), "typed\n");
    for (std::size_t i = 0; i < writers.size(); ++i) {
        const std::string mark = std::to_string(i);
        ASSERT_EQ(::write(writers[i], mark.data(), mark.size()), ssize_t(mark.size()));
        ASSERT_EQ(::read(frame.descriptors[i + 1], buffer, sizeof buffer), ssize_t(mark.size()));
        EXPECT_EQ(std::string(buffer, mark.size()), mark);
        ::close(writers[i]);
    }
    for (int fd : frame.descriptors)
        ::close(fd);
    ::close(slave);
}

TEST(HandoffWire, LimitsAreCheckedOnBothSides) {
    SocketPair pair;
    // One more than the 64 that passed above. The count alone decides, so repeating descriptor 0
    // is enough.
    std::vector<int> many(65, 0);
    EXPECT_EQ(failureOf([&] { HandoffWire::send(pair.a, "x", many); }), "malformed(\"65 descriptors in one frame\")");
    EXPECT_FALSE(readable(pair.b)) << "nothing was written";

    const std::string largest(HandoffWire::maxPayload, 'x');
    // A payload of this size does not fit in the socket's buffer, so send blocks until the other
    // end reads. Sending and receiving on one thread would never finish.
    std::thread writer([&] { HandoffWire::send(pair.a, largest); });
    const HandoffWire::Frame frame = HandoffWire::receive(pair.b);
    writer.join();
    EXPECT_EQ(frame.payload.size(), 67108864u);
    // Compared inside EXPECT_TRUE, so that a mismatch does not print two strings of 64 MiB each.
    EXPECT_TRUE(frame.payload == largest);

    const std::string over(std::size_t(HandoffWire::maxPayload) + 1, 'x');
    EXPECT_EQ(failureOf([&] { HandoffWire::send(pair.a, over); }), "malformed(\"payload of 67108865 bytes\")");
    EXPECT_FALSE(readable(pair.b)) << "nothing was written";
    // Only a header is sent, with the length bytes 04 00 00 01. The sender stays open, so a
    // receive that waited for the payload before checking the length would hang here.
    test::writeRaw(pair.a, test::header(67108865, 0));
    EXPECT_EQ(failureOf([&] { HandoffWire::receive(pair.b); }), "malformed(\"payload of 67108865 bytes\")");

    // An empty payload is a valid frame of six bytes, not an end of stream. Its arrival also shows
    // that the refused header before it was consumed whole.
    HandoffWire::send(pair.a, "");
    EXPECT_EQ(HandoffWire::receive(pair.b).payload, "");
}

TEST(HandoffWire, TheEndOfTheStreamInsideAFrameIsNamed) {
    struct Case {
        const char* what;
        std::string bytes;
        std::string failure;
    };
    // The cuts fall at both edges of the six-byte header and after 3 of 5 payload bytes. An end
    // before the first byte is an orderly close, not a malformed frame.
    const Case cases[] = {
        {"before a header", "", "closed"},
        {"after one header byte", test::header(5, 0).substr(0, 1), "malformed(\"stream ended inside a header\")"},
        {"after five header bytes", test::header(5, 0).substr(0, 5), "malformed(\"stream ended inside a header\")"},
        {"inside a payload", test::header(5, 0) + "abc", "malformed(\"stream ended inside a payload\")"},
    };
    for (const Case& c : cases) {
        SocketPair pair;
        if (!c.bytes.empty())
            test::writeRaw(pair.a, c.bytes);
        // Bytes already queued are still delivered, then the reader sees the end of the stream.
        // Without this close, receive would wait for the rest.
        pair.closeA();
        EXPECT_EQ(failureOf([&] { HandoffWire::receive(pair.b); }), c.failure) << c.what;
    }
    EXPECT_EQ(Failure::closed(), Failure::closed());
    EXPECT_NE(Failure::system("read", 5), Failure::system("write", 5));
}

// Sends `bytes` with one sendmsg, passing `descriptors` along.
void sendPiece(int socket, const std::string& bytes, const std::vector<int>& descriptors) {
    iovec io{const_cast<char*>(bytes.data()), bytes.size()};
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    // Room for 8 descriptors, which is the most a caller may pass. The alignment lets the buffer
    // be used in place as a cmsghdr.
    alignas(cmsghdr) unsigned char control[CMSG_SPACE(8 * sizeof(int))] = {};
    if (!descriptors.empty()) {
        message.msg_control = control;
        // Must be set before CMSG_FIRSTHDR, which returns null when the length cannot hold a
        // header. CMSG_SPACE counts the trailing padding, while cmsg_len below leaves it out.
        message.msg_controllen = CMSG_SPACE(descriptors.size() * sizeof(int));
        cmsghdr* c = CMSG_FIRSTHDR(&message);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(descriptors.size() * sizeof(int));
        std::memcpy(CMSG_DATA(c), descriptors.data(), descriptors.size() * sizeof(int));
    }
    ASSERT_EQ(::sendmsg(socket, &message, MSG_NOSIGNAL), ssize_t(bytes.size()));
}

TEST(HandoffWire, AHeaderInPiecesIsReassembledWithItsDescriptors) {
    SocketPair pair;
    int p1[2], p2[2];
    ASSERT_EQ(::pipe(p1), 0);
    ASSERT_EQ(::pipe(p2), 0);
    // The bytes are 00 00 00 03 00 02. Both descriptors travel before the count in the last two
    // bytes is complete, so receive has to keep them until it knows how many to expect.
    const std::string head = test::header(3, 2);
    // One descriptor with the first byte, one with the fourth.
    for (std::size_t i = 0; i < head.size(); ++i)
        sendPiece(pair.a, head.substr(i, 1), i == 0 ? std::vector{p1[0]} : i == 3 ? std::vector{p2[0]} : std::vector<int>{});
    test::writeRaw(pair.a, "abc");
    const HandoffWire::Frame frame = HandoffWire::receive(pair.b);
    EXPECT_EQ(frame.payload, "abc");
    ASSERT_EQ(frame.descriptors.size(), 2u);
    // Written to the second pipe and read from the second slot: descriptors keep the order in
    // which they arrived.
    ASSERT_EQ(::write(p2[1], "2", 1), 1);
    char c = 0;
    ASSERT_EQ(::read(frame.descriptors[1], &c, 1), 1);
    EXPECT_EQ(c, '2');
    for (int fd : {p1[0], p1[1], p2[0], p2[1], frame.descriptors[0], frame.descriptors[1]})
        ::close(fd);
}

TEST(HandoffWire, AMissingDescriptorFailsTheFrameAndClosesTheOthers) {
    SocketPair pair;
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    // Counted with the socket pair and the pipe already open, so a duplicate left behind by
    // receive would be the only difference.
    const int before = test::openDescriptorCount();
    sendPiece(pair.a, test::header(0, 2), {p[0]});
    EXPECT_EQ(failureOf([&] { HandoffWire::receive(pair.b); }), "malformed(\"header names 2 descriptors, 1 arrived\")");
    EXPECT_EQ(test::openDescriptorCount(), before) << "the one that arrived is closed";
    ::close(p[0]);
    ::close(p[1]);
}

TEST(HandoffWire, WritingToAVanishedPeerFailsWithoutASignal) {
    SocketPair pair;
    pair.closeB();
    // SIGPIPE keeps its default action: the test process would end on one.
    EXPECT_EQ(failureOf([&] { HandoffWire::send(pair.a, "anyone?"); }), "system(\"sendmsg\", 32)");
}

TEST(HandoffWire, ListensOnAPathOfAtMost103Bytes) {
    QTemporaryDir dir("/tmp/hw-XXXXXX");
    ASSERT_TRUE(dir.isValid());
    const std::string folder = dir.path().toStdString() + "/";
    // Pads the name to the exact limit: a folder of 15 bytes gets 88 more, and `over` then has
    // 104.
    const std::string fits = folder + std::string(103 - folder.size(), 's');
    const std::string over = fits + "s";
    ASSERT_EQ(fits.size(), 103u);

    const int listener = HandoffWire::listen(fits);
    struct stat st {};
    ASSERT_EQ(::stat(fits.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(::fcntl(listener, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    ::close(listener);

    const int before = test::openDescriptorCount();
    EXPECT_EQ(failureOf([&] { HandoffWire::listen(over); }), "malformed(\"socket path is over 103 bytes\")");
    EXPECT_EQ(test::openDescriptorCount(), before);
    // bind fails on the missing folder when a socket already exists, so the count below shows that
    // this path closes it too.
    EXPECT_EQ(failureOf([&] { HandoffWire::listen(folder + "missing/h.sock"); }),
              "system(\"bind\", " + std::to_string(ENOENT) + ")");
    EXPECT_EQ(test::openDescriptorCount(), before);
}

TEST(HandoffWire, AcceptOneWaitsForAtMostOneConnection) {
    QTemporaryDir dir("/tmp/hw-XXXXXX");
    const std::string path = dir.path().toStdString() + "/h.sock";
    const int listener = HandoffWire::listen(path);
    ::fcntl(listener, F_SETFL, ::fcntl(listener, F_GETFL) | O_NONBLOCK);
    // Running out of time is an empty answer, not a Failure.
    EXPECT_EQ(HandoffWire::acceptOne(listener, 0.05), std::nullopt);

    const int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const auto address = HandoffWire::unixAddress(path);
    ASSERT_TRUE(address);
    // Connecting succeeds before anyone accepts, because the listener queues the connection. One
    // thread can therefore play both sides.
    ASSERT_EQ(::connect(client, reinterpret_cast<const sockaddr*>(&address->address), address->length), 0);
    const auto accepted = HandoffWire::acceptOne(listener, 30);
    ASSERT_TRUE(accepted);
    // The accepted socket must block although the listener was made non-blocking above.
    EXPECT_EQ(::fcntl(*accepted, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_EQ(::fcntl(*accepted, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    HandoffWire::send(client, "hello");
    EXPECT_EQ(HandoffWire::receive(*accepted).payload, "hello");
    ::close(*accepted);
    ::close(client);
    ::close(listener);
}

TEST(HandoffWire, ASignalDoesNotCutTheWaitShort) {
    QTemporaryDir dir("/tmp/hw-XXXXXX");
    const std::string path = dir.path().toStdString() + "/h.sock";
    const int listener = HandoffWire::listen(path);
    struct sigaction action {}, previous{};
    // An empty handler is needed: the default action would end the process, and an ignored signal
    // would not interrupt the wait.
    action.sa_handler = [](int) {};
    ::sigaction(SIGUSR1, &action, &previous); // no SA_RESTART: poll sees EINTR
    // Taken here so that the signals reach the thread inside acceptOne, not the one sending them.
    const pthread_t waiting = ::pthread_self();
    std::thread signaller([&] {
        // Five signals over about 100 ms come before the client connects, so acceptOne has to
        // resume its wait after interruptions to get a connection at all.
        for (int i = 0; i < 5; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ::pthread_kill(waiting, SIGUSR1);
        }
        const int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const auto address = HandoffWire::unixAddress(path);
        ::connect(client, reinterpret_cast<const sockaddr*>(&address->address), address->length);
        ::close(client);
    });
    std::optional<int> accepted;
    EXPECT_EQ(failureOf([&] { accepted = HandoffWire::acceptOne(listener, 60); }), "no failure");
    // Joined before the old action returns, since a late SIGUSR1 would then meet it, and before
    // the ASSERT, whose early return would destroy a thread still joinable.
    signaller.join();
    ::sigaction(SIGUSR1, &previous, nullptr);
    ASSERT_TRUE(accepted);
    ::close(*accepted);
    ::close(listener);
}

} // namespace
} // namespace zorvik
