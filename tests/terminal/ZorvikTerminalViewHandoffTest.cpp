// The view's capture and replay entries: a screen moved from one view into a
// fresh one, with the emulator's answers kept away from both children.
// The engine comes in before Qt, whose `slots` keyword it uses as a name.
#include "../snapshot/SnapshotTestSupport.h"

#include <gtest/gtest.h>

#include "ZorvikViewTestSupport.h"

namespace zorvik {
namespace {

using snapshot_test::differences;

ScreenSnapshot moved(ZorvikTerminalView& from, ZorvikTerminalView& to, int64_t scrollback, std::string title) {
    ScreenSnapshot s = from.handoffCapture(scrollback, std::move(title));
    auto encoded = s.encoded();
    EXPECT_TRUE(encoded.ok()) << encoded.error;
    auto decoded = ScreenSnapshot::decode(encoded.bytes);
    EXPECT_TRUE(decoded.ok()) << decoded.error;
    if (decoded.ok()) to.handoffReplay(*decoded.snapshot);
    return s;
}

TEST(ZorvikTerminalViewHandoff, FullScreenProgramMovesWithTheScreenBehindIt) {
    test::ViewInWindow a, b;
    a.show();
    b.show();
    a.view->feed("\x1b]2;build\x07$ make\r\n\x1b[1;31merror\x1b[0m: failed\r\n$ top\x1b[?1049h\x1b[H\x1b[2J"
                 "\x1b[7m PID USER \x1b[0m\r\n  1 root\x1b[?25l\x1b[?1000h\x1b[?1006h\x1b[>1u");
    std::string stray;
    a.view->replyInterceptor = [&](std::string_view bytes) { stray.append(bytes); };

    ScreenSnapshot s = moved(*a.view, *b.view, 1000, "build");
    EXPECT_FALSE(a.view->replyInterceptor) << "the capture leaves no interceptor behind";
    EXPECT_EQ(stray, "") << "the probe's answers went to the capture only";
    EXPECT_EQ(s.title, "build");
    EXPECT_TRUE(s.alternate.has_value());
    EXPECT_EQ(s.modes.cursorVisible, false);
    EXPECT_TRUE(a.view->terminal().alternateScreenActive());

    EXPECT_FALSE(b.view->replyInterceptor);
    EXPECT_EQ(differences(a.view->terminal(), b.view->terminal()), "");
    a.view->feed("\x1b[?1049l$ ");
    b.view->feed("\x1b[?1049l$ ");
    EXPECT_EQ(differences(a.view->terminal(), b.view->terminal()), "");
}

TEST(ZorvikTerminalViewHandoff, ScrollPositionAndSelectionFollow) {
    test::ViewInWindow a, b;
    a.show();
    b.show();
    std::string lines;
    for (int i = 0; i < 200; ++i) lines += "output line " + std::to_string(i) + "\r\n";
    a.view->feed(lines);
    const int top = a.view->terminal().screenTop();
    a.view->scrollToLine(top - 30);
    a.view->terminal().setSelection({2, top - 25}, {5, top - 20});

    ScreenSnapshot s = moved(*a.view, *b.view, 10000, "");
    ASSERT_TRUE(s.view.has_value());
    EXPECT_EQ(b.view->terminal().displayTop(), a.view->terminal().displayTop());
    ASSERT_TRUE(b.view->hasSelection());
    EXPECT_EQ(b.view->selectedText(), a.view->selectedText());
    EXPECT_EQ(differences(a.view->terminal(), b.view->terminal()), "");
}

}  // namespace
}  // namespace zorvik
