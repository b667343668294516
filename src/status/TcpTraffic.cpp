#include "status/TcpTraffic.h"

#include <charconv>
#include <cstddef>
#include <cstring>
#include <dirent.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zorvik::TcpTraffic {

namespace {

bool dumpFamily(int fd, uint8_t family, std::vector<SocketBytes>& out) {
    struct {
        nlmsghdr nlh;
        inet_diag_req_v2 req;
    } request{};
    request.nlh.nlmsg_len = sizeof request;
    request.nlh.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    request.nlh.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.req.sdiag_family = family;
    request.req.sdiag_protocol = IPPROTO_TCP;
    request.req.idiag_states = ~0u;
    request.req.idiag_ext = 1u << (INET_DIAG_INFO - 1);
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd, &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0)
        return false;
    std::vector<uint8_t> buffer(64 * 1024);
    for (int batches = 0; batches < 100000; ++batches) {
        ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (n <= 0)
            return false;
        bool done = false;
        auto got = parseReply(std::span<const uint8_t>(buffer.data(), size_t(n)), done);
        out.insert(out.end(), got.begin(), got.end());
        if (done)
            return true;
    }
    return false;
}

} // namespace

std::vector<SocketBytes> parseReply(std::span<const uint8_t> bytes, bool& done) {
    std::vector<SocketBytes> out;
    done = false;
    size_t offset = 0;
    while (offset + sizeof(nlmsghdr) <= bytes.size()) {
        nlmsghdr header;
        std::memcpy(&header, bytes.data() + offset, sizeof header);
        if (header.nlmsg_len < sizeof(nlmsghdr) || offset + header.nlmsg_len > bytes.size())
            break;
        if (header.nlmsg_type == NLMSG_DONE || header.nlmsg_type == NLMSG_ERROR) {
            done = true;
            break;
        }
        const size_t payload = offset + NLMSG_HDRLEN;
        const size_t end = offset + header.nlmsg_len;
        if (header.nlmsg_type == SOCK_DIAG_BY_FAMILY && payload + sizeof(inet_diag_msg) <= end) {
            inet_diag_msg msg;
            std::memcpy(&msg, bytes.data() + payload, sizeof msg);
            SocketBytes socket;
            socket.inode = msg.idiag_inode;
            size_t attr = payload + NLMSG_ALIGN(sizeof(inet_diag_msg));
            while (attr + sizeof(rtattr) <= end) {
                rtattr a;
                std::memcpy(&a, bytes.data() + attr, sizeof a);
                if (a.rta_len < sizeof(rtattr) || attr + a.rta_len > end)
                    break;
                if (a.rta_type == INET_DIAG_INFO) {
                    const size_t data = attr + RTA_LENGTH(0);
                    const size_t len = a.rta_len - RTA_LENGTH(0);
                    // Older kernels send a shorter tcp_info: use the counters only when present.
                    constexpr size_t ackedEnd = offsetof(tcp_info, tcpi_bytes_acked) + sizeof(uint64_t);
                    constexpr size_t receivedEnd = offsetof(tcp_info, tcpi_bytes_received) + sizeof(uint64_t);
                    if (len >= ackedEnd)
                        std::memcpy(&socket.sent, bytes.data() + data + offsetof(tcp_info, tcpi_bytes_acked), 8);
                    if (len >= receivedEnd)
                        std::memcpy(&socket.received, bytes.data() + data + offsetof(tcp_info, tcpi_bytes_received), 8);
                }
                attr += RTA_ALIGN(a.rta_len);
            }
            out.push_back(socket);
        }
        offset += NLMSG_ALIGN(header.nlmsg_len);
    }
    return out;
}

std::vector<SocketBytes> sockets() {
    std::vector<SocketBytes> out;
    int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0)
        return out;
    timeval timeout{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    dumpFamily(fd, AF_INET, out);
    dumpFamily(fd, AF_INET6, out);
    ::close(fd);
    return out;
}

std::map<uint64_t, int32_t> socketOwners(const std::vector<int32_t>& pids) {
    std::map<uint64_t, int32_t> owners;
    const uid_t me = ::getuid();
    for (const int32_t pid : pids) {
        const std::string process = "/proc/" + std::to_string(pid);
        struct stat st {};
        if (::stat(process.c_str(), &st) != 0 || st.st_uid != me)
            continue;
        const std::string fdDir = process + "/fd";
        DIR* fds = ::opendir(fdDir.c_str());
        if (!fds)
            continue;
        while (dirent* f = ::readdir(fds)) {
            if (f->d_name[0] == '.')
                continue;
            char target[64];
            ssize_t n = ::readlink((fdDir + "/" + f->d_name).c_str(), target, sizeof target - 1);
            if (n <= 9 || std::strncmp(target, "socket:[", 8) != 0)
                continue;
            uint64_t inode = 0;
            auto [q, ec2] = std::from_chars(target + 8, target + n - 1, inode);
            if (ec2 == std::errc() && q == target + n - 1)
                owners.emplace(inode, pid);
        }
        ::closedir(fds);
    }
    return owners;
}

std::map<int32_t, SocketBytes> perProcess(const std::vector<int32_t>& pids) {
    std::map<int32_t, SocketBytes> result;
    const auto all = sockets();
    if (all.empty())
        return result;
    const auto owners = socketOwners(pids);
    for (const auto& s : all) {
        auto it = owners.find(s.inode);
        if (it == owners.end())
            continue;
        SocketBytes& sum = result[it->second];
        sum.received += s.received;
        sum.sent += s.sent;
    }
    return result;
}

} // namespace zorvik::TcpTraffic
