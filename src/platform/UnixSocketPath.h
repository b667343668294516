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

// Listens on `fd`, a socket another process listened on and passed to this
// one, once it proves to be what it was passed as: a stream socket of the
// local family, listening, bound at `path` (a path an address holds), with
// a socket file of this user at that path. Listening again makes this
// process the peer that every connection made from now on is told of
// (SO_PEERCRED); one already waiting in the queue names the process that
// listened before, and is this one's to accept all the same. Made
// close-on-exec and non-blocking. False with errno set otherwise, `fd`
// left open and as it was: ENOTSOCK (not a socket), EPROTOTYPE (another
// family or type), EINVAL (not listening), EADDRNOTAVAIL (bound elsewhere
// or nowhere), ENOENT or EPERM (no socket file of this user at `path`).
bool listenAgain(int fd, const std::filesystem::path& path, int backlog);

} // namespace UnixSocketPath
} // namespace zorvik
