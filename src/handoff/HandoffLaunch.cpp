/*
 * Turns environment variables into launch parameters, and picks the variables a new instance
 * inherits. from() checks socket, token and parent in turn and gives up at the first that fails,
 * while a bad giving version only leaves its field empty. Both work on the map they are given;
 * only fromThisProcess() reads the real environment.
 */
#include "handoff/HandoffLaunch.h"

#include "models/ChildEnvironment.h"
#include "update/SemanticVersion.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace zorvik {

namespace {

// Null means absent, an empty string means set but empty; the pointer lives as long as the map's
// entry.
const std::string* lookup(const HandoffLaunch::Environment& environment, std::string_view name) {
    auto it = environment.find(std::string(name));
    return it == environment.end() ? nullptr : &it->second;
}

// Characters, not bytes: continuation bytes of UTF-8 are not counted.
std::size_t characterCount(std::string_view text) {
    // "é" is the bytes C3 A9; A9 masks to 80 and is skipped, so it counts as 1.
    return std::size_t(std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// An optional "+" or "-", then digits only, within 32 bits; anything
// else reads as 0.
std::int32_t decimalPID(std::string_view text) {
    // The sign is taken off here because std::from_chars accepts no "+": "+4242" gives 4242.
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Also refuses a lone sign and a second one, as in "+-5".
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return 0;
    std::int64_t magnitude = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    if (error != std::errc() || end != text.data() + text.size())
        return 0;
    const std::int64_t value = negative ? -magnitude : magnitude;
    // "2147483648" fits the 64-bit magnitude but not the result, so it reads as 0.
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
        return 0;
    return std::int32_t(value);
}

} // namespace

std::optional<HandoffLaunch> HandoffLaunch::from(const Environment& environment, AppVariant variant) {
    const std::string* socket = lookup(environment, socketVariable);
    if (!socket || socket->empty())
        return std::nullopt;
    const std::string* token = lookup(environment, tokenVariable);
    if (!token || characterCount(*token) < 32)
        return std::nullopt;
    const std::string* parent = lookup(environment, parentVariable);
    if (!parent || parent->empty())
        return std::nullopt;
    const std::int32_t parentPID = decimalPID(*parent);
    // Covers the 0 of unreadable text, negative ids and process 1 in one test.
    if (parentPID <= 1)
        return std::nullopt;
    std::optional<HandoffTestFault> fault;
    if (variant == AppVariant::test)
        if (const std::string* name = lookup(environment, faultVariable))
            fault = fromRawValue<HandoffTestFault>(*name);
    std::string fromVersion;
    if (const std::string* given = lookup(environment, fromVersionVariable))
        if (const auto version = SemanticVersion::parseFolderSafe(*given))
            fromVersion = version->description();
    return HandoffLaunch{*socket, *token, parentPID, fault, std::move(fromVersion)};
}

std::optional<HandoffLaunch> HandoffLaunch::fromThisProcess() {
    return from(ChildEnvironment::processEnvironment(), AppVariants::current());
}

HandoffLaunch::Environment HandoffLaunch::inheritedEnvironment(const Environment& environment) {
    Environment inherited;
    // Going through the list rather than the environment leaves out everything unnamed, the
    // handoff's own variables included.
    for (std::string_view name : inheritedVariables)
        if (const std::string* value = lookup(environment, name))
            inherited.emplace(std::string(name), *value);
    return inherited;
}

} // namespace zorvik
