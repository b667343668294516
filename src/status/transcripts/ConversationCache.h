#pragma once

#include "status/transcripts/ConversationPreview.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zorvik {

// The last entries read from each transcript, by path and entry count,
// with the file's size and modification time (to the nanosecond) taken
// before the read: a transcript unchanged since gives its last entries
// again without being read. Glance views ask every second or two, and a
// long transcript's tail costs a read and a parse each time. At most
// `capacity` transcripts are kept; the least recently asked goes first.
// Not thread-safe: one thread (the preview worker) uses it.
class ConversationCache {
public:
    explicit ConversationCache(std::size_t capacity = 256) : capacity_(capacity) {}

    std::optional<std::vector<ConversationEntry>> read(const std::string& path, int maxEntries);
    // Transcripts actually read so far (tests).
    int fileReads() const { return fileReads_; }

private:
    struct Stamp {
        std::int64_t size = -1;
        std::int64_t mtimeNs = 0;
        std::uint64_t inode = 0;
        bool operator==(const Stamp&) const = default;
    };
    struct Kept {
        Stamp stamp;
        std::optional<std::vector<ConversationEntry>> entries;
        std::uint64_t lastUse = 0;
    };
    static std::optional<Stamp> stampOf(const std::string& path);

    std::size_t capacity_;
    std::map<std::pair<std::string, int>, Kept> kept_;
    std::uint64_t clock_ = 0;
    int fileReads_ = 0;
};

} // namespace zorvik
