#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace zorvik {

// Thrown when the directory chain cannot be made or the data cannot be
// written; the message is a sentence for the user, `error()` the errno
// behind it (0 for a folder refused as not this user's).
class PrivateFileError : public std::runtime_error {
public:
    explicit PrivateFileError(const std::string& sentence, int error = 0)
        : std::runtime_error(sentence), error_(error) {}
    int error() const { return error_; }

private:
    int error_;
};

// The one way Zorvik writes a file, its own (settings, saved sessions, the
// scratch shell's start-up files, the updater's records and script) or an
// agent's (their configuration files): the data goes to a temporary file
// beside the target, created private, given its bits, flushed to disk, and
// then renamed over the target. A reader never sees half a file, a failure
// leaves the old file as it was, and whatever stands at the target (a link,
// a FIFO) is replaced, never written through.
namespace PrivateFile {

// How write() treats the file's permission bits and its folder.
struct Mode {
    // The bits of the file written.
    mode_t bits = 0600;
    // An existing regular file at the target keeps its own bits instead
    // (a link there does not count: what it leads to is not read).
    bool keepExistingBits = false;
    // `bits` less the process's file-creation mask, as a program's new
    // file gets them (and 0600 when the mask cannot be read).
    bool underUmask = false;
    // Zorvik's own folder: its missing chain is created 0700, and it must
    // be this user's (OwnFile::folderRefusal) and is set to 0700. Otherwise
    // (an agent's folder, the updates folder, the inside of a bundle) the
    // folder must exist and is left as it is.
    bool ownFolder = true;

    // A file as any program makes one (0666 less the mask; an existing
    // file keeps its bits) in a folder left as it is: the updater's
    // records and the bundle's signature.
    static constexpr Mode ordinary() { return {.bits = 0666, .keepExistingBits = true, .underUmask = true, .ownFolder = false}; }
};

// Asked on the writing thread once the new data is safely on disk beside
// the target, just before it takes the target's place: false leaves the
// target as it is and drops the data. A caller that read the file before
// it built the data says no when the file changed since, so that no write
// ever replaces a version nobody read.
using StillCurrent = std::function<bool()>;

// True once the data is in place; false when `stillCurrent` said no.
bool write(std::string_view data, const std::filesystem::path& path, const Mode& mode = {},
           const StillCurrent& stillCurrent = {});

// Moves a file that could not be read out of the way of the next write,
// keeping it as "NAME.unreadable", then "NAME.unreadable-2", "-3" … under a
// name that does not exist yet. Every copy holds the user's text and stays:
// none is ever removed to make room. Returns the copy's name; nothing to do
// (no file) returns an empty path. Throws PrivateFileError when the file
// cannot be moved.
std::filesystem::path keepAside(const std::filesystem::path& path);

// Keeps `bytes` (the text of a file no longer at `path`) under the next
// such name, written as write() writes, never over an existing copy.
// Returns the copy's name; throws PrivateFileError when it cannot be made.
std::filesystem::path keepCopyAside(std::string_view bytes, const std::filesystem::path& path);

// Removes the temporaries that writes of `path` interrupted by a crash or
// a kill left beside it (".NAME.XXXXXX", this user's regular files last
// changed more than `olderThan` ago: a write in progress is far younger).
// Returns how many were removed.
int sweepStaleTemporaries(const std::filesystem::path& path,
                          std::chrono::seconds olderThan = std::chrono::seconds(60));
}

} // namespace zorvik
