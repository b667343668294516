/*
 * Draws one fixed terminal screen of styles, colours, wide text, box drawing, a selection and a
 * link, and checks its pixels in two ways. The first test hovers the link, adds strips of cursor
 * shapes and input-method text below, and compares the picture with a stored reference, letting a
 * few pixels differ. The second puts the same text in a child view of a shown window, whose
 * painted pixels must equal the view's own image exactly. Both address the text by row and column,
 * so moving a line in fixedScreen() means changing the coordinates used for it.
 */
#include "EventLoop.h"
#include "TerminalViewTestSupport.h"

#include <QApplication>
#include <QBackingStore>
#include <QDir>
#include <QInputMethodEvent>
#include <QMouseEvent>
#include <QImage>
#include <QPainter>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using namespace zorvik;
using zorvik::test::testFont;

namespace {

const char* const kEsc = "\x1b";

// The sample ends with a reset and one plain space, so no attribute runs on into the next one.
std::string sgr(const std::string& params, const std::string& text) {
    return std::string(kEsc) + "[" + params + "m" + text + kEsc + "[0m ";
}

// A fixed screen showing every kind of drawing the view does.
std::string fixedScreen() {
    // The text fills exactly the 16 rows both tests give their terminal. The last line has no line
    // break, since one there would scroll the first row away. Counted from 0, the selected text is
    // on row 12, the link on 14 and the prompt on 15.
    std::string s;
    s += sgr("1", "bold") + sgr("2", "dim") + sgr("3", "italic") + sgr("1;3", "both") + sgr("4", "under") +
         sgr("5", "blink") + sgr("7", "inverse") + "[" + sgr("8", "hidden") + "]" + sgr("9", "strike") +
         sgr("53", "over") + "\r\n";
    s += sgr("4:1", "single") + sgr("4:2", "double") + sgr("4:3;58:2::255:64:64", "curly-red") +
         sgr("4:4;58;5;2", "dotted") + sgr("4:5;58:2::80:140:255", "dashed") + sgr("4:3", "curly") + "\r\n";
    // Palette entries 16 to 255 take three full rows of 80: the last cell is 16 + 2 * 80 + 79 =
    // 255.
    for (int row = 0; row < 3; ++row) {
        for (int i = 0; i < 80; ++i) s += std::string(kEsc) + "[48;5;" + std::to_string(16 + row * 80 + i) + "m ";
        s += std::string(kEsc) + "[0m\r\n";
    }
    // Sixteen entries of two cells take 32 columns, and the 48 gradient cells after them complete
    // the row of 80.
    for (int i = 0; i < 16; ++i) s += std::string(kEsc) + "[48;5;" + std::to_string(i) + "m  ";
    for (int i = 0; i < 48; ++i) {
        // Dividing by the last index makes both ends exact: i = 0 gives red 0 and blue 255, i = 47
        // gives red 255 and blue 0.
        const int r = i * 255 / 47, b = 255 - r;
        s += std::string(kEsc) + "[48;2;" + std::to_string(r) + ";96;" + std::to_string(b) + "m ";
    }
    s += std::string(kEsc) + "[0m\r\n";
    const std::string truecolour = "Truecolour foreground text in a gradient";
    for (size_t i = 0; i < truecolour.size(); ++i) {
        const int g = int(i * 255 / truecolour.size());
        s += std::string(kEsc) + "[38;2;255;" + std::to_string(g) + ";" + std::to_string(255 - g) + "m" + truecolour[i];
    }
    s += std::string(kEsc) + "[0m " + sgr("31", "red") + sgr("32;41", "green/red") + sgr("94;100", "bright") + "\r\n";
    s += "CJK: 中文字符 テスト  Emoji: 😀 🎉 👍🏽 ❤️ ✨\r\n";
    s += "┌──┬──┐ ╔══╦══╗ ┏━━┳━━┓ ╭──╮ ░░▒▒▓▓██ ▀▀▄▄ ▌▐ ▖▗▘▝▚▞ ╱╲╳\r\n";
    s += "│ab│cd│ ║ef║gh║ ┃ij┃kl┃ │mn│ ┄┄┄ ┈┈┈ ╌╌ ▁▂▃▄▅▆▇█ ▏▎▍▌▋▊▉\r\n";
    s += "├──┼──┤ ╠══╬══╣ ┣━━╋━━┫ ╰──╯ ╞══╡ ╟──╢ ╒═╕ ╓─╖\r\n";
    s += "└──┴──┘ ╚══╩══╝ ┗━━┻━━┛ ╷╵╶╴ ╘═╛ ╙─╜ ┝┥┠┨\r\n";
    s += "Selected: the quick brown fox jumps over the lazy dog\r\n";
    s += sgr("1;38;5;208", "bold 208") + sgr("3;38;2;120;220;120", "italic true") + sgr("7;33", "inverse yellow") +
         sgr("2;36", "dim cyan") + "\r\n";
    s += "Link: https://example.com/docs/page (hovered)\r\n";
    s += "Prompt $ ";
    return s;
}

QImage cursorStrip(vt::CursorShape shape, bool followsFocus) {
    vt::TerminalOptions o;
    o.cols = 10;
    o.rows = 1;
    o.cursorShape = shape;
    TerminalView view(testFont(), o);
    view.setCaretFollowsFocus(followsFocus);
    view.resize(view.optimalSize(10, 1));
    // After "ab" the cursor stands in column 2; moving it back one puts it on the b, so the strip
    // shows the shape together with a character under it.
    view.feed("ab\x1b[D");
    return view.renderToImage();
}

// Input-method text being composed at the cursor.
QImage preeditStrip() {
    vt::TerminalOptions o;
    o.cols = 10;
    o.rows = 1;
    TerminalView view(testFont(), o);
    view.setCaretFollowsFocus(false);
    view.resize(view.optimalSize(10, 1));
    view.feed("$ ");
    // The composed text comes as an event, not through feed(), and sendEvent() delivers it before
    // returning, so it is in place for the render. Its three wide characters need six cells after
    // the two of the prompt, within the ten columns.
    QInputMethodEvent e(QStringLiteral("にほん"), {});
    QApplication::sendEvent(&view, &e);
    return view.renderToImage();
}

QImage renderFixedScreen() {
    vt::TerminalOptions o;
    o.cols = 80;
    o.rows = 16;
    o.cursorShape = vt::CursorShape::SteadyBlock;
    TerminalView view(testFont(), o);
    view.setCaretFollowsFocus(false);
    view.resize(view.optimalSize(80, 16));
    view.show();
    view.feed(fixedScreen());
    // "Link: " takes columns 0 to 5, so column 12 lies inside the link. The text must be fed
    // before the move, or there is no link to find under the pointer.
    const QPointF overLink = QPointF(view.cellRect(12, 14).center()) + QPointF(0.5, 0.5);
    QMouseEvent move(QEvent::MouseMove, overLink, view.mapToGlobal(overLink), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(&view, &move);
    EXPECT_TRUE(view.hoveredLink());
    // The row is added to the number of the screen's top line to get the selection's line. Columns
    // 10 to 28 hold "the quick brown fox".
    const int selLine = view.terminal().screenTop().value + 12;
    view.terminal().setSelection({10, selLine}, {28, selLine});
    QImage screen = view.renderToImage();

    // Each cursor shape under the screen, and the hollow unfocused one.
    const vt::CursorShape shapes[] = {vt::CursorShape::BlinkBlock, vt::CursorShape::SteadyBlock,
                                      vt::CursorShape::BlinkUnderline, vt::CursorShape::SteadyUnderline,
                                      vt::CursorShape::BlinkBar, vt::CursorShape::SteadyBar};
    std::vector<QImage> strips;
    for (auto s : shapes) strips.push_back(cursorStrip(s, false));
    strips.push_back(cursorStrip(vt::CursorShape::SteadyBlock, true));
    strips.push_back(preeditStrip());
    // Two rows of strips under the screen.
    const int stripH = strips[0].height(), stripW = strips[0].width();
    // For example, a screen 640 wide and strips 80 wide give 640 / 84 = 7 strips a row; the eight
    // strips then need (8 + 7 - 1) / 7 = 2 rows, and the last one starts the second.
    const int perRow = screen.width() / (stripW + 4);
    const int stripRows = int((strips.size() + size_t(perRow) - 1) / size_t(perRow));
    QImage out(screen.width(), screen.height() + stripRows * (stripH + 4), QImage::Format_RGB32);
    out.fill(Qt::black);
    QPainter p(&out);
    p.drawImage(0, 0, screen);
    for (size_t i = 0; i < strips.size(); ++i)
        p.drawImage(int(i % size_t(perRow)) * (stripW + 4), screen.height() + 4 + int(i / size_t(perRow)) * (stripH + 4),
                    strips[i]);
    return out;
}

} // namespace

// The drawn screen is compared with a reference image that was checked by
// eye. ZORVIK_UPDATE_REFERENCES=1 rewrites the reference after a deliberate change.
TEST(Rendering, FixedScreenMatchesTheReferenceImage) {
    const QImage actual = renderFixedScreen().convertToFormat(QImage::Format_RGB32);
    const QString outDir = QStringLiteral(ZORVIK_BINARY_DIR "/test-output/terminalview");
    QDir().mkpath(outDir);
    // Saved before any comparison, so that a failing run leaves its picture behind.
    ASSERT_TRUE(actual.save(outDir + "/rendered-screen.png"));
    // Twice the size, for looking at by eye.
    actual.scaled(actual.size() * 2).save(outDir + "/rendered-screen-2x.png");

    const QString referencePath = QStringLiteral(ZORVIK_SOURCE_DIR "/tests/terminalview/reference/rendered-screen.png");
    // Only the variable's presence counts, not its value. The new reference is then read back and
    // compared like any other.
    if (std::getenv("ZORVIK_UPDATE_REFERENCES")) {
        QDir().mkpath(QStringLiteral(ZORVIK_SOURCE_DIR "/tests/terminalview/reference"));
        ASSERT_TRUE(actual.save(referencePath));
    }
    QImage reference(referencePath);
    ASSERT_FALSE(reference.isNull()) << "no reference image at " << referencePath.toStdString();
    reference = reference.convertToFormat(QImage::Format_RGB32);
    // The loops below index both images by the size of the actual one, so unequal sizes must stop
    // the test here.
    ASSERT_EQ(reference.size(), actual.size());

    // Small differences in glyph rasterisation are tolerated; a shifted row,
    // a missing style or a wrong colour is not.
    long differing = 0;
    for (int y = 0; y < actual.height(); ++y) {
        const QRgb* a = reinterpret_cast<const QRgb*>(actual.constScanLine(y));
        const QRgb* r = reinterpret_cast<const QRgb*>(reference.constScanLine(y));
        for (int x = 0; x < actual.width(); ++x) {
            // The channel that differs most decides: differences of 20, 50 and 0 give 50 and
            // count, while exactly 48 does not.
            const int d = std::max({std::abs(qRed(a[x]) - qRed(r[x])), std::abs(qGreen(a[x]) - qGreen(r[x])),
                                    std::abs(qBlue(a[x]) - qBlue(r[x]))});
            if (d > 48) ++differing;
        }
    }
    const long allowed = long(actual.width()) * actual.height() / 500;  // 0.2 %
    EXPECT_LE(differing, allowed) << "see " << outDir.toStdString() << "/rendered-screen.png";
}

// What a shown view paints on its window, placed away from the window's
// corner, is what it draws into an image: the whole screen, and again after
// only the changed rows are repainted.
TEST(Rendering, TheWindowShowsWhatTheImageHolds) {
    QWidget window;
    vt::TerminalOptions o;
    o.cols = 80;
    o.rows = 16;
    o.cursorShape = vt::CursorShape::SteadyBlock;
    // The window is the view's parent and deletes it.
    auto* view = new TerminalView(testFont(), o, &window);
    view->setCaretFollowsFocus(false);
    const QSize size = view->optimalSize(80, 16);
    view->setGeometry(QRect(QPoint(13, 7), size));
    window.resize(size + QSize(30, 20));
    view->feed(fixedScreen());
    const int selLine = view->terminal().screenTop().value + 12;
    view->terminal().setSelection({10, selLine}, {28, selLine});
    window.show();
    ASSERT_TRUE(zorvik::test::spinUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }));

    // The window's pixels as painted, before anything shows them.
    auto painted = [&] {
        // The cast below holds only for a backing store that paints into a QImage, which the check
        // on the device type reports.
        QPaintDevice* device = window.backingStore()->paintDevice();
        EXPECT_EQ(device->devType(), QInternal::Image);
        const QImage& pixels = *static_cast<QImage*>(device);
        const qreal dpr = pixels.devicePixelRatio();
        const QImage grid = view->renderToImage();
        // The view's position is in logical pixels and the image in device pixels: at a ratio of
        // 2, (13, 7) becomes (26, 14). Both sides get one format because QImage's comparison also
        // takes the format into account.
        return std::pair(pixels.copy(QRect(view->pos() * dpr, grid.size())).convertToFormat(QImage::Format_RGB32),
                         grid.convertToFormat(QImage::Format_RGB32));
    };
    view->repaint();
    auto [shown, drawn] = painted();
    EXPECT_EQ(shown, drawn);

    // Escape sequences count rows from 1, so this writes on row 2 and takes the cursor away from
    // the prompt on row 15.
    view->feed("\x1b[3;1H\x1b[1;33;44mchanged row \u6f22\u5b57 \U0001F600\x1b[0m");
    const QSize cell = view->cellRect(0, 0).size();
    // The changed row and the one the cursor left, as two parts of one region.
    const auto row = [&](int r) { return QRect(0, r * cell.height(), 80 * cell.width(), cell.height()); };
    view->repaint(QRegion(row(2)) + row(15));
    std::tie(shown, drawn) = painted();
    EXPECT_EQ(shown, drawn);
}
