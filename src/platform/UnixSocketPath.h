#pragma once

#include <cstddef>
#include <filesystem>

namespace zorvik {

// Stream sockets at a path of any length. A socket address holds a path of
// at most 107 bytes; a longer one is reached through a descriptor of its
// folder ("/proc/self/fd/<n>/<name>"), which the kernel resolves as it
// would the path itself, so the socket's file is where the path says.
// Programs of other makers (an agent's control client) reach only paths an
// address holds, and only up to maxPathBytes on every platform they run on:
// a socket they are told of stays within that. Any thread.
namespace UnixSocketPath {

// The longest path a socket other programs connect to may have, in bytes.
inline constexpr std::size_t maxPathBytes = 103;

// A listening socket bound at `path`, its file 0600 from the moment it
// exists; close-on-exec and non-blocking. -1 with errno set otherwise
// (EADDRINUSE: a file is there already; EACCES or EROFS: the folder cannot
// be written).
int listen(const std::filesystem::path& path, int backlog);

// A socket connected to `path`, close-on-exec and blocking. The connection
// is tried without waiting: -1 with errno set otherwise (ENOENT: no file;
// ECONNREFUSED: nothing listens there; EAGAIN: a listener whose queue is
// full).
int connect(const std::filesystem::path& path);

} // namespace UnixSocketPath
} // namespace zorvik
