/*
 * Reads one file through OwnFile under a byte limit and turns any unsuccessful read into nullopt,
 * without the reason.
 */
#include "status/StateFolderFile.h"

#include "platform/OwnFile.h"

namespace zorvik {

std::optional<StateFolderFile> StateFolderFile::read(const std::filesystem::path& path, std::size_t maxBytes) {
    OwnFile::Read got = OwnFile::read(path, maxBytes);
    if (!got.ok())
        return std::nullopt;
    return StateFolderFile{std::move(got.bytes), got.modifiedAt};
}

} // namespace zorvik
