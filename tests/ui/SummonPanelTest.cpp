// The floating command panel on its own: what Return, a blank entry and
// Escape do, that each showing starts empty, where it opens, and how it
// looks on a light and a dark theme.
#include "KeyInput.h"
#include "ui/kit/WindowGeometry.h"
#include "ui/summon/SummonController.h"
#include "ui/summon/SummonPanel.h"

#include <QApplication>
#include <QImage>
#include <QLineEdit>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zorvik::test {
namespace {

namespace fs = std::filesystem;

// Both rows put the foot of the panel 18% of the available height above the screen's middle, then
// take off the panel's height to get its top. On the first screen that is 540 - 194.4 = 345.6,
// less 96 gives 249.6; across, (1920 - 560) / 2 gives 680.
TEST(SummonPlacement, CentredAcrossTheScreenWithItsFootAboveTheMiddle) {
    const struct {
        const char* what;
        QRectF available;
        QSizeF size;
        // For the second screen the origin counts too: the middle is at 1920 + 1280 = 3200 across
        // and 30 + 705 = 735 down, and 18% of 1410 is 253.8.
        QPointF topLeft;
    } rows[] = {
        {"full HD at the origin", {0, 0, 1920, 1080}, {560, 96}, {680, 249.6}},
        {"a second screen to the right, below a top bar", {1920, 30, 2560, 1410}, {560, 72}, {3200 - 280, 735 - 253.8 - 72}},
    };
    for (const auto& r : rows) {
        const QPointF at = WindowGeometry::summonPanelTopLeft(r.available, r.size);
        EXPECT_NEAR(at.x(), r.topLeft.x(), 1e-9) << r.what;
        EXPECT_NEAR(at.y(), r.topLeft.y(), 1e-9) << r.what;
    }
}

// Holds a controller whose submissions land in a list and whose theme comes from the fixture, so a
// test picks the theme by assigning it before the panel is shown.
struct SummonTest : ::testing::Test {
    SummonController summon;
    std::vector<std::string> submitted;
    Theme theme = Theme::zorvikDark();

    SummonTest() {
        summon.onSubmit = [this](const std::string& command) { submitted.push_back(command); };
        summon.theme = [this] { return theme; };
    }
    // Needs a showing panel: panel() is null once it has closed, so fetch the field again after
    // each showing.
    QLineEdit* field() { return summon.panel()->field(); }
    void typeAndReturn(const QString& text) {
        field()->setText(text);
        key(field(), Qt::Key_Return);
    }
};

TEST_F(SummonTest, ReturnClosesThenSpawnsTheTrimmedCommandAndABlankEntryOnlyCloses) {
    summon.show();
    ASSERT_NE(summon.panel(), nullptr);
    EXPECT_TRUE(summon.panel()->isVisible());
    EXPECT_EQ(summon.panel()->width(), SummonPanel::panelWidth);
    EXPECT_EQ(field()->placeholderText(), QString::fromUtf8("Run a command in a new Zorvik session\u2026"));
    typeAndReturn("  top  ");
    EXPECT_EQ(summon.panel(), nullptr);
    EXPECT_EQ(submitted, std::vector<std::string>{"top"});

    summon.show();
    EXPECT_TRUE(field()->text().isEmpty()) << "every showing starts empty";
    // Trimming leaves nothing of this entry, so the count stays at the 1 left by "top".
    typeAndReturn(" \t ");
    EXPECT_EQ(summon.panel(), nullptr);
    EXPECT_EQ(submitted.size(), 1u);
}

TEST_F(SummonTest, EscapeClosesAndTheToggleShowsAndHides) {
    summon.toggle();
    ASSERT_NE(summon.panel(), nullptr);
    // Text left behind on Escape must not come back, which the next showing checks.
    field()->setText("half typed");
    key(field(), Qt::Key_Escape);
    EXPECT_EQ(summon.panel(), nullptr);
    EXPECT_TRUE(submitted.empty());

    summon.toggle();
    ASSERT_NE(summon.panel(), nullptr);
    EXPECT_TRUE(field()->text().isEmpty());
    SummonPanel* first = summon.panel();
    summon.show(); // shown already: brought forward, not rebuilt
    EXPECT_EQ(summon.panel(), first);
    summon.toggle();
    EXPECT_EQ(summon.panel(), nullptr);
}

// The card is the theme's background nudged towards its ink, with a faint
// ink hairline; the corners stay see-through.
TEST_F(SummonTest, DrawnInTheThemeOfItsShowing) {
    const fs::path dir = fs::path(ZORVIK_BINARY_DIR) / "screenshots";
    fs::create_directories(dir);
    // The fixture starts out dark, so the light turn shows that the theme is asked for at the
    // showing and not kept from construction.
    for (const Theme& t : {Theme::solarizedLight(), Theme::zorvikDark()}) {
        theme = t;
        summon.show();
        SummonPanel* panel = summon.panel();
        ASSERT_EQ(panel->theme().id, t.id);
        const QImage shot = panel->grab().toImage();
        const std::string name = "summon-panel-" + std::string(t.isLight() ? "light" : "dark") + ".png";
        EXPECT_TRUE(shot.save(QString::fromStdString((dir / name).string())));
        // These are device pixels: six up from the bottom edge at mid width lies inside the card,
        // clear of its hairline and its rounded corners.
        const QColor inside = shot.pixelColor(shot.width() / 2, shot.height() - 6);
        EXPECT_EQ(inside.rgb(), t.surface().rgb()) << t.id;
        EXPECT_EQ(shot.pixelColor(0, 0).alpha(), 0) << "the rounded corner shows what is behind";
        EXPECT_EQ(panel->palette().color(QPalette::Window).lightness() > 128, t.isLight()) << t.id;
        // A second show() on an open panel keeps that panel, so without closing here the dark turn
        // would still see the light one.
        summon.close();
    }
}

// Where the display does not composite windows, the panel's corners are
// square and drawn: a translucent corner would show black there. Where it
// does, they are round and see-through.
TEST(SummonPanelCorners, SquareAndOpaqueWithoutCompositingRoundAndClearWithIt) {
    for (const bool rounded : {false, true}) {
        SCOPED_TRACE(rounded ? "composited" : "not composited");
        SummonPanel panel(Theme::solarizedLight(), rounded);
        EXPECT_EQ(panel.rounded(), rounded);
        EXPECT_EQ(panel.testAttribute(Qt::WA_TranslucentBackground), rounded);
        panel.resize(SummonPanel::panelWidth, panel.sizeHint().height());
        const QImage shot = panel.grab().toImage();
        const double dpr = shot.devicePixelRatio();
        // The grabbed image can have more pixels than the widget has units, so the point is
        // scaled: at a ratio of 2, (1, 1) becomes (2, 2).
        const QColor corner = shot.pixelColor(QPoint(1, 1) * dpr);
        if (rounded) {
            EXPECT_EQ(corner.alpha(), 0);
        } else {
            EXPECT_EQ(corner.alpha(), 255);
            EXPECT_LT(std::abs(corner.lightness() - Theme::solarizedLight().surface().lightness()), 8)
                << corner.name().toStdString();
        }
    }
}

} // namespace
} // namespace zorvik::test
