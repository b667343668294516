#include "status/transcripts/AntigravityGeneration.h"

#include "status/transcripts/ProtoWire.h"

#include <limits>
#include <vector>

namespace zorvik::AntigravityGeneration {

namespace {

using ProtoWire::Field;
using ProtoWire::WireType;

constexpr std::uint64_t kMaxCount = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
constexpr std::size_t kMinSearched = 5;

bool isLengthDelimited(const Field& f, std::uint64_t number) {
    return f.type == WireType::lengthDelimited && f.number == number;
}

// Depth-first, in field order, stopping at the first usage message.
std::optional<std::int64_t> search(std::string_view message, int depth) {
    std::optional<std::int64_t> found;
    ProtoWire::forEachField(message, [&](const Field& f) {
        if (found || f.type != WireType::lengthDelimited || f.bytes.size() < kMinSearched) return;
        found = usage(f.bytes);
        if (!found && depth < kSearchDepth) found = search(f.bytes, depth + 1);
    });
    return found;
}

bool isPrintable(std::string_view bytes) {
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b != 9 && (b < 32 || b > 126)) return false;
    }
    return true;
}

template <class Visit>
void forEachString(std::string_view message, int depth, Visit& visit) {
    ProtoWire::forEachField(message, [&](const Field& f) {
        if (f.type != WireType::lengthDelimited || f.bytes.empty()) return;
        if (isPrintable(f.bytes))
            visit(f.bytes);
        else if (depth < kStringDepth)
            forEachString(f.bytes, depth + 1, visit);
    });
}

} // namespace

std::optional<std::int64_t> usage(std::string_view message) {
    std::optional<std::uint64_t> total;
    std::vector<std::uint64_t> parts;
    ProtoWire::forEachField(message, [&](const Field& f) {
        if (f.number == 1 && f.type == WireType::varint) {
            total = f.varint;
        } else if (isLengthDelimited(f, 3)) {
            ProtoWire::forEachField(f.bytes, [&](const Field& g) {
                if (!isLengthDelimited(g, 1)) return;
                ProtoWire::forEachField(g.bytes, [&](const Field& h) {
                    if (h.number == 4 && h.type == WireType::varint) parts.push_back(h.varint);
                });
            });
        }
    });
    if (!total || *total == 0 || *total > kMaxCount || parts.empty()) return std::nullopt;
    std::uint64_t sum = 0;
    for (std::uint64_t part : parts) {
        if (part > kMaxCount - sum) return std::nullopt;
        sum += part;
    }
    if (sum != *total) return std::nullopt;
    return static_cast<std::int64_t>(*total);
}

std::optional<std::string_view> descend(std::string_view message, const std::uint64_t* path, std::size_t length) {
    std::string_view current = message;
    for (std::size_t i = 0; i < length; ++i) {
        std::optional<std::string_view> next;
        ProtoWire::forEachField(current, [&](const Field& f) {
            if (!next && isLengthDelimited(f, path[i])) next = f.bytes;
        });
        if (!next) return std::nullopt;
        current = *next;
    }
    return current;
}

std::optional<std::int64_t> usedTokens(std::string_view record) {
    if (const auto known = descend(record, kKnownPath.data(), kKnownPath.size()))
        if (auto count = usage(*known)) return count;
    if (auto count = usage(record)) return count;
    return search(record, 1);
}

std::optional<std::int64_t> window(std::string_view record) {
    std::optional<std::int64_t> best;
    std::size_t bestLength = 0;
    auto consider = [&](std::string_view s) {
        if (const auto k = knownWindow(kKnownWindows, s); k && k->prefixLength > bestLength) {
            best = k->tokens;
            bestLength = k->prefixLength;
        }
    };
    forEachString(record, 1, consider);
    return best;
}

} // namespace zorvik::AntigravityGeneration
