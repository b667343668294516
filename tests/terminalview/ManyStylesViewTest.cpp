// After more distinct styles and links than 16-bit ids can name, the window
// still draws new cells in exactly their own colours (read back from a grab
// of the window) and a click opens each word's own link.
#include "TerminalViewTestSupport.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>

#include <gtest/gtest.h>

using namespace zorvik;
using zorvik::test::RecordingDelegate;
using zorvik::test::testFont;

namespace {

TEST(ManyStylesView, NewBackgroundsDrawTheirOwnColourAndLinksOpenTheirOwnTarget) {
    vt::TerminalOptions o;
    o.cols = 40;
    o.rows = 10;
    o.scrollback = 10000;
    TerminalView view(testFont(), o);
    RecordingDelegate delegate;
    view.setDelegate(&delegate);
    view.resize(view.optimalSize(40, 10));
    view.show();
    // 200,000 distinct truecolour backgrounds and 100,000 distinct links.
    std::string out;
    for (int n = 0; n < 200'000; ++n) {
        out += "\x1b[48;2;" + std::to_string(n >> 16) + ";" + std::to_string((n >> 8) & 255) + ";" +
               std::to_string(n & 255) + "m";
        if (n % 2 == 0) out += "\x1b]8;;https://example.com/" + std::to_string(n) + "\x1b\\";
        out += "x\x1b]8;;\x1b\\";
    }
    view.feed(out + "\x1b[0m\x1b[2J\x1b[H");
    // Then a row of 40 new backgrounds, each a cell, and one new link.
    std::string row;
    for (int c = 0; c < 40; ++c)
        row += "\x1b[48;2;" + std::to_string(200 - 4 * c) + ";" + std::to_string(5 * c) + ";" + std::to_string(90 + c) +
               "m ";
    view.feed(row + "\x1b[0m\r\n\x1b]8;;https://example.com/last\x1b\\last\x1b]8;;\x1b\\");
    view.flushRepaint();
    const QImage image = view.grab().toImage();
    for (int c = 0; c < 40; ++c) {
        const QPoint centre = view.cellRect(c, 0).center();
        const QRgb px = image.pixel(centre);
        EXPECT_EQ(qRed(px), 200 - 4 * c) << c;
        EXPECT_EQ(qGreen(px), 5 * c) << c;
        EXPECT_EQ(qBlue(px), 90 + c) << c;
    }
    // A click on the new link opens its own target, as one on an old one does.
    auto click = [&](int col, int viewRow) {
        const QPointF at = QPointF(view.cellRect(col, viewRow).center()) + QPointF(0.5, 0.5);
        QMouseEvent press(QEvent::MouseButtonPress, at, view.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(&view, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, view.mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(&view, &release);
    };
    click(1, 1);
    ASSERT_EQ(delegate.links.size(), 1u);
    EXPECT_EQ(delegate.links[0].first, "https://example.com/last");
}

} // namespace
