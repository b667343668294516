#pragma once

// Turns one tool call of a coding agent into the short phrase a session row
// shows ("Reading main.c", "Running the test suite"). Pure functions over
// fixed word tables (ActivityWords.h), the same the status hooks use; safe
// on any thread. Lengths count grapheme clusters.

#include "status/ActivityWordTables.h"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace zorvik {

class ActivityLabel {
public:
    // Labels normally fit this many characters; one or two over-long words
    // are kept whole and may run past it.
    static constexpr std::size_t kLimit = ActivityWords::kLabelLimit;
    // Input texts longer than this are not kept as arguments.
    static constexpr std::size_t kArgumentLimit = ActivityWords::kArgumentLimit;

    struct Call {
        std::string tool;
        std::optional<std::string> description;
        // The few input values that labels use, by input key.
        std::map<std::string, std::string> arguments;

        Call() = default;
        // `input` is the call's input object; any other JSON value counts as
        // an empty object.
        Call(std::string tool, const nlohmann::json& input);

        bool operator==(const Call&) const = default;
    };

    // The label of a call. Absent only when no rule gives one; in practice
    // every call gets a text, possibly empty.
    [[nodiscard]] static std::optional<std::string> label(const Call& call);

    // The label made from an agent's own description of what it does.
    [[nodiscard]] static std::string present(std::string_view description);

    // Word rules shared by the two above.
    [[nodiscard]] static std::string participled(std::string_view text);
    [[nodiscard]] static std::string ing(std::string_view word);
    [[nodiscard]] static std::string shorten(std::string_view text, std::size_t limit);
};

} // namespace zorvik
