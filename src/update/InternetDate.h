#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace zorvik {

// The date-times the update feeds and the rollback ledger carry:
// "2025-03-01T12:00:00Z", "2025-03-01T12:00:00.250+01:00". A time without
// a zone names no instant and is refused. Pure functions, any thread.
namespace InternetDate {

using Time = std::chrono::system_clock::time_point;

// With or without fractional seconds; the zone ("Z" or ±hh:mm) required.
std::optional<Time> parse(std::string_view text);

// Exactly "YYYY-MM-DDTHH:MM:SSZ": UTC, whole seconds.
std::optional<std::chrono::sys_seconds> parseUtcSeconds(std::string_view text);
std::string formatUtcSeconds(std::chrono::sys_seconds time);

} // namespace InternetDate
} // namespace zorvik
