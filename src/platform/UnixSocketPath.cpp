#include "platform/UnixSocketPath.h"

#include "platform/OwnedDescriptor.h"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace zorvik::UnixSocketPath {
namespace {

// The address of `path`, and the folder's descriptor it goes through when
// the path is too long for one; false when even that does not fit or the
// folder cannot be opened (errno set).
bool addressOf(const std::filesystem::path& path, sockaddr_un& address, OwnedDescriptor& folder) {
    address = {};
    address.sun_family = AF_UNIX;
    std::string spelled = path.native();
    if (spelled.size() >= sizeof address.sun_path) {
        folder = OwnedDescriptor(::open(path.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (folder.get() < 0)
            return false;
        spelled = "/proc/self/fd/" + std::to_string(folder.get()) + "/" + path.filename().native();
    }
    if (spelled.size() >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::memcpy(address.sun_path, spelled.c_str(), spelled.size() + 1);
    return true;
}

} // namespace

int listen(const std::filesystem::path& path, int backlog) {
    sockaddr_un address;
    OwnedDescriptor folder;
    if (!addressOf(path, address, folder))
        return -1;
    OwnedDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (fd.get() < 0)
        return -1;
    // Only this user may connect, from the moment the file exists.
    const mode_t previous = ::umask(0177);
    const int bound = ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    const int bindError = errno;
    ::umask(previous);
    if (bound != 0) {
        errno = bindError;
        return -1;
    }
    if (::listen(fd.get(), backlog) != 0)
        return -1;
    return fd.release();
}

int connect(const std::filesystem::path& path) {
    sockaddr_un address;
    OwnedDescriptor folder;
    if (!addressOf(path, address, folder))
        return -1;
    OwnedDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (fd.get() < 0)
        return -1;
    int rc;
    do
        rc = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    while (rc != 0 && errno == EINTR);
    if (rc != 0)
        return -1;
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    return fd.release();
}

bool listenAgain(int fd, const std::filesystem::path& path, int backlog) {
    const auto option = [fd](int name, int& value) {
        socklen_t length = sizeof value;
        return ::getsockopt(fd, SOL_SOCKET, name, &value, &length) == 0 && length == sizeof value;
    };
    int domain = 0, type = 0, accepting = 0;
    if (!option(SO_DOMAIN, domain) || !option(SO_TYPE, type) || !option(SO_ACCEPTCONN, accepting))
        return false; // ENOTSOCK, or EBADF
    if (domain != AF_UNIX || type != SOCK_STREAM) {
        errno = EPROTOTYPE;
        return false;
    }
    if (!accepting) {
        errno = EINVAL;
        return false;
    }
    // Bound at this very path: a socket of a longer one was bound through
    // a folder's descriptor of the process that made it, which names
    // nothing here.
    sockaddr_un bound{};
    socklen_t length = sizeof bound;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) != 0)
        return false;
    const std::string& spelled = path.native();
    const std::size_t offset = offsetof(sockaddr_un, sun_path);
    const std::size_t named = length > offset ? ::strnlen(bound.sun_path, length - offset) : 0;
    if (bound.sun_family != AF_UNIX || spelled.empty() || named != spelled.size() ||
        spelled.compare(0, named, bound.sun_path, named) != 0) {
        errno = EADDRNOTAVAIL;
        return false;
    }
    // The file clients reach it by is still there, and this user's.
    struct stat file {};
    if (::lstat(path.c_str(), &file) != 0)
        return false;
    if (!S_ISSOCK(file.st_mode) || file.st_uid != ::geteuid()) {
        errno = EPERM;
        return false;
    }
    if (::listen(fd, backlog) != 0)
        return false;
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    return true;
}

} // namespace zorvik::UnixSocketPath
