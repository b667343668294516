#pragma once

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace zorvik::test {

// How many descriptors this process has open.
inline int openDescriptorCount() {
    int count = 0;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (const dirent* entry = ::readdir(dir))
            count += entry->d_name[0] != '.';
        ::closedir(dir);
    }
    return count - 1; // the listing's own
}

// A connected pair of local stream sockets, closed with the object.
struct SocketPair {
    int a = -1, b = -1;
    SocketPair() {
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        a = fds[0];
        b = fds[1];
    }
    ~SocketPair() {
        closeA();
        closeB();
    }
    void closeA() {
        if (a >= 0)
            ::close(std::exchange(a, -1));
    }
    void closeB() {
        if (b >= 0)
            ::close(std::exchange(b, -1));
    }
};

inline void writeRaw(int fd, const std::string& bytes) {
    ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
}

// A 6-byte frame header as the wire spells it.
inline std::string header(std::uint32_t length, std::uint16_t count) {
    return {char(length >> 24), char(length >> 16), char(length >> 8), char(length), char(count >> 8), char(count)};
}

} // namespace zorvik::test
