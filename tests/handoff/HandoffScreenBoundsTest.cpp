// What a live update carries of a screen: every screen the Settings allow
// fits what the new version reads, whole; a running version fits what it
// sends within what the new one said it reads.
#include "HandoffEngineTestSupport.h"
#include "WorstScreen.h"

#include "catalog/SettingsTable.h"
#include "handoff/HandoffScreenBounds.h"
#include "handoff/ScreenRebuild.h"

#include <gtest/gtest.h>

#include <string>

namespace zorvik {
namespace {

using Snap = ScreenSnapshot;

// The Settings' most scrollback of the densest lines, captured from an
// engine that printed them: the document is larger than the fixed bounds
// every version reads (so the screen used to vanish over there), and
// within this version's, which read it back whole: every colour, link and
// combining mark.
TEST(HandoffScreenBounds, TheDensestScreenTheSettingsAllowIsReadWhole) {
    const auto most = std::int64_t(settingDescriptor(SettingId::scrollbackLines).upper);
    ASSERT_EQ(most, test::kWorstLines);
    snapshot_test::TestTerminal terminal(test::kWorstColumns, 40, int(most));
    constexpr int kChunk = 20000;
    for (int from = 1; from <= test::kWorstLines; from += kChunk)
        terminal.feed(test::worstLines(from, std::min(test::kWorstLines, from + kChunk - 1)));
    Snap snapshot = terminal.capture(most);
    ASSERT_GE(snapshot.normal.lines.size(), std::size_t(test::kWorstLines));

    const Snap::Bounds ours = handoffScreenBounds::ours();
    Snap fitted = snapshot;
    ASSERT_TRUE(fitted.fitWithin(ours));
    EXPECT_EQ(fitted.linesCut, 0) << "nothing is cut of a screen the Settings allow";
    const Snap::Encoded encoded = fitted.encoded();
    ASSERT_TRUE(encoded.ok()) << encoded.error;

    EXPECT_FALSE(Snap::decode(encoded.bytes, Snap::kFixedBounds).ok()) << "the case must be past the fixed bounds";
    const std::string data(encoded.bytes.begin(), encoded.bytes.end());
    Snap::Decoded decoded = ScreenRebuild::decode(data);
    ASSERT_TRUE(decoded.ok()) << decoded.error;
    EXPECT_TRUE(*decoded.snapshot == snapshot) << "the screen read back is not the one captured";
}

// The bounds a side names are what it reads; one that names none reads
// the fixed ones.
TEST(HandoffScreenBounds, ASideThatNamesNoBoundsReadsTheFixedOnes) {
    EXPECT_EQ(handoffScreenBounds::theirs(std::nullopt), Snap::kFixedBounds);
    const Snap::Bounds named{10, 20, 30};
    EXPECT_EQ(handoffScreenBounds::theirs(named), named);
    const Snap::Bounds ours = handoffScreenBounds::ours();
    EXPECT_GE(ours.scrollbackLines, std::int64_t(settingDescriptor(SettingId::scrollbackLines).upper));
    EXPECT_GT(ours.values, Snap::kFixedBounds.values);
    EXPECT_GT(ours.bytes, Snap::kFixedBounds.bytes);
}

}  // namespace
}  // namespace zorvik
