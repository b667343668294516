// The date-times of the feeds and the ledger: a zone is required.
#include "update/InternetDate.h"

#include <gtest/gtest.h>

namespace zorvik {
namespace {

using namespace std::chrono;

// The table pairs accepted texts with the instants they name and refused texts with nullopt, so
// one loop checks both sides of the parser.
TEST(InternetDate, ParsesOnlyWithAZone) {
    const sys_seconds noon = sys_days(2025y / March / 1) + 12h;
    struct Case {
        const char* text;
        std::optional<system_clock::time_point> time;
    };
    // An offset is taken away to reach UTC: 12:00:00.250+01:00 is 11:00:00.250 UTC, written as
    // noon - 1h + 250ms, while -02:30 adds two and a half hours. The refused rows each break one
    // part: no zone, a space for the T, no seconds, a day the month lacks, hour 24, a point
    // without digits, an offset without its colon, a trailing space.
    const Case cases[] = {
        {"2025-03-01T12:00:00Z", noon},
        {"2025-03-01T12:00:00.250Z", noon + 250ms},
        {"2025-03-01T12:00:00.250+01:00", noon - 1h + 250ms},
        {"2025-03-01T12:00:00-02:30", noon + 2h + 30min},
        {"2025-03-01T12:00:00.5Z", noon + 500ms},
        {"2025-03-01T12:00:00", std::nullopt},
        {"2025-03-01T12:00:00.250", std::nullopt},
        {"2025-03-01 12:00:00Z", std::nullopt},
        {"2025-03-01T12:00Z", std::nullopt},
        {"2025-02-30T12:00:00Z", std::nullopt},
        {"2025-03-01T24:00:00Z", std::nullopt},
        {"2025-03-01T12:00:00.Z", std::nullopt},
        {"2025-03-01T12:00:00+0100", std::nullopt},
        {"2025-03-01T12:00:00Z ", std::nullopt},
        {"tomorrow", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(InternetDate::parse(c.text), c.time);
    }
}

TEST(InternetDate, UtcWholeSecondsBothWays) {
    const sys_seconds noon = sys_days(2025y / March / 1) + 12h;
    EXPECT_EQ(InternetDate::formatUtcSeconds(noon), "2025-03-01T12:00:00Z");
    EXPECT_EQ(InternetDate::formatUtcSeconds(sys_days(1999y / December / 31) + 23h + 59min + 59s),
              "1999-12-31T23:59:59Z");
    // This parser is narrower than parse: 13:00:00+01:00 is the same instant as noon UTC and is
    // still refused, because only a Z and whole seconds pass.
    EXPECT_EQ(InternetDate::parseUtcSeconds("2025-03-01T12:00:00Z"), noon);
    EXPECT_EQ(InternetDate::parseUtcSeconds("2025-03-01T12:00:00.250Z"), std::nullopt);
    EXPECT_EQ(InternetDate::parseUtcSeconds("2025-03-01T13:00:00+01:00"), std::nullopt);
    EXPECT_EQ(InternetDate::parseUtcSeconds("2025-03-01T12:00:00"), std::nullopt);
}

} // namespace
} // namespace zorvik
