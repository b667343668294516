#include "TempHome.h"
#include "platform/UnixSocketPath.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zorvik {
namespace {

namespace fs = std::filesystem;

// A socket deep in a folder whose path is longer than a socket address
// holds sits where its path says, private to this user, and is reached by
// that path; one within the limit the same way.
TEST(UnixSocketPath, ASocketOfAnyLengthIsMadeAndReachedWhereItsPathSays) {
    test::TempHome home;
    for (const std::size_t length : {std::size_t(60), std::size_t(107), std::size_t(108), std::size_t(300)}) {
        SCOPED_TRACE("path of " + std::to_string(length) + " bytes");
        const std::string base = (home.path() / "").string();
        const std::string name = "/instance.sock";
        // Folders of at most 50 letters each, as deep as the length needs.
        std::string folderPath = base + "d";
        while (folderPath.size() < length - name.size())
            folderPath += folderPath.size() % 50 == 0 ? '/' : 'd';
        if (folderPath.back() == '/')
            folderPath.back() = 'd';
        const fs::path folder = folderPath;
        const fs::path path = folder.string() + name;
        ASSERT_EQ(path.string().size(), length);
        fs::create_directories(folder);

        const int listener = UnixSocketPath::listen(path, 4);
        ASSERT_GE(listener, 0) << std::strerror(errno);
        struct stat st {};
        ASSERT_EQ(::lstat(path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISSOCK(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(UnixSocketPath::listen(path, 4), -1);
        EXPECT_EQ(errno, EADDRINUSE);

        const int client = UnixSocketPath::connect(path);
        ASSERT_GE(client, 0) << std::strerror(errno);
        const int served = ::accept(listener, nullptr, nullptr);
        ASSERT_GE(served, 0);
        ASSERT_EQ(::write(client, "raise\n", 6), 6);
        char got[6] = {};
        ASSERT_EQ(::read(served, got, sizeof got), 6);
        EXPECT_EQ(std::string(got, 6), "raise\n");

        ::close(served);
        ::close(client);
        ::close(listener);
        // A file nothing listens on any more.
        EXPECT_EQ(UnixSocketPath::connect(path), -1);
        EXPECT_EQ(errno, ECONNREFUSED);
        ::unlink(path.c_str());
        EXPECT_EQ(UnixSocketPath::connect(path), -1);
        EXPECT_EQ(errno, ENOENT);
    }
}

// A folder that cannot be written refuses the socket with the system's
// reason.
TEST(UnixSocketPath, AFolderThatCannotBeWrittenSaysSo) {
    test::TempHome home;
    EXPECT_EQ(UnixSocketPath::listen(home.path() / "missing" / "instance.sock", 4), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(UnixSocketPath::listen(home.path() / std::string(100, 'm') / std::string(100, 'm') / "instance.sock", 4),
              -1);
    EXPECT_EQ(errno, ENOENT);
}

// The process id its peer names through the connection `fd`.
pid_t peerOf(int fd) {
    ucred peer{};
    socklen_t length = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 ? peer.pid : -1;
}

// What comes back on `fd` up to its end, or its first line.
std::string lineFrom(int fd) {
    std::string text;
    char c;
    while (::read(fd, &c, 1) == 1 && c != '\n')
        text += c;
    return text;
}

// The kernel's rule the hand-over of a listening socket rests on: a socket
// another process listened on, passed to a child that listens on it again,
// names that child as the peer of every connection made from then on, and
// the child accepts the connections queued before too, which still name
// the process that listened first. Listening again in the first process
// (taking the socket back) names it again.
TEST(UnixSocketPath, ListeningAgainOnAPassedSocketMakesThisProcessThePeerOfLaterConnections) {
    test::TempHome home;
    const fs::path path = home.path() / "control.sock";
    const int listener = UnixSocketPath::listen(path, 8);
    ASSERT_GE(listener, 0) << std::strerror(errno);
    const int queued = UnixSocketPath::connect(path);
    ASSERT_GE(queued, 0) << std::strerror(errno);
    EXPECT_EQ(peerOf(queued), ::getpid());

    int said[2] = {-1, -1};
    ASSERT_EQ(::pipe2(said, O_CLOEXEC), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Only calls safe after a fork: each accepted connection is told
        // this process's id.
        const char verdict = UnixSocketPath::listenAgain(listener, path, 8) ? 'y' : 'n';
        (void)!::write(said[1], &verdict, 1);
        for (int served = 0; served < 2;) {
            pollfd p{listener, POLLIN, 0};
            if (::poll(&p, 1, 60000) <= 0)
                ::_exit(2);
            const int conn = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (conn < 0)
                continue;
            char text[32];
            const int n = std::snprintf(text, sizeof text, "%d\n", int(::getpid()));
            (void)!::write(conn, text, std::size_t(n));
            ::close(conn);
            ++served;
        }
        ::_exit(0);
    }
    ::close(said[1]);
    char verdict = '?';
    ASSERT_EQ(::read(said[0], &verdict, 1), 1);
    ::close(said[0]);
    EXPECT_EQ(verdict, 'y') << "the child did not listen again";

    const int later = UnixSocketPath::connect(path);
    ASSERT_GE(later, 0) << std::strerror(errno);
    EXPECT_EQ(peerOf(later), child) << "a connection made after the child listened again";
    EXPECT_EQ(peerOf(queued), ::getpid()) << "a connection queued before keeps the first peer";
    // The child accepts both, this process neither.
    EXPECT_EQ(lineFrom(queued), std::to_string(child));
    EXPECT_EQ(lineFrom(later), std::to_string(child));
    ::close(queued);
    ::close(later);
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    // Taken back: this process is the peer again, of a connection it accepts.
    const int afterChild = UnixSocketPath::connect(path);
    ASSERT_GE(afterChild, 0);
    EXPECT_EQ(peerOf(afterChild), child) << "listened on last by the child";
    ::close(afterChild);
    ASSERT_TRUE(UnixSocketPath::listenAgain(listener, path, 8)) << std::strerror(errno);
    const int back = UnixSocketPath::connect(path);
    ASSERT_GE(back, 0);
    EXPECT_EQ(peerOf(back), ::getpid());
    ::close(back);
    ::close(listener);
}

// A descriptor passed as the listening socket at a path is listened on only
// when it is one: anything else is refused with the reason, left open and
// as it was.
TEST(UnixSocketPath, OnlyTheStreamSocketListeningAtThePathIsListenedOnAgain) {
    test::TempHome home;
    const fs::path path = home.path() / "control.sock";
    const fs::path elsewhere = home.path() / "other.sock";
    struct Case {
        const char* name;
        std::function<int()> make; // the descriptor passed
        int error;
    };
    const auto bound = [&](int type, const fs::path& at, bool listening) {
        const int fd = ::socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", at.c_str());
        ::unlink(at.c_str());
        EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
        if (listening)
            EXPECT_EQ(::listen(fd, 4), 0);
        return fd;
    };
    const Case cases[] = {
        {"a pipe", [] {
             int p[2];
             ::pipe2(p, O_CLOEXEC);
             ::close(p[1]);
             return p[0];
         }, ENOTSOCK},
        {"a connected pair's end", [] {
             int p[2];
             ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, p);
             ::close(p[1]);
             return p[0];
         }, EINVAL},
        {"a datagram socket at the path", [&] { return bound(SOCK_DGRAM, path, false); }, EPROTOTYPE},
        {"a network socket", [] {
             const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
             sockaddr_in address{};
             address.sin_family = AF_INET;
             address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
             ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
             ::listen(fd, 4);
             return fd;
         }, EPROTOTYPE},
        {"bound at the path, not listening", [&] { return bound(SOCK_STREAM, path, false); }, EINVAL},
        {"listening at another path", [&] { return bound(SOCK_STREAM, elsewhere, true); }, EADDRNOTAVAIL},
        {"listening at the path, its file gone", [&] {
             const int fd = bound(SOCK_STREAM, path, true);
             ::unlink(path.c_str());
             return fd;
         }, ENOENT},
        {"listening at the path, its file replaced by a plain one", [&] {
             const int fd = bound(SOCK_STREAM, path, true);
             ::unlink(path.c_str());
             std::ofstream(path) << "not a socket";
             return fd;
         }, EPERM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int fd = c.make();
        ASSERT_GE(fd, 0);
        const int flags = ::fcntl(fd, F_GETFL);
        errno = 0;
        EXPECT_FALSE(UnixSocketPath::listenAgain(fd, path, 8));
        EXPECT_EQ(errno, c.error) << std::strerror(errno);
        EXPECT_EQ(::fcntl(fd, F_GETFL), flags) << "changed though refused";
        ::close(fd);
        ::unlink(path.c_str());
        ::unlink(elsewhere.c_str());
    }
    // The one listening at the path, blocking so far, is taken.
    const int fd = bound(SOCK_STREAM, path, true);
    EXPECT_TRUE(UnixSocketPath::listenAgain(fd, path, 8)) << std::strerror(errno);
    EXPECT_NE(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    ::close(fd);
}

} // namespace
} // namespace zorvik
