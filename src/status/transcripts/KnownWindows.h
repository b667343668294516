#pragma once

// Context windows known by model name, for transcripts that do not state
// theirs: a table of name prefixes, the longest one a name starts with
// giving the window.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

namespace zorvik {

// A model name prefix and its context window in tokens.
using ModelWindow = std::pair<std::string_view, std::int64_t>;

struct KnownWindow {
    std::int64_t tokens = 0;
    std::size_t prefixLength = 0; // of the prefix that matched
};

// The window of the longest prefix in `known` that `name` starts with (the
// first of equally long ones); none when no prefix fits.
inline std::optional<KnownWindow> knownWindow(std::span<const ModelWindow> known, std::string_view name) {
    std::optional<KnownWindow> best;
    for (const auto& [prefix, tokens] : known)
        if (name.starts_with(prefix) && (!best || prefix.size() > best->prefixLength))
            best = KnownWindow{tokens, prefix.size()};
    return best;
}

} // namespace zorvik
