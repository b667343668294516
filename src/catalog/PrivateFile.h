#pragma once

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
// existing parent is set to 0700; the data goes to a 0600 temporary file
// beside the target, which then replaces it atomically. A reader never
// sees half a file, and a failure leaves the old file as it was.
namespace PrivateFile {
void write(std::string_view data, const std::filesystem::path& path);
}

} // namespace zorvik
