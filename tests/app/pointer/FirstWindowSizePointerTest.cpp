// The application's windows on a small screen: the built application run
// at scale 2 on the X server of the run (1600×1000, no window manager),
// where its main window's and Settings' first sizes are larger than the
// screen. Their frames are read back from the server with xdotool.
#include "PointerSupport.h"
#include "RunningApp.h"
#include "TempHome.h"

#include <QGuiApplication>
#include <QRect>
#include <QScreen>

#include <optional>

#include <gtest/gtest.h>

namespace zorvik {
namespace {

using test::xdotool;

// The output of xdotool with `args`; empty when it failed.
QString xdotoolOutput(const QStringList& args) {
    const ProgramRunner::Run run = test::runXdotool(args);
    if (run.exitStatus != 0)
        return {};
    return QString::fromStdString(run.out).trimmed();
}

// The shown window whose title matches `pattern`, waited for.
std::optional<QString> windowNamed(const QString& pattern) {
    QString ids;
    if (!test::spinUntil([&] {
            ids = xdotoolOutput({"search", "--onlyvisible", "--name", pattern});
            return !ids.isEmpty();
        }))
        return std::nullopt;
    return ids.split('\n').last();
}

// The window's frame on the server, in the screen's pixels.
QRect frameOf(const QString& id) {
    QRect r;
    for (const QString& line : xdotoolOutput({"getwindowgeometry", "--shell", id}).split('\n')) {
        const QString key = line.section('=', 0, 0), value = line.section('=', 1);
        if (key == "X")
            r.moveLeft(value.toInt());
        else if (key == "Y")
            r.moveTop(value.toInt());
        else if (key == "WIDTH")
            r.setWidth(value.toInt());
        else if (key == "HEIGHT")
            r.setHeight(value.toInt());
    }
    return r;
}

TEST(FirstWindowSize, AtScaleTwoTheMainWindowAndSettingsOpenWhollyOnTheScreen) {
    if (QGuiApplication::platformName() != "xcb")
        GTEST_SKIP() << "needs an X display";
    if (!xdotool({"version"}))
        GTEST_SKIP() << "needs xdotool";
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    ASSERT_LT(screen.width(), 2 * 1100) << "the screen must be smaller than the doubled default window";

    test::TempHome home;
    test::RunningApp::Options options;
    options.environment = {{"QT_QPA_PLATFORM", "xcb"},
                           {"QT_SCALE_FACTOR", "2"},
                           {"FONTCONFIG_FILE", ZORVIK_SOURCE_DIR "/tests/support/fonts.conf"}};
    test::RunningApp app(home.path(), options);
    ASSERT_TRUE(app.started());

    // The main window's title names its session; the welcome window of a
    // first launch opens over it.
    const auto main = windowNamed(" — Zorvik$");
    ASSERT_TRUE(main) << "the main window never showed";
    ASSERT_TRUE(test::spinUntil([&] { return frameOf(*main).isValid(); }));
    const QRect mainFrame = frameOf(*main);
    EXPECT_TRUE(screen.contains(mainFrame)) << mainFrame.x() << "," << mainFrame.y() << " " << mainFrame.width()
                                            << "×" << mainFrame.height();

    // The welcome window of a first launch opens over it; Escape closes it.
    const auto welcome = windowNamed("^Welcome to Zorvik$");
    ASSERT_TRUE(welcome) << "the welcome window never showed";
    ASSERT_TRUE(xdotool({"windowfocus", "--sync", *welcome}));
    ASSERT_TRUE(xdotool({"key", "Escape"}));

    ASSERT_TRUE(xdotool({"windowfocus", "--sync", *main}));
    ASSERT_TRUE(xdotool({"key", "ctrl+comma"}));
    const auto settings = windowNamed("^Settings$");
    ASSERT_TRUE(settings) << "Settings never showed";
    const QRect settingsFrame = frameOf(*settings);
    EXPECT_TRUE(screen.contains(settingsFrame)) << settingsFrame.x() << "," << settingsFrame.y() << " "
                                                << settingsFrame.width() << "×" << settingsFrame.height();
    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
    EXPECT_TRUE(shot.save(QString(ZORVIK_BINARY_DIR) + "/screenshots/first-windows-scale-two.png"));
}

} // namespace
} // namespace zorvik
