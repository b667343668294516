#pragma once

#include "platform/OwnedDescriptor.h"

#include <filesystem>

namespace zorvik {

// An exclusive lock on a settings folder, held by one process at a time for
// as long as it runs: the kernel lets it go when the process ends however
// it ends, so nothing a crash leaves behind holds up the next run. The
// lock is on the folder itself, which needs neither write access nor a
// file of its own (a read-only folder is locked the same way); only a
// folder that cannot be opened (none, and none can be made) is locked
// through a file at its runtime place (RuntimePlace). The descriptor is
// close-on-exec, so no session's program inherits the lock and outlives
// the application holding it. Main thread (any one thread per object).
class FolderLock {
public:
    explicit FolderLock(std::filesystem::path folder);

    // Takes the lock without waiting; true when this object holds it, now
    // or from before. False while another holds it, or when the folder can
    // be locked nowhere.
    bool take();
    bool held() const { return fd_.get() >= 0; }
    // Lets the lock go; nothing when not held.
    void release() { fd_.reset(); }

    const std::filesystem::path& folder() const { return folder_; }

private:
    std::filesystem::path folder_;
    OwnedDescriptor fd_;
};

} // namespace zorvik
