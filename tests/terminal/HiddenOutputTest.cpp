// A session nobody sees goes on taking its program's output: every line
// is kept, none of it is drawn while the session is out of sight, and it is
// drawn as soon as the session shows again.
#include "SessionTerminalViewTestSupport.h"

#include <gtest/gtest.h>

#include <string>

using namespace zorvik;
using namespace zorvik::test;

namespace {

struct PaintsSeen : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

TEST(HiddenOutput, EveryLineIsKeptAndNoneIsDrawnUntilShown) {
    constexpr int lines = 20000;
    vt::TerminalOptions options;
    options.scrollback = lines + 100;
    ViewInWindow w({640, 400}, options);
    w.show();
    // The program waits for a go, so that it prints only once out of sight.
    w.host->startProcess("/bin/sh", {"-c", "stty -echo; read go; seq -f 'line %.0f' 1 " + std::to_string(lines)},
                         {"PATH=/usr/bin:/bin"}, std::nullopt);
    ASSERT_TRUE(w.host->process().running());
    w.view->hide();
    PaintsSeen seen;
    w.view->installEventFilter(&seen);
    w.host->process().send("go\n");

    const std::string last = "line " + std::to_string(lines);
    auto printed = [&] {
        const vt::Terminal& t = w.view->terminal();
        for (int i = t.lineCount() - 1; i >= 0; --i)
            if (const std::string text = t.lineText(vt::AbsoluteLine(i)); !text.empty())
                return text == last;
        return false;
    };
    ASSERT_TRUE(spinUntil([&] { return w.session.exits == 1 && printed(); }));
    drainMainQueue();
    EXPECT_EQ(seen.paints, 0) << "a session out of sight was drawn";

    // Every line is there, in order.
    int next = 1;
    w.view->terminal().forEachLineText(vt::BufferKind::Normal, [&](vt::AbsoluteLine, std::string_view text) {
        if (text == "line " + std::to_string(next))
            ++next;
        return true;
    });
    EXPECT_EQ(next, lines + 1) << "lines were lost while out of sight";

    w.view->show();
    EXPECT_TRUE(spinUntil([&] { return seen.paints > 0; }));
}

} // namespace
