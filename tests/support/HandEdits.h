#pragma once

// How editors save a file while the application runs: in place (truncate
// and write) or a new file renamed over the old one.

#include "TestFiles.h"

#include <filesystem>
#include <string>

namespace zorvik::test {

inline void editInPlace(const std::filesystem::path& p, const std::string& bytes) { writeFile(p, bytes); }

inline void editByRename(const std::filesystem::path& p, const std::string& bytes) {
    std::filesystem::path temp = p;
    temp += ".swp~";
    writeFile(temp, bytes);
    std::filesystem::rename(temp, p);
}

} // namespace zorvik::test
