#include "platform/InternetDate.h"

#include <ctime>

namespace zorvik::InternetDate {
namespace {

using namespace std::chrono;

// Reads `count` digits at `at`, moving past them.
std::optional<int> digits(std::string_view text, std::size_t& at, std::size_t count) {
    if (at + count > text.size())
        return std::nullopt;
    int value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const char c = text[at + i];
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    at += count;
    return value;
}

bool expect(std::string_view text, std::size_t& at, char c) {
    if (at >= text.size() || text[at] != c)
        return false;
    ++at;
    return true;
}

// Reads `count` digits at `at` and the `after` that must follow them,
// moving past both.
std::optional<int> field(std::string_view text, std::size_t& at, std::size_t count, char after) {
    const auto value = digits(text, at, count);
    if (!value || !expect(text, at, after))
        return std::nullopt;
    return value;
}

struct Parsed {
    sys_seconds local;            // the wall time as if it were UTC
    nanoseconds fraction{0};
    std::optional<minutes> offset; // none for "Z"
    bool hadFraction = false;
};

std::optional<Parsed> read(std::string_view text) {
    std::size_t at = 0;
    // Read in order; once one fails, the rest no longer matter.
    const auto y = field(text, at, 4, '-');
    const auto mo = field(text, at, 2, '-');
    const auto d = field(text, at, 2, 'T');
    const auto h = field(text, at, 2, ':');
    const auto mi = field(text, at, 2, ':');
    const auto s = digits(text, at, 2);
    if (!y || !mo || !d || !h || !mi || !s)
        return std::nullopt;
    const year_month_day date{year(*y), month(unsigned(*mo)), day(unsigned(*d))};
    if (!date.ok() || *h > 23 || *mi > 59 || *s > 59)
        return std::nullopt;
    Parsed parsed;
    parsed.local = sys_days(date) + hours(*h) + minutes(*mi) + seconds(*s);

    if (at < text.size() && text[at] == '.') {
        ++at;
        const std::size_t start = at;
        std::int64_t nanos = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            if (at - start < 9)
                nanos = nanos * 10 + (text[at] - '0');
            ++at;
        }
        if (at == start)
            return std::nullopt;
        for (std::size_t n = std::min<std::size_t>(at - start, 9); n < 9; ++n)
            nanos *= 10;
        parsed.fraction = nanoseconds(nanos);
        parsed.hadFraction = true;
    }

    if (expect(text, at, 'Z'))
        return at == text.size() ? std::optional(parsed) : std::nullopt;
    if (at >= text.size() || (text[at] != '+' && text[at] != '-'))
        return std::nullopt; // no zone: a local time names no instant
    const int sign = text[at] == '-' ? -1 : 1;
    ++at;
    const auto oh = field(text, at, 2, ':');
    const auto om = digits(text, at, 2);
    if (!oh || !om || *oh > 23 || *om > 59 || at != text.size())
        return std::nullopt;
    parsed.offset = minutes(sign * (*oh * 60 + *om));
    return parsed;
}

// The UTC calendar time of `time` (whole seconds, rounded down) in a
// strftime pattern; a time the calendar cannot hold reads as 1970's first
// second.
std::string formatted(Time time, const char* pattern) {
    const std::time_t seconds = system_clock::to_time_t(floor<std::chrono::seconds>(time));
    std::tm utc{};
    if (!::gmtime_r(&seconds, &utc)) {
        const std::time_t epoch = 0;
        ::gmtime_r(&epoch, &utc);
    }
    char text[32];
    std::strftime(text, sizeof text, pattern, &utc);
    return text;
}

} // namespace

std::optional<Time> parse(std::string_view text) {
    const auto parsed = read(text);
    if (!parsed)
        return std::nullopt;
    const auto utc = parsed->local - parsed->offset.value_or(minutes(0));
    return time_point_cast<Time::duration>(utc + parsed->fraction);
}

std::optional<sys_seconds> parseUtcSeconds(std::string_view text) {
    const auto parsed = read(text);
    if (!parsed || parsed->hadFraction || parsed->offset)
        return std::nullopt;
    return parsed->local;
}

std::optional<double> parseSeconds(std::string_view text) {
    const auto time = parse(text);
    if (!time)
        return std::nullopt;
    return duration<double>(time->time_since_epoch()).count();
}

std::string formatUtcSeconds(Time time) { return formatted(time, "%Y-%m-%dT%H:%M:%SZ"); }

std::string formatUtcDay(Time time) { return formatted(time, "%Y-%m-%d"); }

std::string formatFileStamp(Time time) { return formatted(time, "%Y-%m-%dT%H-%M-%SZ"); }

} // namespace zorvik::InternetDate
