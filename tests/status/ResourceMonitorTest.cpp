#include "platform/ProcessTable.h"
#include "status/ResourceMonitor.h"
#include "status/ResourceSampling.h"
#include "status/TcpTraffic.h"
#include "EventLoop.h"

#include <algorithm>
#include <arpa/inet.h>
#include <set>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace zorvik;

extern char** environ;

TEST(ResourceSampling, CpuFromTickDeltasWithTheFirstSampleAtZero) {
    ResourceSampling::CpuClock clock;
    std::vector<ProcessInfo> first{{10, 1, 500, 1000, 0, 0}, {11, 1, 600, 50, 0, 0}};
    auto a = ResourceSampling::cpuPercents(first, clock, 100.0, 100);
    EXPECT_EQ(a[10], 0);
    EXPECT_EQ(a[11], 0);
    // 2 s later: pid 10 used 190 ticks (1.9 s: 95 %); pid 11 was reused by a newer process.
    std::vector<ProcessInfo> second{{10, 1, 500, 1190, 0, 0}, {11, 1, 900, 80, 0, 0}, {12, 1, 950, 5, 0, 0}};
    auto b = ResourceSampling::cpuPercents(second, clock, 102.0, 100);
    EXPECT_DOUBLE_EQ(b[10], 95.0);
    EXPECT_EQ(b[11], 0);
    EXPECT_EQ(b[12], 0);
    // Newcomers since then: one a second old used 80 ticks (80 %); one
    // 0.1 s old used 4 ticks, averaged over the 0.2 s floor (20 %).
    std::vector<ProcessInfo> third{{10, 1, 500, 1390, 0, 0}, {13, 1, 10300, 80, 0, 0}, {14, 1, 10390, 4, 0, 0}};
    auto c = ResourceSampling::cpuPercents(third, clock, 104.0, 100);
    EXPECT_DOUBLE_EQ(c[10], 100.0);
    EXPECT_DOUBLE_EQ(c[13], 80.0);
    EXPECT_DOUBLE_EQ(c[14], 20.0);
}

TEST(ResourceSampling, NetworkRatesAreNeverNegativeAndNeedBothSamples) {
    std::map<int32_t, SocketBytes> earlier{{1, {0, 100, 50}}, {2, {0, 500, 500}}};
    std::map<int32_t, SocketBytes> later{{1, {0, 400, 70}}, {2, {0, 10, 600}}, {3, {0, 9, 9}}};
    auto d = ResourceSampling::netDeltas(earlier, later);
    EXPECT_EQ(d.size(), 2u);
    EXPECT_EQ(d[1], (std::pair<uint64_t, uint64_t>{300, 20}));
    EXPECT_EQ(d[2], (std::pair<uint64_t, uint64_t>{0, 100}));
}

namespace {
// Appends one sock_diag message carrying an INET_DIAG_INFO attribute of `infoLen` bytes.
void appendDiag(std::vector<uint8_t>& out, uint32_t inode, uint64_t received, uint64_t acked, size_t infoLen) {
    std::vector<uint8_t> info(infoLen, 0);
    tcp_info ti{};
    ti.tcpi_bytes_received = received;
    ti.tcpi_bytes_acked = acked;
    std::memcpy(info.data(), &ti, std::min(infoLen, sizeof ti));
    const size_t attrLen = RTA_LENGTH(infoLen);
    const size_t msgLen = NLMSG_LENGTH(NLMSG_ALIGN(sizeof(inet_diag_msg)) + RTA_ALIGN(attrLen));
    std::vector<uint8_t> msg(NLMSG_ALIGN(msgLen), 0);
    nlmsghdr h{};
    h.nlmsg_len = uint32_t(msgLen);
    h.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    std::memcpy(msg.data(), &h, sizeof h);
    inet_diag_msg d{};
    d.idiag_inode = inode;
    std::memcpy(msg.data() + NLMSG_HDRLEN, &d, sizeof d);
    rtattr a{};
    a.rta_len = uint16_t(attrLen);
    a.rta_type = INET_DIAG_INFO;
    const size_t attrAt = NLMSG_HDRLEN + NLMSG_ALIGN(sizeof(inet_diag_msg));
    std::memcpy(msg.data() + attrAt, &a, sizeof a);
    std::memcpy(msg.data() + attrAt + RTA_LENGTH(0), info.data(), infoLen);
    out.insert(out.end(), msg.begin(), msg.end());
}
} // namespace

TEST(TcpTraffic, ParsesDiagnosticRepliesAndToleratesShortOrBrokenOnes) {
    std::vector<uint8_t> bytes;
    appendDiag(bytes, 77, 1000, 2000, sizeof(tcp_info));
    appendDiag(bytes, 78, 5, 6, 32); // an older kernel's shorter record: counters unknown
    nlmsghdr done{};
    done.nlmsg_len = NLMSG_LENGTH(4);
    done.nlmsg_type = NLMSG_DONE;
    const size_t at = bytes.size();
    bytes.resize(at + NLMSG_ALIGN(done.nlmsg_len), 0);
    std::memcpy(bytes.data() + at, &done, sizeof done);
    bool finished = false;
    auto sockets = TcpTraffic::parseReply(bytes, finished);
    EXPECT_TRUE(finished);
    ASSERT_EQ(sockets.size(), 2u);
    EXPECT_EQ(sockets[0].inode, 77u);
    EXPECT_EQ(sockets[0].received, 1000u);
    EXPECT_EQ(sockets[0].sent, 2000u);
    EXPECT_EQ(sockets[1].received, 0u);
    // Every truncation parses without reading past the end.
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        bool d = false;
        auto partial = TcpTraffic::parseReply(std::span<const uint8_t>(bytes.data(), cut), d);
        EXPECT_LE(partial.size(), 2u);
    }
}

TEST(TcpTraffic, ALoopbackTransferShowsOnThisProcess) {
    int server = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    ::getsockname(server, reinterpret_cast<sockaddr*>(&addr), &len);
    ::listen(server, 1);
    int client = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    int peer = ::accept(server, nullptr, nullptr);
    const std::vector<int32_t> us{int32_t(::getpid())};
    const auto before = TcpTraffic::perProcess(us);
    if (before.empty()) {
        ::close(client);
        ::close(peer);
        ::close(server);
        GTEST_SKIP() << "socket diagnostics are not available on this kernel";
    }
    std::thread reader([peer] {
        char buf[65536];
        size_t total = 0;
        while (total < (4u << 20)) {
            ssize_t n = ::read(peer, buf, sizeof buf);
            if (n <= 0)
                break;
            total += size_t(n);
        }
    });
    std::vector<char> chunk(65536, 'x');
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(::write(client, chunk.data(), chunk.size()), ssize_t(chunk.size()));
    reader.join();
    const auto after = TcpTraffic::perProcess(us);
    const int32_t self = int32_t(::getpid());
    ASSERT_TRUE(after.count(self));
    EXPECT_TRUE(TcpTraffic::perProcess({}).empty()) << "only the processes asked about";
    const uint64_t sentBefore = before.count(self) ? before.at(self).sent : 0;
    const uint64_t recvBefore = before.count(self) ? before.at(self).received : 0;
    EXPECT_GE(after.at(self).sent - sentBefore, 4u << 20);
    EXPECT_GE(after.at(self).received - recvBefore, 4u << 20);
    ::close(client);
    ::close(peer);
    ::close(server);
}

TEST(ResourceMonitor, BusyChildShowsInItsSessionAndInTheTotals) {
    // The shell and its `yes` get a group of their own so both can be ended.
    pid_t shell = 0;
    char* args[] = {const_cast<char*>("sh"), const_cast<char*>("-c"), const_cast<char*>("yes > /dev/null 2>&1"), nullptr};
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    ASSERT_EQ(::posix_spawn(&shell, "/bin/sh", nullptr, &attr, args, environ), 0);
    posix_spawnattr_destroy(&attr);
    ResourceMonitor monitor;
    monitor.shellPids = [&] { return std::vector<int32_t>{int32_t(shell)}; };
    EXPECT_EQ(monitor.usage(int32_t(shell)).procs, 1) << "before any sample the root counts alone";
    EXPECT_EQ(monitor.usage(1).procs, 0);
    monitor.start();
    monitor.start(); // a second start schedules nothing more
    // The first sample sets the clock; the second (2 s later) has the figures.
    // Alone it reads about 100 %; on two cores shared with a whole test run
    // it may get little, so any time measured counts.
    const bool busy = test::spinUntil([&] { return monitor.usage(int32_t(shell)).cpu > 0; });
    auto u = monitor.usage(int32_t(shell));
    ::kill(-shell, SIGKILL);
    ::waitpid(shell, nullptr, 0);
    // `yes` is the shell's child (or the shell itself when it execs).
    EXPECT_TRUE(busy) << "cpu " << u.cpu;
    EXPECT_GE(u.procs, 1);
    EXPECT_GE(monitor.cpuPercent(), u.cpu);
    EXPECT_GT(monitor.memoryMB(), 0);
    EXPECT_GE(monitor.processCount(), 2);
    monitor.stop();
    EXPECT_FALSE(monitor.isRunning());
}
