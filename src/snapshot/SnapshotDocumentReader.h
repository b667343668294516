#pragma once

// Reads a snapshot's JSON in one pass. The screens' lines, nearly all of the
// document, go straight into their records; the small rest becomes a JSON
// value for the field-by-field reading. Faults throw SnapshotDecodeError.

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "snapshot/ScreenSnapshot.h"

namespace zorvik {

struct SnapshotDecodeError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// How the readers refuse a document: `what` says which part is at fault.
[[noreturn]] inline void failDecode(const std::string& what) { throw SnapshotDecodeError(what); }

struct SnapshotDocument {
    nlohmann::json root;  // with every screen's "l" left as an empty array
    ScreenSnapshot::Lines normalLines;
    ScreenSnapshot::Lines alternateLines;
    // The style table when it was read apart from the root, whose "styles"
    // is then an empty array; none when the root holds it.
    std::optional<std::vector<ScreenSnapshot::Style>> styles;
};

// `maxEvents` bounds the values, keys and containers read, so a small but
// dense document cannot grow without bound; `maxLines` the lines of a screen.
[[nodiscard]] SnapshotDocument readSnapshotDocument(std::string_view text, size_t maxEvents, size_t maxLines);

}  // namespace zorvik
