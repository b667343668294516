#pragma once

// Small helpers for writing transcript fixtures into a temporary folder.

#include "TestFiles.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <string>

namespace zorvik::test {

inline void appendFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << bytes;
}

inline std::string jsonLine(const nlohmann::json& j) { return j.dump() + "\n"; }

// Lines of harmless filler of about `bytes` bytes in total.
inline std::string fillerLines(std::size_t bytes) {
    std::string out;
    const std::string line =
        jsonLine({{"type", "progress"}, {"data", std::string(200, 'f')}, {"note", "filler line"}});
    while (out.size() < bytes) out += line;
    return out;
}

} // namespace zorvik::test
