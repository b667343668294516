#include "status/transcripts/ClaudeIdentityScan.h"

#include "platform/JsonField.h"

#include <mutex>
#include <unordered_map>

namespace zorvik {

namespace {


constexpr std::string_view kModelIdKey = "\"modelId\"";
constexpr std::uint64_t kChunk = 0x100000;
constexpr std::uint64_t kHeadBytes = 512;
// The most one call reads: a huge transcript is scanned over several polls
// rather than holding the watcher (and every other session's status) up.
constexpr std::uint64_t kBytesPerCall = 4 * kChunk;

struct IdentityScan {
    std::optional<ClaudeModelIdentity> identity;
    std::uint64_t scannedTo = 0; // normally just after a line feed
    std::string head;            // the first 512 bytes at the last scan
};

std::mutex& identityLock() {
    static std::mutex lock;
    return lock;
}

std::unordered_map<std::string, IdentityScan>& identityCache() {
    static std::unordered_map<std::string, IdentityScan> cache;
    return cache;
}

std::optional<ClaudeModelIdentity> identityInLine(std::string_view line) {
    const auto j = JsonField::parseObject(line);
    if (!j.is_object() || JsonField::isTrue(j, "isSidechain")) return std::nullopt;
    const auto* attachment = JsonField::object(j, "attachment");
    if (!attachment) return std::nullopt;
    const auto* type = JsonField::string(*attachment, "type");
    const auto* identity = JsonField::object(*attachment, "identity");
    if (!type || *type != "model" || !identity) return std::nullopt;
    const auto* id = JsonField::string(*identity, "modelId");
    if (!id) return std::nullopt;
    const auto* name = JsonField::string(*identity, "marketingName");
    return ClaudeModelIdentity{*id, name ? *name : std::string()};
}

} // namespace

std::optional<ClaudeModelIdentity> lastClaudeIdentity(std::string_view block) {
    std::optional<ClaudeModelIdentity> found;
    std::size_t at = block.find(kModelIdKey);
    while (at != std::string_view::npos) {
        const auto lf = block.rfind('\n', at);
        const std::size_t begin = lf == std::string_view::npos ? 0 : lf + 1;
        const std::size_t end = std::min(block.find('\n', at), block.size());
        if (auto identity = identityInLine(block.substr(begin, end - begin))) found = std::move(identity);
        if (end >= block.size()) break;
        at = block.find(kModelIdKey, end);
    }
    return found;
}

std::optional<ClaudeModelIdentity> newestClaudeIdentity(const TranscriptFile& file, const std::string& path,
                                                       std::uint64_t size, bool* reachedEnd) {
    IdentityScan scan;
    {
        std::lock_guard guard(identityLock());
        if (const auto it = identityCache().find(path); it != identityCache().end()) scan = it->second;
    }

    std::string head = file.read(0, std::min(size, kHeadBytes));
    if (size < scan.scannedTo || (scan.scannedTo != 0 && head != scan.head)) scan = IdentityScan{};

    const std::uint64_t stopAt = std::min(size, scan.scannedTo + kBytesPerCall);
    bool sawEnd = scan.scannedTo >= size;
    while (scan.scannedTo < stopAt) {
        const std::string chunk = file.read(scan.scannedTo, std::min(kChunk, size - scan.scannedTo));
        sawEnd = chunk.empty() || scan.scannedTo + chunk.size() >= size;
        if (chunk.empty()) break;
        const bool reachesSize = scan.scannedTo + chunk.size() >= size;
        const auto lastLf = chunk.rfind('\n');
        if (lastLf != std::string::npos) {
            if (auto id = lastClaudeIdentity(std::string_view(chunk).substr(0, lastLf))) scan.identity = std::move(id);
            scan.scannedTo += lastLf + 1;
            if (reachesSize) {
                // A last line without its line feed is looked at now and
                // read again next time, once it is complete.
                if (auto id = lastClaudeIdentity(std::string_view(chunk).substr(lastLf + 1)))
                    scan.identity = std::move(id);
                break;
            }
        } else if (reachesSize) {
            if (auto id = lastClaudeIdentity(chunk)) scan.identity = std::move(id);
            break;
        } else {
            scan.scannedTo += chunk.size();
        }
    }

    if (reachedEnd)
        *reachedEnd = sawEnd;
    scan.head = std::move(head);
    {
        std::lock_guard guard(identityLock());
        identityCache()[path] = scan;
    }
    return scan.identity;
}

} // namespace zorvik
