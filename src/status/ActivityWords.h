#pragma once

// The fixed word tables behind activity labels.

#include <array>
#include <string_view>
#include <unordered_set>

namespace zorvik::ActivityWords {

// Words that can start a description and be put into the "ing" form.
const std::unordered_set<std::string_view>& verbs();
// Words whose last letter doubles before "ing".
const std::unordered_set<std::string_view>& doubling();
// Second words that turn "<verb> <word>" into a noun phrase ("Run tests").
const std::unordered_set<std::string_view>& nounish();
// Where an over-long label may be cut, tried in this order.
const std::array<std::string_view, 17>& qualifiers();
// The input keys a call keeps for its label.
const std::array<std::string_view, 11>& labelKeys();

} // namespace zorvik::ActivityWords
