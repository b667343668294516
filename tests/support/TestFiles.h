#pragma once

// Reading a file whole, the tests' one way: its bytes as they are, empty
// when it cannot be read.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace zorvik::test {

inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace zorvik::test
