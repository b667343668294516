#include "status/transcripts/ConversationCache.h"

#include <algorithm>
#include <sys/stat.h>

namespace zorvik {

std::optional<ConversationCache::Stamp> ConversationCache::stampOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return Stamp{static_cast<std::int64_t>(st.st_size),
                 static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
                 static_cast<std::uint64_t>(st.st_ino)};
}

std::optional<std::vector<ConversationEntry>> ConversationCache::read(const std::string& path, int maxEntries) {
    const auto key = std::make_pair(path, maxEntries);
    const auto stamp = stampOf(path);
    if (!stamp) {
        kept_.erase(key);
        return std::nullopt;
    }
    ++clock_;
    if (auto it = kept_.find(key); it != kept_.end() && it->second.stamp == *stamp) {
        it->second.lastUse = clock_;
        return it->second.entries;
    }
    ++fileReads_;
    auto entries = ConversationPreview::read(path, maxEntries);
    if (kept_.size() >= capacity_ && !kept_.count(key)) {
        const auto oldest = std::min_element(kept_.begin(), kept_.end(), [](const auto& a, const auto& b) {
            return a.second.lastUse < b.second.lastUse;
        });
        kept_.erase(oldest);
    }
    kept_[key] = Kept{*stamp, entries, clock_};
    return entries;
}

} // namespace zorvik
