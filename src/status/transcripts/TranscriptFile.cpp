#include "status/transcripts/TranscriptFile.h"

#include "platform/OwnFile.h"
#include "text/Text.h"

#include <cerrno>
#include <unistd.h>

namespace zorvik {

std::optional<TranscriptFile> TranscriptFile::open(const std::string& path) {
    const int fd = OwnFile::openRegular(path);
    if (fd < 0) return std::nullopt;
    return TranscriptFile(fd);
}

TranscriptFile::TranscriptFile(TranscriptFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

TranscriptFile& TranscriptFile::operator=(TranscriptFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

TranscriptFile::~TranscriptFile() {
    if (fd_ >= 0) ::close(fd_); // a failed close loses nothing: the file was only read
}

std::optional<std::uint64_t> TranscriptFile::size() const {
    const off_t end = ::lseek(fd_, 0, SEEK_END);
    if (end < 0) return std::nullopt;
    return static_cast<std::uint64_t>(end);
}

std::string TranscriptFile::read(std::uint64_t offset, std::uint64_t count) const {
    std::string out;
    out.resize(static_cast<std::size_t>(count));
    std::size_t got = 0;
    while (got < out.size()) {
        const ssize_t n = ::pread(fd_, out.data() + got, out.size() - got, static_cast<off_t>(offset + got));
        if (n < 0) {
            if (errno == EINTR) continue;
            return {};
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    out.resize(got);
    return out;
}

std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0, i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        const auto b = static_cast<unsigned char>(text[i]);
        std::size_t breakLen = 0;
        if (b == '\n' || b == 0x0B || b == 0x0C) {
            breakLen = 1;
        } else if (b == '\r') {
            breakLen = (i + 1 < n && text[i + 1] == '\n') ? 2 : 1;
        } else if (b == 0xC2 && i + 1 < n && static_cast<unsigned char>(text[i + 1]) == 0x85) {
            breakLen = 2;
        } else if (b == 0xE2 && i + 2 < n && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
                    static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
            breakLen = 3;
        }
        if (breakLen == 0) {
            ++i;
            continue;
        }
        lines.push_back(text.substr(start, i - start));
        i += breakLen;
        start = i;
    }
    lines.push_back(text.substr(start));
    return lines;
}

TailText readTail(const TranscriptFile& file, std::uint64_t size, std::uint64_t window) {
    TailText tail;
    tail.reachedStart = window >= size;
    const std::uint64_t offset = tail.reachedStart ? 0 : size - window;
    // One byte more than the window shows whether the window starts right
    // after a line break; if not, its first line is a fragment.
    const std::uint64_t from = offset > 0 ? offset - 1 : 0;
    tail.text = text::sanitizeUtf8(file.read(from, size - from));
    auto pieces = splitLines(tail.text);
    std::size_t first = offset > 0 ? 1 : 0;
    tail.lines.reserve(pieces.size());
    for (std::size_t i = first; i < pieces.size(); ++i)
        if (!pieces[i].empty()) tail.lines.push_back(pieces[i]);
    return tail;
}

std::optional<OpenTranscript> openNonEmpty(const std::string& path) {
    auto file = TranscriptFile::open(path);
    if (!file) return std::nullopt;
    const auto size = file->size();
    if (!size || *size == 0) return std::nullopt;
    return OpenTranscript{std::move(*file), *size};
}

void scanTails(const OpenTranscript& transcript, const std::function<bool(const TailText& tail)>& scan) {
    for (std::uint64_t window : kTailWindows) {
        const TailText tail = readTail(transcript.file, transcript.size, window);
        if (scan(tail) || tail.reachedStart) return;
    }
}

} // namespace zorvik
