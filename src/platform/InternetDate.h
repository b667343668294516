#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace zorvik {

// The one way Zorvik reads and writes internet date-times
// ("2025-03-01T12:00:00Z", "2025-03-01T12:00:00.250+01:00"): the update
// feeds, the rollback ledger, the agents' transcripts, crash reports, the
// control socket's answers, backup names and the install-ID day. A time
// without a zone names no instant and is refused. Pure functions, any
// thread.
namespace InternetDate {

using Time = std::chrono::system_clock::time_point;

// With or without fractional seconds; the zone ("Z" or ±hh:mm) required.
std::optional<Time> parse(std::string_view text);
// The same, as seconds since 1970 with their fraction.
std::optional<double> parseSeconds(std::string_view text);

// Exactly "YYYY-MM-DDTHH:MM:SSZ": UTC, whole seconds.
std::optional<std::chrono::sys_seconds> parseUtcSeconds(std::string_view text);

// "YYYY-MM-DDTHH:MM:SSZ", the fraction of a second dropped.
std::string formatUtcSeconds(Time time);
// The UTC day, "YYYY-MM-DD".
std::string formatUtcDay(Time time);
// "YYYY-MM-DDTHH-MM-SSZ": as formatUtcSeconds, with no colon, for a file name.
std::string formatFileStamp(Time time);

} // namespace InternetDate
} // namespace zorvik
