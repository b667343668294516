#pragma once

#include "platform/WallTime.h"

#include <filesystem>
#include <optional>
#include <string>

namespace zorvik {

// One file of a folder that other programs write into. Only a regular
// file owned by this user is read: opened without following a link and
// without blocking, so a FIFO, a device, a link or someone else's file can
// neither hang nor steer the reader.
struct StateFolderFile {
    std::string bytes;
    WallTime modifiedAt{}; // to the file system's precision

    static std::optional<StateFolderFile> read(const std::filesystem::path& path,
                                               std::size_t maxBytes = 1 << 20);
};

} // namespace zorvik
