#include "TempHome.h"
#include "ui/WindowPrefs.h"
#include "ui/kit/ScreenFit.h"

#include <QSettings>

#include <gtest/gtest.h>

namespace zorvik {
namespace {

// Where a window goes so that its whole frame, title bar and borders
// included, lies in the free area: moved the least, shrunk only when the
// frame cannot fit otherwise.
TEST(ScreenFit, TheWholeFrameLandsInTheFreeArea) {
    const QMargins openbox(1, 21, 1, 1), none;
    const struct {
        const char* what;
        QRect client;
        QMargins decoration;
        QRect available, expected;
    } rows[] = {
        {"inside with its frame: unchanged", {100, 100, 800, 600}, openbox, {0, 0, 1920, 1080}, {100, 100, 800, 600}},
        {"at the top edge: the title bar comes down onto the screen", {100, 0, 800, 600}, openbox, {0, 0, 1920, 1080},
         {100, 21, 800, 600}},
        {"its bottom border a pixel past the edge: up by one", {100, 100, 800, 980}, openbox, {0, 0, 1920, 1080},
         {100, 99, 800, 980}},
        {"made tall on a taller monitor now gone, under a panel: height and place fitted",
         {1320, 10, 1200, 990}, openbox, {0, 24, 1280, 776}, {79, 45, 1200, 754}},
        {"wider than the screen with its borders", {0, 30, 1280, 600}, openbox, {0, 0, 1280, 800},
         {1, 30, 1278, 600}},
        {"no window manager: the client area is the frame", {1500, 80, 1300, 820}, none, {0, 0, 1920, 1050},
         {620, 80, 1300, 820}},
        {"a screen left of the origin", {-1800, 0, 1300, 820}, openbox, {-1920, 0, 1920, 1080},
         {-1800, 21, 1300, 820}},
        {"no screen: unchanged", {1500, 80, 1300, 820}, openbox, {}, {1500, 80, 1300, 820}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        const QRect fitted = ScreenFit::fittedClient(r.client, r.decoration, r.available);
        EXPECT_EQ(fitted, r.expected);
        if (!r.available.isEmpty())
            EXPECT_TRUE(r.available.contains(fitted.marginsAdded(r.decoration)));
    }
}

// The frame the window manager drew is remembered with the window's frame
// for the next launch; what no manager draws is not taken back.
TEST(ScreenFit, TheRememberedDecorationRoundTripsAndNonsenseIsRefused) {
    test::TempHome home;
    WindowPrefs::overridePath(home.path() / "window.ini");
    EXPECT_FALSE(WindowPrefs::windowDecoration()) << "none before the first save";
    WindowPrefs::setWindowDecoration(QMargins(1, 21, 1, 1));
    EXPECT_EQ(WindowPrefs::windowDecoration(), QMargins(1, 21, 1, 1));
    WindowPrefs::setWindowDecoration(QMargins());
    EXPECT_EQ(WindowPrefs::windowDecoration(), QMargins()) << "no window manager";
    ASSERT_TRUE(WindowPrefs::waitForWrites());
    for (const char* stored : {"1 21 1", "1 21 1 1 1", "a b c d", "1 21 1 -1", "1 900 1 1", ""}) {
        QSettings file(QString::fromStdString(WindowPrefs::path().string()), QSettings::IniFormat);
        file.setValue("windowDecoration", stored);
        file.sync();
        WindowPrefs::overridePath(WindowPrefs::path()); // read again, as the next launch does
        EXPECT_FALSE(WindowPrefs::windowDecoration()) << '"' << stored << '"';
    }
    WindowPrefs::overridePath({});

    const QMargins before = ScreenFit::expectedDecoration();
    ScreenFit::expectDecoration(QMargins(2, 30, 2, 2));
    EXPECT_EQ(ScreenFit::expectedDecoration(), QMargins(2, 30, 2, 2));
    ScreenFit::expectDecoration(QMargins(0, 5000, 0, 0));
    EXPECT_EQ(ScreenFit::expectedDecoration(), QMargins(2, 30, 2, 2)) << "what no manager draws";
    ScreenFit::expectDecoration(before);
}

} // namespace
} // namespace zorvik
