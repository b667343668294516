#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik {

// What the crash capture leaves behind for one crashed process, and the
// folder it leaves it in. The file is plain text: a header of "key value"
// lines prepared at start-up, the lines the crash handler adds, the
// crashing thread's addresses as "frame <hex>" lines, then "maps" and a
// bounded copy of the process's memory map. The handler writes it under a
// ".part" name and renames it to ".crash" when it is complete; a reporter
// claims a ".crash" file by renaming it to ".claimed-<its pid>".
namespace CrashFile {

// Bounds that keep a crash loop from filling the disk.
inline constexpr std::size_t keptFiles = 8;
inline constexpr std::size_t maxFrames = 128;
inline constexpr std::size_t maxMapsBytes = 256 * 1024;
// Header, frames and maps together never come near this; a larger file
// is not ours.
inline constexpr std::size_t maxFileBytes = maxMapsBytes + 16 * 1024;

inline constexpr std::string_view magicLine = "zorvik-crash 1";
inline constexpr std::string_view partSuffix = ".part";
inline constexpr std::string_view crashSuffix = ".crash";
inline constexpr std::string_view claimMark = ".claimed-";

// One mapped region of the crashed process with a name.
struct Mapping {
    std::uintptr_t start = 0;
    std::uintptr_t end = 0;
    std::uintptr_t offset = 0; // into the file
    std::string path;
};

// A crash file read back. Only values of a fixed shape are kept: anything
// else in the header makes the whole file unreadable.
struct Record {
    std::string app;    // the version that crashed
    std::string os;     // "<major>.<minor>" of the kernel
    std::string arch;   // "x86_64", "arm64", …
    std::string device; // "Linux"
    std::int64_t began = 0; // process start, seconds since 1970 (UTC)
    std::int64_t ended = 0; // the crash
    int signal = 0;
    int code = 0; // the signal's si_code
    // The demangled type of an uncaught C++ exception.
    std::optional<std::string> exception;
    std::vector<std::uintptr_t> frames; // the crash site first
    std::vector<Mapping> maps;
};

// The record in `text`, or none when its header does not read.
std::optional<Record> parse(std::string_view text);

// Whether `name` may stand in a crash file as an exception's type: the
// characters of C++ type names only, at most 200 of them.
bool typeNameFits(std::string_view name);

// The process id in a ".part" or ".claimed-" name; none for other names.
std::optional<long> ownerOf(std::string_view fileName);

// Keeps the folder bounded: removes ".part" and ".claimed-" files whose
// process is gone, and all but the newest `keep` ".crash" files (their
// names begin with the zero-padded start time, so name order is age
// order). Reads and removes through `folderFd`, never following links.
void tidy(int folderFd, std::size_t keep);

} // namespace CrashFile

} // namespace zorvik
