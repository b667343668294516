// Where the built application's windows open under a window manager
// (openbox on an X server of the test's own), read back from the server as
// another client sees them: the main window a user made tall on a large
// screen comes back, after a relaunch on a smaller screen with a desktop
// panel along its top, with its whole frame (title bar included) in the
// screen's free area, and the Welcome window of a first launch opens
// centred over it.
#include "ManagedDisplay.h"
#include "PointerSupport.h"
#include "RunningApp.h"
#include "TempHome.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMargins>
#include <QRect>
#include <QRegularExpression>
#include <QString>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace zorvik {
namespace {

namespace fs = std::filesystem;
using test::eventually;
using test::ManagedDisplay;
using test::Ran;
using test::RunningApp;

// Runs an X client of the test's on `display`.
Ran onDisplay(const std::string& display, std::vector<std::string> args) {
    args.insert(args.begin(), {"env", "DISPLAY=" + display});
    return test::runToEnd("/usr/bin/env", args);
}

// The shown window whose title matches `pattern`, waited for.
std::optional<std::string> windowNamed(const std::string& display, const std::string& pattern) {
    std::string id;
    if (!eventually([&] {
            const Ran r = onDisplay(display, {"xdotool", "search", "--onlyvisible", "--name", pattern});
            std::istringstream lines(r.output);
            for (std::string line; std::getline(lines, line);)
                if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0])))
                    id = line;
            return r.status == 0 && !id.empty();
        }))
        return std::nullopt;
    return id;
}

// A window as the server has it: its client area on the screen and the
// frame the window manager says it drew around it.
struct Placed {
    QRect client;
    std::optional<QMargins> extents; // none until the manager framed it
    QRect frame() const { return extents ? client.marginsAdded(*extents) : client; }
    std::string text() const {
        const QRect f = frame();
        std::ostringstream out;
        out << "client " << client.x() << "," << client.y() << " " << client.width() << "×" << client.height()
            << ", frame " << f.x() << "," << f.y() << " " << f.width() << "×" << f.height();
        return out.str();
    }
};

std::optional<Placed> placedOf(const std::string& display, const std::string& id) {
    const Ran info = onDisplay(display, {"xwininfo", "-id", id});
    if (info.status != 0)
        return std::nullopt;
    const auto number = [&](const char* label) {
        const QRegularExpression re(QString(label) + R"(:\s*(-?\d+))");
        const auto m = re.match(QString::fromStdString(info.output));
        return m.hasMatch() ? m.captured(1).toInt() : -1;
    };
    Placed p;
    p.client = QRect(number("Absolute upper-left X"), number("Absolute upper-left Y"), number("Width"),
                     number("Height"));
    // "_NET_FRAME_EXTENTS(CARDINAL) = left, right, top, bottom"
    const Ran extents = onDisplay(display, {"xprop", "-id", id, "_NET_FRAME_EXTENTS"});
    const auto m = QRegularExpression(R"(= (\d+), (\d+), (\d+), (\d+))").match(QString::fromStdString(extents.output));
    if (m.hasMatch())
        p.extents = QMargins(m.captured(1).toInt(), m.captured(3).toInt(), m.captured(2).toInt(), m.captured(4).toInt());
    return p;
}

// The main window's frame as the application saved it in window.ini.
std::optional<QRect> savedFrame(const fs::path& home) {
    std::ifstream in(home / ".config" / RunningApp::localConfigFolder / "window.ini");
    std::stringstream text;
    text << in.rdbuf();
    const auto m = QRegularExpression(R"(windowFrame=@Rect\((-?\d+) (-?\d+) (\d+) (\d+)\))")
                       .match(QString::fromStdString(text.str()));
    if (!m.hasMatch())
        return std::nullopt;
    return QRect(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(), m.captured(4).toInt());
}

void screenshot(const std::string& display, const std::string& name) {
    const fs::path dir = fs::path(ZORVIK_BINARY_DIR) / "screenshots";
    fs::create_directories(dir);
    const Ran grabbed = onDisplay(display, {"QT_QPA_PLATFORM=xcb", ZORVIK_SCREEN_GRAB, (dir / name).string()});
    EXPECT_EQ(grabbed.status, 0) << grabbed.output;
}

RunningApp::Options onto(const std::string& display) {
    RunningApp::Options options;
    options.environment = {{"DISPLAY", display},
                           {"QT_QPA_PLATFORM", "xcb"},
                           {"FONTCONFIG_FILE", ZORVIK_SOURCE_DIR "/tests/support/fonts.conf"}};
    return options;
}

TEST(WindowPlacement, ATallWindowComesBackWhollyOnASmallerScreenWithTheWelcomeCentredOverIt) {
    if (!test::xdotool({"version"}))
        GTEST_SKIP() << "needs xdotool";
    test::TempHome home;

    // A wide screen whose right half stands for a second monitor of
    // 1280×1024: the user makes the window 1200×990 there and quits.
    {
        ManagedDisplay wide("2560x1024");
        ASSERT_FALSE(wide.display().empty()) << "no X server with openbox";
        RunningApp app(home.path(), onto(wide.display()));
        ASSERT_TRUE(app.started());
        const auto main = windowNamed(wide.display(), " — Zorvik$");
        ASSERT_TRUE(main) << "the main window never showed";
        ASSERT_TRUE(eventually([&] {
            const auto p = placedOf(wide.display(), *main);
            return p && p->extents;
        })) << "openbox never framed the window";
        ASSERT_EQ(onDisplay(wide.display(), {"xdotool", "windowsize", "--sync", *main, "1200", "990"}).status, 0);
        ASSERT_EQ(onDisplay(wide.display(), {"xdotool", "windowmove", "--sync", *main, "1320", "10"}).status, 0);
        ASSERT_TRUE(eventually([&] {
            const auto saved = savedFrame(home.path());
            return saved && saved->height() == 990 && saved->x() >= 1280;
        })) << "the frame was never saved";
        ASSERT_TRUE(app.quit());
    }
    // The Welcome window closed with the quit counts as seen; it is asked
    // for again, as if the user had never finished it.
    {
        const fs::path config = home.path() / ".config" / RunningApp::localConfigFolder / "config.json";
        std::ifstream in(config);
        std::stringstream text;
        text << in.rdbuf();
        QJsonObject settings = QJsonDocument::fromJson(QByteArray::fromStdString(text.str())).object();
        ASSERT_TRUE(settings.value("onboardingSeen").toBool()) << text.str();
        settings["onboardingSeen"] = false;
        std::ofstream(config, std::ios::trunc) << QJsonDocument(settings).toJson().toStdString();
    }

    // Relaunched with one 1280×800 screen and a 24-pixel panel along its
    // top: the free area is 0,24 1280×776.
    ManagedDisplay small("1280x800", 24);
    ASSERT_FALSE(small.display().empty()) << "no X server with openbox and a panel";
    const QRect available(0, 24, 1280, 776);
    RunningApp app(home.path(), onto(small.display()));
    ASSERT_TRUE(app.started());
    const auto main = windowNamed(small.display(), " — Zorvik$");
    ASSERT_TRUE(main) << "the main window never showed";
    std::optional<Placed> window;
    EXPECT_TRUE(eventually([&] {
        window = placedOf(small.display(), *main);
        return window && window->extents && available.contains(window->frame());
    }, std::chrono::seconds(30)))
        << (window ? window->text() : "never placed");
    ASSERT_TRUE(window && window->extents);
    EXPECT_GT(window->extents->top(), 0) << "no title bar drawn";
    EXPECT_EQ(window->client.width(), 1200) << "the width fitted already";

    // The first launch's Welcome window stands over the middle of it.
    const auto welcome = windowNamed(small.display(), "^Welcome to Zorvik$");
    ASSERT_TRUE(welcome) << "the Welcome window never showed";
    std::optional<Placed> sheet;
    EXPECT_TRUE(eventually([&] {
        sheet = placedOf(small.display(), *welcome);
        window = placedOf(small.display(), *main);
        if (!sheet || !window || !sheet->extents)
            return false;
        // Across, on the middle; up and down, with room for its title bar.
        const QPoint off = sheet->client.center() - window->client.center();
        return available.contains(sheet->frame()) && std::abs(off.x()) <= 3 && std::abs(off.y()) <= 30;
    }, std::chrono::seconds(30)))
        << "Welcome " << (sheet ? sheet->text() : "never placed") << " over the window's "
        << (window ? window->text() : "?");
    screenshot(small.display(), "relaunch-on-a-smaller-screen.png");
}

} // namespace
} // namespace zorvik
