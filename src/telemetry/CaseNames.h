#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace zorvik {

// The text values of a closed enumeration, in case order. Each enumeration
// that is stored or sent as text specialises this with `names`; a case's
// position in `names` is also its number on the wire.
template <class E>
struct CaseNames;

template <class E>
constexpr std::string_view rawValue(E value) {
    return CaseNames<E>::names[static_cast<std::size_t>(value)];
}

// The case whose text value is exactly `text` (letter case counts); none
// for any other text.
template <class E>
constexpr std::optional<E> fromRawValue(std::string_view text) {
    for (std::size_t i = 0; i < CaseNames<E>::names.size(); ++i)
        if (CaseNames<E>::names[i] == text)
            return static_cast<E>(i);
    return std::nullopt;
}

// Every case, in order.
template <class E>
constexpr auto allCases() {
    constexpr std::size_t n = CaseNames<E>::names.size();
    std::array<E, n> cases{};
    for (std::size_t i = 0; i < n; ++i)
        cases[i] = static_cast<E>(i);
    return cases;
}

// The same as one list kept for the process (pickers and readers take it).
template <class E>
const std::vector<E>& caseList() {
    static const std::vector<E> list = [] {
        const auto cases = allCases<E>();
        return std::vector<E>(cases.begin(), cases.end());
    }();
    return list;
}

// The text values of a table that says more of each case: its rows, in
// case order, each hold the case's `value`.
template <class Row, std::size_t N>
constexpr std::array<std::string_view, N> valueColumn(const std::array<Row, N>& rows) {
    std::array<std::string_view, N> values{};
    for (std::size_t i = 0; i < N; ++i)
        values[i] = rows[i].value;
    return values;
}

} // namespace zorvik
