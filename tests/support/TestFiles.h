#pragma once

// Files on disk, the tests' one way of reading, writing and inspecting them.
//   readFile        — its bytes as they are, empty when it cannot be read.
//   writeFile       — makes the missing folders, then writes the bytes as
//                     they are, replacing what was there.
//   permissionsOf   — the permission bits (07777) of what the path names,
//                     following a link; a failed stat fails the test.
//   entryModeOf     — the whole mode (type and permission bits) of the entry
//                     itself, not following a link; 0 when there is none.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>

namespace zorvik::test {

// A read that fails part way (a /proc file whose process has just ended
// answers ESRCH) throws from the stream buffer: that too is "cannot be read".
inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    try {
        return std::string(std::istreambuf_iterator<char>(in), {});
    } catch (const std::ios_base::failure&) {
        return {};
    }
}

inline void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline mode_t permissionsOf(const std::filesystem::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

inline mode_t entryModeOf(const std::filesystem::path& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st.st_mode;
}

} // namespace zorvik::test
