#include "platform/OwnFile.h"

#include "platform/Interrupted.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zorvik::OwnFile {

bool Read::missing() const { return error == ENOENT || error == ENOTDIR; }

std::string Read::reason(std::size_t maxBytes) const {
    switch (error) {
    case ELOOP: return "it is a link";
    case EINVAL: return "it is not a regular file";
    case EPERM: return "it belongs to another user";
    case EFBIG: {
        if (maxBytes >= (1 << 20) && maxBytes % (1 << 20) == 0)
            return "it is larger than " + std::to_string(maxBytes >> 20) + " MiB";
        if (maxBytes >= (1 << 10) && maxBytes % (1 << 10) == 0)
            return "it is larger than " + std::to_string(maxBytes >> 10) + " KiB";
        return "it is larger than " + std::to_string(maxBytes) + " bytes";
    }
    default: return std::strerror(error);
    }
}

namespace {

enum class ReadReach { ownFileOnly, throughLinks };

// A regular file opened without blocking (and, for our own files, without
// following a link), with its status; -1 with errno set otherwise.
int openChecked(const std::filesystem::path& path, ReadReach reach, struct stat& st) {
    const int noFollow = reach == ReadReach::ownFileOnly ? O_NOFOLLOW : 0;
    const int fd = retryInterrupted(
        [&] { return ::open(path.c_str(), O_RDONLY | noFollow | O_NONBLOCK | O_CLOEXEC | O_NOCTTY); });
    if (fd < 0)
        return -1;
    int error = 0;
    if (::fstat(fd, &st) != 0)
        error = errno;
    else if (!S_ISREG(st.st_mode))
        error = EINVAL;
    if (error == 0)
        return fd;
    ::close(fd);
    errno = error;
    return -1;
}

Read readRegular(const std::filesystem::path& path, std::size_t maxBytes, ReadReach reach) {
    Read out;
    struct stat st {};
    const int fd = openChecked(path, reach, st);
    if (fd < 0) {
        out.error = errno;
        return out;
    }
    if (reach == ReadReach::ownFileOnly && st.st_uid != ::geteuid())
        out.error = EPERM;
    else if (std::size_t(st.st_size) > maxBytes)
        out.error = EFBIG;
    if (out.error != 0) {
        ::close(fd);
        return out;
    }
    out.modifiedAt = WallTimes::fromTimespec(st.st_mtim);
    out.bytes.resize(std::size_t(st.st_size));
    std::size_t got = 0;
    while (got < out.bytes.size()) {
        const ssize_t n = ::read(fd, out.bytes.data() + got, out.bytes.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            out.error = errno; // EISDIR and the like cannot reach here; EIO can
            out.bytes.clear();
            break;
        }
        if (n == 0)
            break;
        got += std::size_t(n);
    }
    ::close(fd);
    if (out.error == 0)
        out.bytes.resize(got);
    return out;
}

} // namespace

Read read(const std::filesystem::path& path, std::size_t maxBytes) {
    return readRegular(path, maxBytes, ReadReach::ownFileOnly);
}

Read readThroughLinks(const std::filesystem::path& path, std::size_t maxBytes) {
    return readRegular(path, maxBytes, ReadReach::throughLinks);
}

int openRegular(const std::filesystem::path& path, struct stat* st) {
    struct stat own {};
    return openChecked(path, ReadReach::throughLinks, st ? *st : own);
}

std::string folderRefusal(const std::filesystem::path& folder) {
    struct stat st {};
    // Nothing there, or something that is no folder: reads find nothing in
    // it and writes fail with a sentence of their own.
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return {};
    if (st.st_uid != ::geteuid())
        return "Zorvik will not use the folder \u201c" + folder.string() +
               "\u201d: it belongs to another user.";
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return "Zorvik will not use the folder \u201c" + folder.string() +
               "\u201d: other users can write into it (chmod go-w makes it private).";
    return {};
}

bool makePrivateFolder(const std::filesystem::path& folder) {
    std::filesystem::path partial;
    for (const auto& part : folder) {
        partial /= part;
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    struct stat st {};
    if (!folderRefusal(folder).empty() || ::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    return (st.st_mode & 077) == 0 || ::chmod(folder.c_str(), 0700) == 0;
}

} // namespace zorvik::OwnFile
