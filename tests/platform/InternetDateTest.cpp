// Internet date-times read and written: a zone is required to read one;
// written ones are UTC, as a time, a day or a file-name stamp.
#include "platform/InternetDate.h"

#include <gtest/gtest.h>

namespace zorvik {
namespace {

using namespace std::chrono;

TEST(InternetDate, ParsesOnlyWithAZone) {
    // The instant 2025-03-01 12:00:00 UTC, from which the accepted rows below are reckoned.
    const sys_seconds noon = sys_days(2025y / March / 1) + 12h;
    struct Case {
        const char* text;
        std::optional<system_clock::time_point> time;
    };
    // The offset is subtracted to reach UTC: 12:00 at +01:00 is 11:00 UTC, and 12:00 at -02:30 is
    // 14:30 UTC. The fraction is a decimal one, so .5 is 500 ms and not 5. Refused rows include a
    // day February lacks, hour 24, a point without digits, an offset without its colon and a
    // trailing space.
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
        const auto seconds = InternetDate::parseSeconds(c.text);
        // Both readers must take and refuse the same texts. This has to stop the test on a
        // mismatch, because the comparison below dereferences c.time after checking only seconds.
        ASSERT_EQ(seconds.has_value(), c.time.has_value());
        if (seconds)
            EXPECT_DOUBLE_EQ(*seconds, duration<double>(c.time->time_since_epoch()).count());
    }
}

TEST(InternetDate, UtcWholeSecondsBothWays) {
    const sys_seconds noon = sys_days(2025y / March / 1) + 12h;
    EXPECT_EQ(InternetDate::formatUtcSeconds(noon), "2025-03-01T12:00:00Z");
    EXPECT_EQ(InternetDate::formatUtcSeconds(sys_days(1999y / December / 31) + 23h + 59min + 59s),
              "1999-12-31T23:59:59Z");
    EXPECT_EQ(InternetDate::parseUtcSeconds("2025-03-01T12:00:00Z"), noon);
    // Narrower than parse, which takes both a fraction and a numeric offset: only the form that
    // formatUtcSeconds writes is read here.
    EXPECT_EQ(InternetDate::parseUtcSeconds("2025-03-01T12:00:00.250Z"), std::nullopt);
    EXPECT_EQ(InternetDate::parseUtcSeconds("2025-03-01T13:00:00+01:00"), std::nullopt);
    EXPECT_EQ(InternetDate::parseUtcSeconds("2025-03-01T12:00:00"), std::nullopt);
}

TEST(InternetDate, WrittenInUtcAsTimeDayOrFileStamp) {
    // The last second of a year, so that rounding up instead of cutting off would change the time,
    // the day and the year together.
    const sys_seconds lastSecond = sys_days{2026y / December / 31} + 23h + 59min + 59s;
    struct Case {
        system_clock::time_point time;
        const char* utcSeconds;
        const char* day;
        const char* fileStamp;
    };
    // At 999 ms past the last second all three texts still show 2026; one millisecond more and all
    // three turn to 2027. The file stamp has hyphens where the time has colons.
    const Case cases[] = {
        {lastSecond, "2026-12-31T23:59:59Z", "2026-12-31", "2026-12-31T23-59-59Z"},
        {lastSecond + 999ms, "2026-12-31T23:59:59Z", "2026-12-31", "2026-12-31T23-59-59Z"},
        {lastSecond + 1s, "2027-01-01T00:00:00Z", "2027-01-01", "2027-01-01T00-00-00Z"},
        {sys_days{1970y / January / 1}, "1970-01-01T00:00:00Z", "1970-01-01", "1970-01-01T00-00-00Z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utcSeconds);
        EXPECT_EQ(InternetDate::formatUtcSeconds(c.time), c.utcSeconds);
        EXPECT_EQ(InternetDate::formatUtcDay(c.time), c.day);
        EXPECT_EQ(InternetDate::formatFileStamp(c.time), c.fileStamp);
        // The way back loses just the fraction: lastSecond + 999ms returns as lastSecond, hence
        // the floor.
        EXPECT_EQ(InternetDate::parse(InternetDate::formatUtcSeconds(c.time)), floor<seconds>(c.time));
    }
}

} // namespace
} // namespace zorvik
