#pragma once

#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

namespace zorvik::ProcessHandle {

// A descriptor that follows process `pid` (pidfd_open): it becomes readable
// when the process ends, and signals sent through it reach that process
// only, even after its id is given again. -1 when it cannot be had.
inline int open(pid_t pid) { return int(::syscall(SYS_pidfd_open, pid, 0)); }

// Closes `fd` unless it is -1 (or any other negative value).
inline void close(int fd) {
    if (fd >= 0)
        ::close(fd);
}

} // namespace zorvik::ProcessHandle
