#include "ui/kit/WindowGeometry.h"

#include <gtest/gtest.h>

namespace zorvik {
namespace {

using namespace WindowGeometry;

TEST(WindowGeometry, QuickTerminalHeightFollowsTheFormula) {
    struct Case {
        double total, fraction, height;
    } cases[] = {
        {600, 0.32, 192}, // the stored share
        {600, 0.05, 88},  // at least 88
        {150, 0.32, 63},  // min(max(44, 63), max(88, 48))
        {80, 0.32, 44},   // never below 44 when 42 % is smaller
        {600, 0.90, 252}, // a stored share above the bound: 42 %
        {1000, 0.32, 320},
        {1000, 0.42, 420},
        {500, 0.12, 88}, // 60 would be below the minimum
        {0, 0.32, 0},
        {-5, 0.32, 0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(quickTerminalHeight(c.total, c.fraction), c.height) << c.total << " " << c.fraction;
}

TEST(WindowGeometry, SidebarDragClampsTo170And620) {
    EXPECT_DOUBLE_EQ(draggedSidebarWidth(260, 1000), 620);
    EXPECT_DOUBLE_EQ(draggedSidebarWidth(260, -1000), 170);
    EXPECT_DOUBLE_EQ(draggedSidebarWidth(260, 40), 300);
    // A stored width out of bounds is clamped by the first drag.
    EXPECT_DOUBLE_EQ(draggedSidebarWidth(900, 0), 620);
}

TEST(WindowGeometry, QuickTerminalDragMovesTheShareWithinBounds) {
    EXPECT_DOUBLE_EQ(draggedQuickTerminalFraction(0.32, -300, 600), 0.42); // up enlarges
    EXPECT_DOUBLE_EQ(draggedQuickTerminalFraction(0.32, 300, 600), 0.12);
    EXPECT_NEAR(draggedQuickTerminalFraction(0.32, -30, 600), 0.37, 1e-12);
    EXPECT_DOUBLE_EQ(draggedQuickTerminalFraction(0.32, -30, 0), 0.32); // no area: unchanged
}


// A saved frame comes back as it was on the same screen, and is fitted to a
// smaller or moved screen without dropping below the window's minimum.
TEST(WindowGeometry, SavedFrameIsClampedToTheScreenItOpensOn) {
    const QSize minimum(700, 400);
    const struct {
        const char* what;
        QRect saved, available, expected;
    } rows[] = {
        {"fits: unchanged", {100, 80, 1300, 820}, {0, 0, 1920, 1050}, {100, 80, 1300, 820}},
        {"off the right edge: moved in", {1500, 80, 1300, 820}, {0, 0, 1920, 1050}, {620, 80, 1300, 820}},
        {"above the top: moved down", {100, -50, 1300, 820}, {0, 30, 1920, 1050}, {100, 30, 1300, 820}},
        {"larger than the screen: shrunk", {0, 0, 2500, 1400}, {0, 0, 1280, 770}, {0, 0, 1280, 770}},
        {"second screen gone: onto the first", {2000, 100, 1300, 820}, {0, 0, 1600, 900}, {300, 80, 1300, 820}},
        {"below the minimum: grown", {10, 10, 300, 200}, {0, 0, 1600, 900}, {10, 10, 700, 400}},
        {"screen on the left of the origin", {-1800, 0, 1300, 820}, {-1920, 0, 1920, 1080}, {-1800, 0, 1300, 820}},
    };
    for (const auto& r : rows)
        EXPECT_EQ(WindowGeometry::clampedFrame(r.saved, r.available, minimum), r.expected) << r.what;
}

// A popover opens centred above its anchor and stays wholly on the screen.
TEST(WindowGeometry, PopoverStaysOnTheScreen) {
    const QRect screen(0, 0, 1600, 1000);
    const QSize size(400, 300);
    const struct {
        const char* what;
        QPoint anchor, expected;
    } rows[] = {
        {"centred above", {800, 900}, {600, 596}},
        {"near the right edge", {1590, 900}, {1200, 596}},
        {"near the left edge", {20, 900}, {0, 596}},
        {"no room above: below", {800, 100}, {600, 104}},
    };
    for (const auto& r : rows)
        EXPECT_EQ(WindowGeometry::popoverPosition(r.anchor, size, screen, 4), r.expected) << r.what;
}

} // namespace
} // namespace zorvik
