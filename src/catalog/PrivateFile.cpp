#include "catalog/PrivateFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace zorvik::PrivateFile {

namespace {

[[noreturn]] void fail(const std::string& what, const std::filesystem::path& p, int err) {
    throw PrivateFileError("Zorvik could not " + what + " \u201c" + p.string() + "\u201d: " +
                           std::strerror(err) + ".");
}

// mkdir -p with 0700 for every directory it creates. Anything that is not
// a directory standing in the chain is an error; nothing is removed.
void makeChain(const std::filesystem::path& dir) {
    if (dir.empty())
        return;
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode))
            fail("create the folder", dir, ENOTDIR);
        return;
    }
    if (errno != ENOENT)
        fail("create the folder", dir, errno);
    makeChain(dir.parent_path() == dir ? std::filesystem::path() : dir.parent_path());
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        fail("create the folder", dir, errno);
}

} // namespace

void write(std::string_view data, const std::filesystem::path& path) {
    const std::filesystem::path parent = path.parent_path();
    makeChain(parent);
    // Tightening an existing parent may fail (not ours): that is ignored.
    (void)::chmod(parent.c_str(), 0700);

    std::string tmpl = (parent / ("." + path.filename().string() + ".XXXXXX")).string();
    int fd = ::mkstemp(tmpl.data()); // created 0600 before any byte is written
    if (fd < 0)
        fail("write", path, errno);
    (void)::fchmod(fd, 0600);

    const char* p = data.data();
    size_t left = data.size();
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
    int err = errno;
    if (::close(fd) != 0 && rc == 0) {
        rc = -1;
        err = errno;
    }
    if (rc != 0) {
        ::unlink(tmpl.c_str());
        fail("write", path, err);
    }
    if (::rename(tmpl.c_str(), path.c_str()) != 0) {
        err = errno;
        ::unlink(tmpl.c_str());
        fail("write", path, err);
    }
    (void)::chmod(path.c_str(), 0600);
}

} // namespace zorvik::PrivateFile
