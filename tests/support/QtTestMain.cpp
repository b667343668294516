#include <QApplication>
#include <cstdlib>
#include <gtest/gtest.h>

// Widget and event-loop tests share one QApplication. Without a platform
// chosen by the caller they draw offscreen, so they run without a display.
// Text is drawn with the tests' own font configuration (tests/support/
// fonts.conf): the bundled font and the installed fallbacks only, so fonts
// a desktop adds change no pixel. Programs the tests start inherit both.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("FONTCONFIG_FILE", ZORVIK_SOURCE_DIR "/tests/support/fonts.conf");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
