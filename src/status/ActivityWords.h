#pragma once

// The fixed word tables behind activity labels. They come from the file the
// status hooks read too (resources/ZorvikPlugin/hooks/labels.json), through
// a header generated at build time; safe on any thread.

#include "status/ActivityWordTables.h"

#include <string_view>
#include <unordered_set>

namespace zorvik::ActivityWords {

// Words that can start a description and be put into the "ing" form.
const std::unordered_set<std::string_view>& verbs();
// Words whose last letter doubles before "ing".
const std::unordered_set<std::string_view>& doubling();
// Second words that turn "<verb> <word>" into a noun phrase ("Run tests").
const std::unordered_set<std::string_view>& nounish();
// Where an over-long label may be cut, tried in this order: kQualifiers.
// The input keys a call keeps for its label: kLabelKeys.

} // namespace zorvik::ActivityWords
