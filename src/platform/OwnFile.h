#pragma once

#include "platform/WallTime.h"

#include <cstddef>
#include <filesystem>
#include <string>

struct stat;

namespace zorvik {

// Reading a file other programs could have put in our way, and checking a
// folder before anything is read from or written into it. Any thread.
namespace OwnFile {

// What a read found. `error` is 0 when `bytes` holds the file, ENOENT (or
// ENOTDIR) when there is none, and otherwise why it was refused: ELOOP for a
// link, EINVAL for anything but a regular file (a FIFO, a device, a folder),
// EPERM for another user's file, EFBIG for one over the size cap, or the
// error of the open or read itself.
struct Read {
    int error = 0;
    std::string bytes;
    WallTime modifiedAt{}; // to the file system's precision

    bool ok() const { return error == 0; }
    bool missing() const;
    // Why the file was refused, as the end of a sentence: "it is a link",
    // "it is larger than 1 MiB" …
    std::string reason(std::size_t maxBytes) const;
};

// Opens without following a link and without blocking, so a FIFO, a
// device, a link or someone else's file can neither hang nor steer the
// reader; only a regular file of this user up to `maxBytes` is read. A
// file cut short while it is read keeps what was there.
Read read(const std::filesystem::path& path, std::size_t maxBytes);

// The same for a file in another program's folder, which is often reached
// through a link (dotfile managers) and may belong to anyone: a link is
// followed, but what it leads to must still be a regular file up to
// `maxBytes`, opened without blocking, so a FIFO or a device can neither
// hang nor flood the reader.
Read readThroughLinks(const std::filesystem::path& path, std::size_t maxBytes);

// Opens a file to read it in pieces (one too large to read whole): a link
// is followed, and what it leads to must be a regular file, opened without
// blocking, so a FIFO or a device can neither hang nor flood the reader.
// The descriptor, which the caller closes, with the file's status in `st`
// when asked for; -1 with errno set otherwise (EINVAL: not a regular file).
int openRegular(const std::filesystem::path& path, struct stat* st = nullptr);

// A folder may hold this user's settings when it is a directory (or a link
// to one) owned by this user that neither group nor others can write.
// Empty when it may, and when there is no folder there (none yet, or a
// file in its place: reading finds nothing, writing fails on its own);
// otherwise why not, as a sentence.
std::string folderRefusal(const std::filesystem::path& folder);

// Makes the folder for a socket of this user's: the folder and its missing
// parents are created, each new one 0700; true when it is then a directory
// that folderRefusal lets this user keep, narrowed to 0700.
bool makePrivateFolder(const std::filesystem::path& folder);

} // namespace OwnFile

} // namespace zorvik
