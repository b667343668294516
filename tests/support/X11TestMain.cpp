#include <QApplication>
#include <cstdlib>
#include <gtest/gtest.h>

// Tests that drive real windows through the X server, as a person would
// with the pointer and the keyboard (xdotool): a QApplication on the X11
// platform of the display the run provides (the suite runs under Xvfb).
// Without a display they draw offscreen and each test skips itself. Text
// is drawn with the tests' own font configuration, as in the other suites.
// The run is an X11 session whatever desktop started it, so the hot key is
// grabbed on the test's X server rather than asked of a Wayland portal.
int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qEnvironmentVariableIsEmpty("DISPLAY") ? "offscreen" : "xcb");
    qputenv("XDG_SESSION_TYPE", "x11");
    qunsetenv("WAYLAND_DISPLAY");
    qputenv("FONTCONFIG_FILE", ZORVIK_SOURCE_DIR "/tests/support/fonts.conf");
#ifdef ZORVIK_TEST_SCALE_FACTOR
    // The suites that look at the interface enlarged, as on a small screen
    // of many pixels: the whole process draws at this scale.
    qputenv("QT_SCALE_FACTOR", ZORVIK_TEST_SCALE_FACTOR);
#endif
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
