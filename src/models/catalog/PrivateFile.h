#pragma once

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string_view>

namespace zorvik {

// Thrown when the directory chain cannot be made or the data cannot be
// written; the message is a sentence for the user.
class PrivateFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The one way Zorvik writes its own files (settings, saved sessions, the
// scratch shell's start-up files): the parent chain is created 0700 and an
// existing parent must be this user's (OwnFile::folderRefusal) and is set
// to 0700; the data goes to a 0600 temporary file beside the target, which
// then replaces it atomically. A reader never sees half a file, and a
// failure leaves the old file as it was.
namespace PrivateFile {
void write(std::string_view data, const std::filesystem::path& path);

// Moves a file that could not be read out of the way of the next write,
// keeping it as "NAME.unreadable", then "NAME.unreadable-2", "-3" … under a
// name that does not exist yet. Once more than `keep` copies exist the
// oldest (lowest number) is removed, after the new one is safely aside.
// Returns the copy's name; nothing to do (no file) returns an empty path.
// Throws PrivateFileError when the file cannot be moved.
std::filesystem::path keepAside(const std::filesystem::path& path, int keep = 10);

// Removes the temporaries that writes of `path` interrupted by a crash or
// a kill left beside it (".NAME.XXXXXX", this user's regular files last
// changed more than `olderThan` ago: a write in progress is far younger).
// Returns how many were removed.
int sweepStaleTemporaries(const std::filesystem::path& path,
                          std::chrono::seconds olderThan = std::chrono::seconds(60));
}

} // namespace zorvik
