#pragma once

// Reading the end of a growing JSON Lines transcript.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik {

// A transcript opened read-only. Only regular files open: a path that names
// a FIFO or a device would otherwise block or never end.
class TranscriptFile {
public:
    static std::optional<TranscriptFile> open(const std::string& path);

    TranscriptFile(TranscriptFile&& other) noexcept;
    TranscriptFile& operator=(TranscriptFile&& other) noexcept;
    TranscriptFile(const TranscriptFile&) = delete;
    TranscriptFile& operator=(const TranscriptFile&) = delete;
    ~TranscriptFile();

    // The size found by seeking to the end; absent on error.
    [[nodiscard]] std::optional<std::uint64_t> size() const;

    // Up to `count` bytes from `offset`; fewer at the end of the file, and
    // none after a read error.
    [[nodiscard]] std::string read(std::uint64_t offset, std::uint64_t count) const;

private:
    explicit TranscriptFile(int fd) : fd_(fd) {}
    int fd_ = -1;
};

// The text of the last `window` bytes of a file of `size` bytes, as valid
// UTF-8, cut into its non-empty lines. A window that starts inside a line
// (or inside a character) drops that partial first line.
struct TailText {
    std::string text;
    std::vector<std::string_view> lines;
    bool reachedStart = false; // the window covered the whole file
};
[[nodiscard]] TailText readTail(const TranscriptFile& file, std::uint64_t size, std::uint64_t window);

// A transcript that holds something, with its size when opened.
struct OpenTranscript {
    TranscriptFile file;
    std::uint64_t size = 0;
};
// None when the file does not open as a regular file, its size cannot be
// found or it is empty.
[[nodiscard]] std::optional<OpenTranscript> openNonEmpty(const std::string& path);

// The tail windows a reader widens through: most of the time what it looks
// for lies near the end, and larger windows are read only when the smaller
// one holds none.
inline constexpr std::array<std::uint64_t, 3> kTailWindows{0x20000, 0x100000, 0x800000};
// Hands `scan` the transcript's tail in each window in turn until `scan`
// returns true (it found what it looks for) or a window covered the whole
// file.
void scanTails(const OpenTranscript& transcript, const std::function<bool(const TailText& tail)>& scan);

// Splits at every line break: LF, CR, CR LF (one break), VT, FF, U+0085,
// U+2028, U+2029. Keeps empty pieces so callers can tell where lines begin.
[[nodiscard]] std::vector<std::string_view> splitLines(std::string_view text);

} // namespace zorvik
