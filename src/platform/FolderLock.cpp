#include "platform/FolderLock.h"

#include "platform/OwnFile.h"
#include "platform/RuntimePlace.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>

namespace zorvik {
namespace {

enum class Locked { taken, heldElsewhere, notHere };

Locked lockDescriptor(OwnedDescriptor& fd) {
    if (fd.get() < 0)
        return Locked::notHere;
    int rc;
    do
        rc = ::flock(fd.get(), LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    if (rc == 0)
        return Locked::taken;
    const int error = errno;
    fd.reset();
    return error == EWOULDBLOCK ? Locked::heldElsewhere : Locked::notHere;
}

} // namespace

FolderLock::FolderLock(std::filesystem::path folder) : folder_(std::move(folder)) {}

bool FolderLock::take() {
    if (held())
        return true;
    // The first launch on a new home makes the folder.
    OwnFile::makePrivateFolder(folder_);
    OwnedDescriptor fd(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    Locked locked = lockDescriptor(fd);
    if (locked == Locked::notHere) {
        const std::filesystem::path place = RuntimePlace::of(folder_, "folder.lock");
        if (OwnFile::makePrivateFolder(place.parent_path()))
            fd = OwnedDescriptor(::open(place.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
        locked = lockDescriptor(fd);
    }
    if (locked != Locked::taken)
        return false;
    fd_ = std::move(fd);
    return true;
}

} // namespace zorvik
