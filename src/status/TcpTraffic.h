#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <vector>

namespace zorvik {

// Bytes a TCP socket has received and had acknowledged as sent, as the
// kernel's socket diagnostics report them.
struct SocketBytes {
    uint64_t inode = 0;
    uint64_t received = 0;
    uint64_t sent = 0;
};

// Per-process TCP byte counters: every TCP socket (IPv4 and IPv6) from
// NETLINK_SOCK_DIAG, attributed to the user's own processes through the
// socket inodes under /proc/<pid>/fd. Only TCP and only the user's own
// processes can be seen this way.
namespace TcpTraffic {

// Every TCP socket's counters; empty when the diagnostics are unavailable.
std::vector<SocketBytes> sockets();

// Parses one batch of sock_diag reply messages; stops at NLMSG_DONE or
// at the first malformed message. `done` tells whether the dump ended.
std::vector<SocketBytes> parseReply(std::span<const uint8_t> bytes, bool& done);

// Socket inode → owning process, over those of `pids` that belong to this user.
std::map<uint64_t, int32_t> socketOwners(const std::vector<int32_t>& pids);

// Per process of `pids`: the summed counters of its TCP sockets (a socket
// shared by several processes counts for the first one listed).
std::map<int32_t, SocketBytes> perProcess(const std::vector<int32_t>& pids);

} // namespace TcpTraffic
} // namespace zorvik
