/*
 * Opens a file, checks it, and from then on reads it only through the descriptor. Because bytes
 * and changedAt never go back to the path, a rename over that name does not change which file they
 * see. The object is the descriptor's only owner: moves leave -1 behind, which the destructor and
 * the readers take as nothing held.
 */
#include "catalog/HeldFile.h"

#include "platform/Interrupted.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace zorvik {

HeldFile::~HeldFile() {
    if (fd_ >= 0)
        ::close(fd_);
}

HeldFile::HeldFile(HeldFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

HeldFile& HeldFile::operator=(HeldFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

HeldFile HeldFile::open(const std::filesystem::path& path) {
    // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer.
    const int fd = retryInterrupted(
        [&] { return ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY); });
    if (fd < 0)
        return {};
    struct stat st {};
    // Tested on the descriptor, so the file checked is the very one held.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        ::close(fd);
        return {};
    }
    return HeldFile(fd);
}

std::optional<std::string> HeldFile::bytes(std::size_t maxBytes) const {
    if (fd_ < 0)
        return std::nullopt;
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || std::size_t(st.st_size) > maxBytes)
        return std::nullopt;
    // One byte more than the file says: a file growing while it is read is
    // read as far as the cap allows, and one past it is refused.
    std::string out(std::min(maxBytes + 1, std::size_t(st.st_size) + 1), '\0');
    std::size_t got = 0;
    while (got < out.size()) {
        // pread leaves the file position alone, so repeated calls start from zero.
        const ssize_t n = ::pread(fd_, out.data() + got, out.size() - got, off_t(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        got += std::size_t(n);
    }
    // With a cap of 10, a file growing from 10 to 12 bytes fills the 11-byte buffer and is refused
    // here.
    if (got > maxBytes)
        return std::nullopt;
    out.resize(got);
    return out;
}

WallTime HeldFile::changedAt() const {
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0)
        return {};
    return std::max(WallTimes::fromTimespec(st.st_mtim), WallTimes::fromTimespec(st.st_ctim));
}

} // namespace zorvik
