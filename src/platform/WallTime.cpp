#include "platform/WallTime.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <time.h>

namespace zorvik::WallTimes {

namespace {

using Ticks = WallTime::duration; // nanoseconds here
using Rep = Ticks::rep;

// `value` whole units of `unit` ticks and its fraction: the whole part and
// the fraction are each converted exactly, so no rounding of the large
// product can move the result.
WallTime fromUnits(double value, Rep unit) {
    if (std::isnan(value))
        return WallTime{};
    const double limit = double(std::numeric_limits<Rep>::max() / unit) - 1;
    if (value >= limit)
        return WallTime::max();
    if (value <= -limit)
        return WallTime::min();
    const double whole = std::floor(value);
    const Rep fraction = Rep(std::llround((value - whole) * double(unit)));
    return WallTime(Ticks(Rep(whole) * unit + fraction));
}

double toUnits(WallTime t, Rep unit) {
    const Rep ticks = t.time_since_epoch().count();
    Rep whole = ticks / unit;
    Rep fraction = ticks % unit;
    if (fraction < 0) {
        --whole;
        fraction += unit;
    }
    return double(whole) + double(fraction) / double(unit);
}

constexpr Rep kPerSecond = Rep(std::chrono::duration_cast<Ticks>(std::chrono::seconds(1)).count());
constexpr Rep kPerMillisecond = Rep(std::chrono::duration_cast<Ticks>(std::chrono::milliseconds(1)).count());

} // namespace

WallTime fromSeconds(double seconds) { return fromUnits(seconds, kPerSecond); }
WallTime fromMilliseconds(double milliseconds) { return fromUnits(milliseconds, kPerMillisecond); }
double seconds(WallTime t) { return toUnits(t, kPerSecond); }
double milliseconds(WallTime t) { return toUnits(t, kPerMillisecond); }

WallTime fromTimespec(const timespec& t) {
    return WallTime(std::chrono::duration_cast<Ticks>(std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec)));
}

} // namespace zorvik::WallTimes
