/*
 * Replaces files whole, sets unreadable ones aside and clears out old temporaries. write()
 * prepares the folder, settles the permission bits, fills and flushes a temporary beside the
 * target, asks the caller's check, and only then renames. keepAside() and keepCopyAside() both end
 * in moveAside(), which picks a numbered name and refuses to overwrite; the second goes through
 * write() first. System call errors that stop the work surface as PrivateFileError through fail(),
 * and sweepStaleTemporaries() recognises leftovers by the name pattern write() uses.
 */
#include "catalog/PrivateFile.h"

#include "platform/OwnFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace zorvik::PrivateFile {

namespace {

// Takes the errno as an argument because the callers' clean-up (close, unlink) can change the
// global one before the message is built.
[[noreturn]] void fail(const std::string& what, const std::filesystem::path& p, int err) {
    throw PrivateFileError("Zorvik could not " + what + " \u201c" + p.string() + "\u201d: " +
                               std::strerror(err) + ".",
                           err);
}

// mkdir -p with 0700 for every directory it creates. Anything that is not
// a directory standing in the chain is an error; nothing is removed.
void makeChain(const std::filesystem::path& dir) {
    if (dir.empty())
        return;
    // stat follows links, so a link leading to a directory counts as the directory.
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode))
            fail("create the folder", dir, ENOTDIR);
        return;
    }
    if (errno != ENOENT)
        fail("create the folder", dir, errno);
    // Parents come first. The root is its own parent, so it is turned into an empty path, which
    // ends the recursion.
    makeChain(dir.parent_path() == dir ? std::filesystem::path() : dir.parent_path());
    // EEXIST is accepted because another process may have made the folder since the stat above.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        fail("create the folder", dir, errno);
}

// The process's file-creation mask, read without changing it (umask(2)
// would, for a moment, for every thread).
std::optional<mode_t> creationMask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    // The value is octal text: "Umask:" is six characters, strtoul skips the blank after it, and
    // 0022 is read as 18 decimal.
    while (std::getline(status, line))
        if (line.rfind("Umask:", 0) == 0)
            return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
    return std::nullopt;
}

} // namespace

bool write(std::string_view data, const std::filesystem::path& path, const Mode& mode,
           const StillCurrent& stillCurrent) {
    const std::filesystem::path parent = path.parent_path();
    if (mode.ownFolder) {
        makeChain(parent);
        // Checked before the chmod and before any temporary is made, so a refused folder is left
        // without either.
        if (std::string refusal = OwnFile::folderRefusal(parent); !refusal.empty())
            throw PrivateFileError(refusal);
        (void)::chmod(parent.c_str(), 0700);
    }
    mode_t bits = mode.bits & 07777;
    if (mode.underUmask) {
        const auto mask = creationMask();
        // For example 0666 under a mask of 022 gives 0644.
        bits = mask ? bits & ~*mask : 0600;
    }
    struct stat existing {};
    // Comes after the mask on purpose: bits taken from an existing file are used as they are, not
    // masked again.
    if (mode.keepExistingBits && ::lstat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode))
        bits = existing.st_mode & 07777;

    // In the target's own folder, because rename cannot cross file systems.
    std::string tmpl = (parent / ("." + path.filename().string() + ".XXXXXX")).string();
    int fd = ::mkstemp(tmpl.data()); // created 0600 before any byte is written
    if (fd < 0)
        fail("write", path, errno);
    // fchmod ignores the process's mask, so the file gets exactly the bits settled above.
    if (::fchmod(fd, bits) != 0) {
        const int err = errno;
        ::close(fd);
        ::unlink(tmpl.c_str());
        fail("write", path, err);
    }

    const char* p = data.data();
    size_t left = data.size();
    // write may take fewer bytes than offered, so the loop advances by what was taken; a call
    // interrupted by a signal is simply repeated.
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            int err = errno;
            ::close(fd);
            ::unlink(tmpl.c_str());
            fail("write", path, err);
        }
        p += n;
        left -= size_t(n);
    }
    int rc = ::fsync(fd);
    // Saved before close can overwrite it. A failing close is reported only when the flush
    // succeeded, so the first error wins.
    int err = errno;
    if (::close(fd) != 0 && rc == 0) {
        rc = -1;
        err = errno;
    }
    if (rc != 0) {
        ::unlink(tmpl.c_str());
        fail("write", path, err);
    }
    bool current = true;
    try {
        // An empty function means no check, and the file is replaced unconditionally.
        current = !stillCurrent || stillCurrent();
    } catch (...) {
        ::unlink(tmpl.c_str());
        throw;
    }
    if (!current) {
        ::unlink(tmpl.c_str());
        return false;
    }
    // The name itself is replaced: a link there is not followed.
    if (::rename(tmpl.c_str(), path.c_str()) != 0) {
        err = errno;
        ::unlink(tmpl.c_str());
        fail("write", path, err);
    }
    return true;
}

namespace {

// The number of a kept copy's name: 1 for "NAME.unreadable", n for
// "NAME.unreadable-n"; 0 for any other name.
long asideNumber(const std::string& name, const std::string& base) {
    if (name == base)
        return 1;
    if (name.size() <= base.size() + 1 || name.compare(0, base.size(), base) != 0 || name[base.size()] != '-')
        return 0;
    long n = 0;
    for (std::size_t i = base.size() + 1; i < name.size(); ++i) {
        // The bound is tested before each multiplication, so n stays far below overflow even on a
        // 32-bit long.
        if (name[i] < '0' || name[i] > '9' || n > 100000000)
            return 0;
        n = n * 10 + (name[i] - '0');
    }
    // The suffix "-1" is no name this code makes, since the first copy has no number; "-12" gives
    // 12.
    return n >= 2 ? n : 0;
}

std::filesystem::path asideName(const std::filesystem::path& path, long number) {
    std::filesystem::path p = path;
    p += ".unreadable";
    if (number > 1)
        p += "-" + std::to_string(number);
    return p;
}

} // namespace

namespace {

// Renames `from` to the next free copy name of `path`, never onto an
// existing name: a copy that appeared meanwhile is skipped.
std::filesystem::path moveAside(const std::filesystem::path& from, const std::filesystem::path& path) {
    const std::string base = path.filename().string() + ".unreadable";
    long next = 1;
    // An error while listing is not fatal: next keeps the value it has, and the rename loop steps
    // past names already taken.
    std::error_code ec;
    // One past the highest number found, so gaps are not refilled: copies 1 and 4 make the next
    // one 5.
    for (const auto& entry : std::filesystem::directory_iterator(path.parent_path(), ec))
        next = std::max(next, asideNumber(entry.path().filename().string(), base) + 1);
    while (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, asideName(path, next).c_str(), RENAME_NOREPLACE) != 0) {
        if (errno != EEXIST)
            fail("keep aside", path, errno);
        ++next;
    }
    return asideName(path, next);
}

} // namespace

std::filesystem::path keepAside(const std::filesystem::path& path) {
    struct stat st {};
    // lstat looks at the name itself, so a link is moved aside as a link, even when it leads
    // nowhere.
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT)
            return {};
        fail("keep aside", path, errno);
    }
    return moveAside(path, path);
}

std::filesystem::path keepCopyAside(std::string_view bytes, const std::filesystem::path& path) {
    std::filesystem::path temporary = path.parent_path() / ("." + path.filename().string() + ".aside");
    // Written whole and flushed under a name of its own first, so a copy
    // is never half there.
    write(bytes, temporary, {.bits = 0600, .keepExistingBits = false, .underUmask = false, .ownFolder = false});
    try {
        return moveAside(temporary, path);
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
}

int sweepStaleTemporaries(const std::filesystem::path& path, std::chrono::seconds olderThan) {
    // mkstemp's names: the prefix write() uses and six more characters.
    const std::string prefix = "." + path.filename().string() + ".";
    // Exact length matters: it passes over longer names that merely share the prefix.
    const std::size_t length = prefix.size() + 6;
    const auto cutoff = std::chrono::system_clock::now() - olderThan;
    int removed = 0;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(path.parent_path(), ec)) {
        const std::string name = entry.path().filename().string();
        if (name.size() != length || name.compare(0, prefix.size(), prefix) != 0)
            continue;
        struct stat st {};
        if (::lstat(entry.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
            continue;
        // The nanoseconds are converted to the clock's own tick, which may be coarser, before the
        // two are added.
        const auto changed = std::chrono::system_clock::time_point(
            std::chrono::seconds(st.st_mtim.tv_sec) +
            std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
        if (changed > cutoff)
            continue;
        if (::unlink(entry.path().c_str()) == 0)
            ++removed;
    }
    return removed;
}

} // namespace zorvik::PrivateFile
