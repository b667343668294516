#include "terminalview/CursorBlink.h"

#include <gtest/gtest.h>

using namespace zorvik;

// A run alternates from shown, then stays shown at its end, about ten
// seconds in; a restart or a lengthening keeps it going.
TEST(CursorBlink, ARunAlternatesThenStaysShownAfterAboutTenSeconds) {
    EXPECT_GE(CursorBlink::phasesPerRun * CursorBlink::phaseMs, 10000);
    EXPECT_LT((CursorBlink::phasesPerRun - 1) * CursorBlink::phaseMs, 10000);

    CursorBlink blink;
    EXPECT_TRUE(blink.shown);
    for (int phase = 1; phase < CursorBlink::phasesPerRun; ++phase) {
        ASSERT_TRUE(blink.tick()) << phase;
        EXPECT_EQ(blink.shown, phase % 2 == 0) << phase;
    }
    EXPECT_FALSE(blink.tick()) << "the run is over";
    EXPECT_TRUE(blink.shown) << "and ends shown";
    EXPECT_FALSE(blink.tick());
    EXPECT_TRUE(blink.shown) << "however often asked";

    blink.restart();
    EXPECT_TRUE(blink.running());
    EXPECT_TRUE(blink.tick());
    EXPECT_FALSE(blink.shown);
    // Lengthened near its end, a run keeps its phase and goes on for a whole run.
    for (int phase = 2; phase < CursorBlink::phasesPerRun; ++phase)
        blink.tick();
    const bool phaseBefore = blink.shown;
    blink.extend();
    EXPECT_EQ(blink.shown, phaseBefore);
    for (int phase = 1; phase < CursorBlink::phasesPerRun; ++phase)
        ASSERT_TRUE(blink.tick()) << phase;
    EXPECT_FALSE(blink.tick());
    EXPECT_TRUE(blink.shown);
}
