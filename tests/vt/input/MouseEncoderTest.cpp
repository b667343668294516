#include "KeyTestSupport.h"
#include "vt/input/MouseEncoder.h"

#include <gtest/gtest.h>

#include <vector>

namespace zorvik::vt {
namespace {

using test::visible;

MouseModes modes(MouseTracking tracking, MouseEncoding encoding = MouseEncoding::Default) {
    MouseModes m;
    m.tracking = tracking;
    m.encoding = encoding;
    return m;
}

MouseEvent event(MouseButton button, MouseAction action, int column, int row, KeyModifiers mods = 0) {
    MouseEvent e;
    e.button = button;
    e.action = action;
    e.modifiers = mods;
    e.at = MousePoint{column, row, column * 8 + 3, row * 16 + 5};
    return e;
}

// The default form with its +32 bias, for readable expectations.
std::string x10(int code, int column, int row) {
    return std::string("\x1b[M") + char(code + 32) + char(column + 1 + 32) + char(row + 1 + 32);
}

constexpr auto Press = MouseAction::Press;
constexpr auto MouseRelease = MouseAction::Release;
constexpr auto Motion = MouseAction::Motion;

struct MouseRow {
    const char* what;
    MouseEvent event;
    MouseModes modes;
    std::string expected;
};

void runMouseTable(const std::vector<MouseRow>& rows) {
    for (const MouseRow& row : rows) {
        EXPECT_EQ(visible(encodeMouse(row.event, row.modes)), visible(row.expected)) << row.what;
    }
}

TEST(MouseEncoder, DefaultEncoding) {
    const auto normal = modes(MouseTracking::Normal);
    runMouseTable({
        {"left press at the origin", event(MouseButton::Left, Press, 0, 0), normal, x10(0, 0, 0)},
        {"middle press", event(MouseButton::Middle, Press, 4, 2), normal, x10(1, 4, 2)},
        {"right press", event(MouseButton::Right, Press, 4, 2), normal, x10(2, 4, 2)},
        {"release is button 3", event(MouseButton::Right, MouseRelease, 4, 2), normal, x10(3, 4, 2)},
        {"shift, alt and ctrl", event(MouseButton::Left, Press, 1, 1, ModShift | ModAlt | ModCtrl), normal, x10(28, 1, 1)},
        {"super is not reported", event(MouseButton::Left, Press, 1, 1, ModSuper), normal, x10(0, 1, 1)},
        {"wheel up", event(MouseButton::WheelUp, Press, 3, 3), normal, x10(64, 3, 3)},
        {"ctrl+wheel down", event(MouseButton::WheelDown, Press, 3, 3, ModCtrl), normal, x10(81, 3, 3)},
        {"wheel left", event(MouseButton::WheelLeft, Press, 3, 3), normal, x10(66, 3, 3)},
        {"wheels have no release", event(MouseButton::WheelUp, MouseRelease, 3, 3), normal, ""},
        {"back button", event(MouseButton::Back, Press, 3, 3), normal, x10(128, 3, 3)},
        {"column 223 is the last one", event(MouseButton::Left, Press, 222, 0), normal, x10(0, 222, 0)},
        {"column 224 cannot be encoded", event(MouseButton::Left, Press, 223, 0), normal, ""},
        {"row 224 cannot be encoded", event(MouseButton::Left, Press, 0, 223), normal, ""},
        {"a drag left of the view is pinned", event(MouseButton::Left, Press, -5, 2), normal, x10(0, 0, 2)},
    });
}

TEST(MouseEncoder, TrackingModesDecideWhatIsReported) {
    const auto off = modes(MouseTracking::Off);
    const auto x10mode = modes(MouseTracking::X10);
    const auto normal = modes(MouseTracking::Normal);
    const auto button = modes(MouseTracking::ButtonEvent);
    const auto any = modes(MouseTracking::AnyEvent);
    runMouseTable({
        {"off", event(MouseButton::Left, Press, 1, 1), off, ""},
        {"X10 press without modifiers", event(MouseButton::Left, Press, 1, 1, ModCtrl), x10mode, x10(0, 1, 1)},
        {"X10 has no release", event(MouseButton::Left, MouseRelease, 1, 1), x10mode, ""},
        {"X10 has no wheel", event(MouseButton::WheelUp, Press, 1, 1), x10mode, ""},
        {"X10 has no motion", event(MouseButton::Left, Motion, 1, 1), x10mode, ""},
        {"1000 has no motion", event(MouseButton::Left, Motion, 1, 1), normal, ""},
        {"1002 drag", event(MouseButton::Left, Motion, 5, 1), button, x10(32, 5, 1)},
        {"1002 right drag with shift", event(MouseButton::Right, Motion, 5, 1, ModShift), button, x10(38, 5, 1)},
        {"1002 ignores bare motion", event(MouseButton::None, Motion, 5, 1), button, ""},
        {"1003 bare motion", event(MouseButton::None, Motion, 5, 1), any, x10(35, 5, 1)},
        {"1003 drag", event(MouseButton::Middle, Motion, 5, 1), any, x10(33, 5, 1)},
    });
}

TEST(MouseEncoder, ExtendedEncodings) {
    const auto sgr = modes(MouseTracking::AnyEvent, MouseEncoding::Sgr);
    const auto pixels = modes(MouseTracking::AnyEvent, MouseEncoding::SgrPixels);
    const auto urxvt = modes(MouseTracking::AnyEvent, MouseEncoding::Urxvt);
    const auto utf8 = modes(MouseTracking::AnyEvent, MouseEncoding::Utf8);
    runMouseTable({
        {"SGR press", event(MouseButton::Left, Press, 0, 0), sgr, "\x1b[<0;1;1M"},
        {"SGR release keeps the button", event(MouseButton::Right, MouseRelease, 9, 4), sgr, "\x1b[<2;10;5m"},
        {"SGR beyond 223 columns", event(MouseButton::Left, Press, 499, 300), sgr, "\x1b[<0;500;301M"},
        {"SGR ctrl+wheel", event(MouseButton::WheelDown, Press, 2, 2, ModCtrl), sgr, "\x1b[<81;3;3M"},
        {"SGR bare motion", event(MouseButton::None, Motion, 2, 2), sgr, "\x1b[<35;3;3M"},
        {"SGR alt drag", event(MouseButton::Left, Motion, 2, 2, ModAlt), sgr, "\x1b[<40;3;3M"},
        {"SGR-pixels press", event(MouseButton::Left, Press, 2, 1), pixels, "\x1b[<0;20;22M"},
        {"SGR-pixels release", event(MouseButton::Left, MouseRelease, 2, 1), pixels, "\x1b[<0;20;22m"},
        {"urxvt press", event(MouseButton::Left, Press, 299, 0), urxvt, "\x1b[32;300;1M"},
        {"urxvt release", event(MouseButton::Middle, MouseRelease, 0, 0), urxvt, "\x1b[35;1;1M"},
        {"UTF-8 small position", event(MouseButton::Left, Press, 0, 0), utf8, x10(0, 0, 0)},
        {"UTF-8 column 300", event(MouseButton::Left, Press, 299, 0), utf8, "\x1b[M \xc5\x8c!"},
        {"UTF-8 back button", event(MouseButton::Back, Press, 0, 0), utf8, "\x1b[M\xc2\xa0!!"},
        {"UTF-8 past its limit", event(MouseButton::Left, Press, 2015, 0), utf8, ""},
    });
}

TEST(MouseEncoder, MotionInTheSameCellIsReportedOnce) {
    const auto any = modes(MouseTracking::AnyEvent, MouseEncoding::Sgr);
    const MouseEvent first = event(MouseButton::None, Motion, 3, 3);
    MouseEvent sameCell = first;
    sameCell.at.pixelX += 2;
    EXPECT_EQ(encodeMouse(first, any, std::nullopt), "\x1b[<35;4;4M");
    EXPECT_EQ(encodeMouse(sameCell, any, first.at), "");
    EXPECT_EQ(encodeMouse(event(MouseButton::None, Motion, 4, 3), any, first.at), "\x1b[<35;5;4M");
    // Presses and releases are never de-duplicated.
    EXPECT_EQ(encodeMouse(event(MouseButton::Left, Press, 3, 3), any, first.at), "\x1b[<0;4;4M");

    // With pixel reports a move within the cell is a new position.
    const auto pixels = modes(MouseTracking::AnyEvent, MouseEncoding::SgrPixels);
    EXPECT_EQ(encodeMouse(sameCell, pixels, first.at), "\x1b[<35;30;54M");
    EXPECT_EQ(encodeMouse(first, pixels, first.at), "");
}

TEST(MouseEncoder, AlternateScrollTurnsTheWheelIntoCursorKeys) {
    MouseModes m;
    m.alternateScroll = true;
    m.alternateScreen = true;
    EXPECT_EQ(encodeMouse(event(MouseButton::WheelUp, Press, 1, 1), m), "\x1b[A");
    EXPECT_EQ(encodeMouse(event(MouseButton::WheelDown, Press, 1, 1), m), "\x1b[B");
    m.applicationCursor = true;
    EXPECT_EQ(encodeMouse(event(MouseButton::WheelUp, Press, 1, 1), m), "\x1bOA");
    EXPECT_EQ(encodeMouse(event(MouseButton::WheelLeft, Press, 1, 1), m), "");
    EXPECT_EQ(encodeMouse(event(MouseButton::Left, Press, 1, 1), m), "");

    MouseModes mainScreen = m;
    mainScreen.alternateScreen = false;
    EXPECT_EQ(encodeMouse(event(MouseButton::WheelUp, Press, 1, 1), mainScreen), "");
    MouseModes notAsked = m;
    notAsked.alternateScroll = false;
    EXPECT_EQ(encodeMouse(event(MouseButton::WheelUp, Press, 1, 1), notAsked), "");
    // A program that tracks the mouse gets the wheel itself.
    MouseModes tracking = m;
    tracking.tracking = MouseTracking::Normal;
    tracking.encoding = MouseEncoding::Sgr;
    EXPECT_EQ(encodeMouse(event(MouseButton::WheelUp, Press, 1, 1), tracking), "\x1b[<64;2;2M");
}

} // namespace
} // namespace zorvik::vt
