// The JSON edge of the wall-clock times: numbers of seconds and
// milliseconds since 1970 survive the trip through a time and back exactly.
#include "platform/WallTime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>
#include <time.h>

namespace zorvik {
namespace {

using namespace std::chrono_literals;

TEST(WallTimes, NumbersOfAFileComeBackBitForBit) {
    struct Case {
        const char* unit;
        WallTime (*from)(double);
        double (*to)(WallTime);
        double low, high; // the range drawn from: April 1970 to beyond 2100
        std::vector<double> fixed;
    };
    const Case cases[] = {
        {"seconds", WallTimes::fromSeconds, WallTimes::seconds, 1e7, 4.2e9,
         {0.0, 1e7, 1765650000.0, 1765650000.25, 1765650000.123456, -86400.5}},
        {"milliseconds", WallTimes::fromMilliseconds, WallTimes::milliseconds, 1e10, 4.2e12,
         {0.0, 1e10, 1765650000123.0, 1765650000123.25, 1765650000999.123, -86400000.5}},
    };
    std::mt19937_64 random(29);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unit);
        std::uniform_real_distribution<double> any(c.low, c.high);
        for (int i = 0; i < 200000; ++i) {
            const double x = any(random);
            ASSERT_EQ(c.to(c.from(x)), x) << std::hexfloat << x;
        }
        for (double x : c.fixed)
            EXPECT_EQ(c.to(c.from(x)), x) << x;
    }
}

TEST(WallTimes, UnitsAndEnds) {
    EXPECT_EQ(WallTimes::fromSeconds(1765650000.25), WallTime(1765650000s + 250ms));
    EXPECT_EQ(WallTimes::fromMilliseconds(1765650000123.5), WallTime(1765650000123ms + 500us));
    EXPECT_EQ(WallTimes::fromSeconds(-1.5), WallTime(-1500ms));
    EXPECT_EQ(WallTimes::seconds(WallTime(90s)), 90.0);
    EXPECT_EQ(WallTimes::milliseconds(WallTime(90s)), 90000.0);
    // Beyond what the clock holds: its ends; NaN: the epoch.
    EXPECT_EQ(WallTimes::fromSeconds(1e300), WallTime::max());
    EXPECT_EQ(WallTimes::fromMilliseconds(-std::numeric_limits<double>::infinity()), WallTime::min());
    EXPECT_EQ(WallTimes::fromSeconds(std::nan("")), WallTime{});
    const timespec file{1765650000, 123456789};
    EXPECT_EQ(WallTimes::fromTimespec(file), WallTime(1765650000s + 123456789ns));
}

} // namespace
} // namespace zorvik
