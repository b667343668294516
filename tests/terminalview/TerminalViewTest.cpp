/*
 * Drives a shown terminal view of 40 by 10 cells through the events and byte streams it would meet
 * in use, and checks what comes out. Program output goes in through feed, while mouse, wheel and
 * input method events are sent straight to the widget and are handled before the call returns.
 * Results are read back from the view, its terminal and a recording delegate, which collects what
 * the view sends or reports. State builds up within a test, so the recorded bytes are cleared
 * between steps; each test starts with a new view and delegate.
 */
#include "TerminalViewTestSupport.h"

#include "EventLoop.h"

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include <gtest/gtest.h>

using namespace zorvik;
using zorvik::test::RecordingDelegate;
using zorvik::test::testFont;

namespace {

struct ViewFixture : ::testing::Test {
    vt::TerminalOptions options() const {
        vt::TerminalOptions o;
        o.cols = 40;
        o.rows = 10;
        o.scrollback = 1000;
        return o;
    }
    // The delegate is attached before the resize, so that grid changes from then on can reach it.
    // Nothing waits for the window to be exposed, because the tests send their events directly to
    // the widget.
    void SetUp() override {
        view = std::make_unique<TerminalView>(testFont(), options());
        view->setDelegate(&delegate);
        view->resize(view->optimalSize(40, 10));
        view->show();
    }
    // QRect's centre is a whole pixel, and the added half moves the point to the middle of that
    // pixel. A cell 9 pixels wide starting at x 0 gives 4 and then 4.5, its exact middle; one 8
    // wide gives 3.5, just left of it.
    QPointF cellCenter(int col, int row) const {
        const QRect r = view->cellRect(col, row);
        return QPointF(r.center()) + QPointF(0.5, 0.5);
    }
    // As in Qt, button is the one that changed and buttons are those held after the event: a press
    // names the button in both, a move passes NoButton as the first, and a release leaves the
    // button out of the second.
    void mouse(QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons,
               Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QMouseEvent e(type, at, view->mapToGlobal(at), button, buttons, mods);
        QApplication::sendEvent(view.get(), &e);
    }
    void click(QPointF at, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        mouse(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton, mods);
        mouse(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton, mods);
    }
    // A single move jumps straight to the end point, so the selection has to come from the two
    // ends and not from cells visited on the way.
    void drag(QPointF from, QPointF to) {
        mouse(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        mouse(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    }
    // The angle is in eighths of a degree, 120 for one notch of a common wheel, positive for
    // scrolling up. The pixel delta is left empty, so only the angle carries the movement.
    void wheel(QPointF at, int angle, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QWheelEvent e(at, view->mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton, mods, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view.get(), &e);
    }

    RecordingDelegate delegate;
    std::unique_ptr<TerminalView> view;
};

} // namespace

TEST_F(ViewFixture, GridFollowsWidgetSizeAndFont) {
    const QSize cell = view->cellSize();
    EXPECT_GT(cell.width(), 4);
    EXPECT_GT(cell.height(), cell.width());
    EXPECT_EQ(view->terminal().cols(), 40);
    EXPECT_EQ(view->terminal().rows(), 10);

    // A partial cell does not make a column or row.
    view->resize(view->optimalSize(100, 30) + QSize(cell.width() - 1, cell.height() - 1));
    // The widget is one pixel short of another column and another row, so the division by the cell
    // size must round down.
    EXPECT_EQ(view->terminal().cols(), 100);
    EXPECT_EQ(view->terminal().rows(), 30);
    ASSERT_FALSE(delegate.sizes.empty());
    EXPECT_EQ(delegate.sizes.back(), std::make_pair(100, 30));

    // A bigger font gives fewer cells in the same space.
    const QSize before = view->size();
    view->setTerminalFont(testFont(28));
    // The widget keeps its size, so larger cells must lower the column count from 100; the bound
    // of 60 leaves room for differences in font metrics.
    EXPECT_LT(view->terminal().cols(), 60);
    EXPECT_EQ(view->size(), before);
}

TEST_F(ViewFixture, PtySizeLeavesOutTheScrollbarOnlyWhileItIsShown) {
    const QSize cell = view->cellSize();
    const int reserved = view->reservedScrollbarWidth();
    ASSERT_GT(reserved, 0);
    PtyWindowSize size = view->ptyWindowSize();
    EXPECT_EQ(size.columns, 40);
    EXPECT_EQ(size.rows, 10);
    EXPECT_EQ(size.pixelWidth, 40 * cell.width());
    EXPECT_EQ(size.pixelHeight, 10 * cell.height());

    // Hidden, the scrollbar's strip becomes text area: more columns.
    view->setScrollbarHidden(true);
    EXPECT_EQ(view->reservedScrollbarWidth(), 0);
    // The freed strip counts only in whole cells. With cells 8 wide and 14 pixels reserved, (320 +
    // 14) / 8 gives 41 columns, and the pixel width reported is then 328, not 334.
    EXPECT_EQ(view->terminal().cols(), (40 * cell.width() + reserved) / cell.width());
    size = view->ptyWindowSize();
    EXPECT_EQ(size.pixelWidth, view->terminal().cols() * cell.width());
}

TEST_F(ViewFixture, SelectionAcrossAWrappedLineAndAWideCharacterCopiesJoinedText) {
    // 40 columns: the first line wraps after 40 characters into "tail中文".
    const std::string first(38, 'x');
    view->feed(first + "ab" + "tail中文 end\r\nnext line");
    ASSERT_TRUE(view->terminal().line(vt::AbsoluteLine(1)).wrapped);

    // Drag from the first cell to the right half of the second wide character.
    const int wideSecond = 4 + 2 + 1;  // "tail" then 中 (2 cells), 文's second cell
    drag(cellCenter(0, 0), cellCenter(wideSecond, 1));
    ASSERT_TRUE(view->hasSelection());
    EXPECT_EQ(view->selectedText().toStdString(), first + "abtail中文");

    view->copySelection();
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), first + "abtail中文");

    // Starting on the second half of a wide character selects all of it.
    drag(cellCenter(5, 1), cellCenter(6, 1));
    // Column 5 is the second half of the first wide character and column 6 the first half of the
    // second, yet both come out complete.
    EXPECT_EQ(view->selectedText().toStdString(), "中文");
}

// Follows Qt's order for a double click: press, release, double click event, release. The next
// press at the same place counts as the third click, so no other mouse event may come in between.
TEST_F(ViewFixture, DoubleClickSelectsAWordTripleClickTheLineShiftClickExtends) {
    view->feed("alpha beta-gamma delta\r\nsecond row");
    mouse(QEvent::MouseButtonPress, cellCenter(7, 0), Qt::LeftButton, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, cellCenter(7, 0), Qt::LeftButton, Qt::NoButton);
    mouse(QEvent::MouseButtonDblClick, cellCenter(7, 0), Qt::LeftButton, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, cellCenter(7, 0), Qt::LeftButton, Qt::NoButton);
    const std::string word = view->selectedText().toStdString();
    // Column 7 lies in "beta" (columns 6 to 9). Either result passes, so the test does not fix
    // whether a hyphen joins words.
    EXPECT_TRUE(word == "beta-gamma" || word == "beta") << word;

    mouse(QEvent::MouseButtonPress, cellCenter(7, 0), Qt::LeftButton, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, cellCenter(7, 0), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(view->selectedText().toStdString(), "alpha beta-gamma delta");

    click(cellCenter(0, 0));
    EXPECT_FALSE(view->hasSelection());
    drag(cellCenter(0, 0), cellCenter(4, 0));
    // The drag leaves its anchor at the first cell, and the shift click moves only the other end,
    // to column 5 of the second row, the last letter of "second". These lines ended with a real
    // line break, so the text keeps one.
    click(cellCenter(5, 1), Qt::ShiftModifier);
    EXPECT_EQ(view->selectedText().toStdString(), "alpha beta-gamma delta\nsecond");
}

TEST_F(ViewFixture, LinksAtCellsAndClickToOpen) {
    view->feed("see https://example.com/a?b=1 now\r\n");
    view->feed("\x1b]8;id=7;https://osc.example/x\x1b\\label\x1b]8;;\x1b\\ and src/app.c:42:7 here");

    auto url = view->linkAt(10, 0);
    ASSERT_TRUE(url);
    EXPECT_FALSE(url->explicitHyperlink);
    EXPECT_EQ(url->text, "https://example.com/a?b=1");
    // "see " takes columns 0 to 3 and the address has 25 characters, so it spans 4 to 28; the last
    // column is inclusive.
    EXPECT_EQ(url->firstColumn, 4);
    EXPECT_EQ(url->lastColumn, 28);

    auto osc = view->linkAt(2, 1);
    ASSERT_TRUE(osc);
    EXPECT_TRUE(osc->explicitHyperlink);
    // An explicit link reports its target, not the visible "label", while its columns are those of
    // the label.
    EXPECT_EQ(osc->text, "https://osc.example/x");
    EXPECT_EQ(osc->parameters, "id=7");
    EXPECT_EQ(osc->firstColumn, 0);
    EXPECT_EQ(osc->lastColumn, 4);

    auto path = view->linkAt(14, 1);
    ASSERT_TRUE(path);
    EXPECT_EQ(path->kind, vt::DetectedLinkKind::Path);
    EXPECT_EQ(path->text, "src/app.c:42:7");
    EXPECT_EQ(path->path, "src/app.c");
    EXPECT_EQ(path->line, 42);
    EXPECT_EQ(path->column, 7);
    // "label" and " and " fill columns 0 to 9, and the 14 characters of the path with its line and
    // column follow in 10 to 23.
    EXPECT_EQ(path->firstColumn, 10);
    EXPECT_EQ(path->lastColumn, 23);

    EXPECT_FALSE(view->linkAt(1, 0));

    // Hovering underlines; moving away clears it.
    mouse(QEvent::MouseMove, cellCenter(3, 1), Qt::NoButton, Qt::NoButton);
    ASSERT_TRUE(view->hoveredLink());
    EXPECT_EQ(view->hoveredLink()->text, "https://osc.example/x");
    mouse(QEvent::MouseMove, cellCenter(7, 1), Qt::NoButton, Qt::NoButton);
    EXPECT_FALSE(view->hoveredLink());

    // A click without a drag raises the open request; a drag selects instead.
    click(cellCenter(2, 1));
    ASSERT_EQ(delegate.links.size(), 1u);
    EXPECT_EQ(delegate.links[0], std::make_pair(std::string("https://osc.example/x"), std::string("id=7")));
    // The drag starts and ends inside the address in columns 4 to 28, so a release over a link
    // must not open it once the mouse has moved.
    drag(cellCenter(5, 0), cellCenter(12, 0));
    EXPECT_EQ(delegate.links.size(), 1u);
    EXPECT_TRUE(view->hasSelection());
}

TEST_F(ViewFixture, PreeditIsMarkedTextAndCommitIsSentAsTyped) {
    EXPECT_FALSE(view->hasMarkedText());
    {
        QInputMethodEvent e(QStringLiteral("にほ"), {});
        QApplication::sendEvent(view.get(), &e);
    }
    EXPECT_TRUE(view->hasMarkedText());
    EXPECT_EQ(view->markedText(), QStringLiteral("にほ"));
    EXPECT_TRUE(delegate.sent.empty());
    {
        // A default event has an empty preedit string, so it ends the composition as well as
        // committing; only the committed text reaches the delegate.
        QInputMethodEvent e;
        e.setCommitString(QStringLiteral("日本"));
        QApplication::sendEvent(view.get(), &e);
    }
    EXPECT_FALSE(view->hasMarkedText());
    EXPECT_EQ(delegate.sent, "日本");
    EXPECT_TRUE(view->inputMethodQuery(Qt::ImEnabled).toBool());
    EXPECT_TRUE(view->inputMethodQuery(Qt::ImCursorRectangle).toRect().isValid());
}

TEST_F(ViewFixture, WheelInAMouseTrackingProgramSendsReportsAndDoesNotScroll) {
    for (int i = 0; i < 50; ++i) view->feed("line " + std::to_string(i) + "\r\n");
    const int bottom = view->terminal().displayTop().value;
    ASSERT_GT(bottom, 0);
    view->feed("\x1b[?1000h\x1b[?1006h");
    wheel(cellCenter(2, 3), 120);
    // Reports count cells from 1, so cell (2, 3) is sent as 3;4. Button code 64 is wheel up and 65
    // wheel down.
    EXPECT_EQ(delegate.sent, "\x1b[<64;3;4M");
    EXPECT_EQ(view->terminal().displayTop().value, bottom);
    delegate.sent.clear();
    wheel(cellCenter(0, 0), -120);
    EXPECT_EQ(delegate.sent, "\x1b[<65;1;1M");

    // Shift bypasses tracking: the wheel scrolls the history.
    delegate.sent.clear();
    wheel(cellCenter(2, 3), 120, Qt::ShiftModifier);
    EXPECT_TRUE(delegate.sent.empty());
    // One notch scrolls three lines, here from 41 to 38.
    EXPECT_EQ(view->terminal().displayTop().value, bottom - 3);
}

TEST_F(ViewFixture, WheelScrollsHistoryAndPagesMoveTheView) {
    for (int i = 0; i < 50; ++i) view->feed("line " + std::to_string(i) + "\r\n");
    const int bottom = view->terminal().displayTop().value;
    wheel(cellCenter(2, 3), 240);
    // Two notches make six lines, and a page is the full 10 rows: from a bottom of 41 the top goes
    // to 35, then 25, and later from 7 to 17.
    EXPECT_EQ(view->terminal().displayTop().value, bottom - 6);
    ASSERT_FALSE(delegate.scrolls.empty());
    EXPECT_EQ(delegate.scrolls.back(), bottom - 6);
    view->scrollPageUp();
    EXPECT_EQ(view->terminal().displayTop().value, bottom - 16);
    view->scrollToTop();
    EXPECT_EQ(view->terminal().displayTop().value, 0);
    view->scrollToLine(vt::AbsoluteLine(7));
    EXPECT_EQ(view->terminal().displayTop().value, 7);
    view->scrollPageDown();
    EXPECT_EQ(view->terminal().displayTop().value, 17);
    view->scrollToBottom();
    EXPECT_EQ(view->terminal().displayTop().value, bottom);
    EXPECT_TRUE(delegate.sent.empty());
}

TEST_F(ViewFixture, TheScrollerOffersAHandleOnlyWhileThereIsHistory) {
    auto* scroller = view->findChild<QScrollBar*>();
    ASSERT_NE(scroller, nullptr);
    view->feed("one line\r\n");
    QApplication::processEvents();
    EXPECT_FALSE(scroller->isEnabled());
    for (int i = 0; i < 50; ++i) view->feed("line " + std::to_string(i) + "\r\n");
    EXPECT_TRUE(zorvik::test::spinUntil([&] { return scroller->isEnabled(); })); // with the next frame
    view->feed("\x1b[?1049h"); // a full-screen program has nothing to scroll
    EXPECT_TRUE(zorvik::test::spinUntil([&] { return !scroller->isEnabled(); }));
}

TEST_F(ViewFixture, MouseButtonsAreReportedWhileTrackingAndShiftSelects) {
    view->feed("hello world\x1b[?1002h\x1b[?1006h");
    mouse(QEvent::MouseButtonPress, cellCenter(1, 0), Qt::LeftButton, Qt::LeftButton);
    mouse(QEvent::MouseMove, cellCenter(3, 0), Qt::NoButton, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, cellCenter(3, 0), Qt::LeftButton, Qt::NoButton);
    // Mode 1002 reports motion while a button is held. Code 0 is the left button, 32 is added for
    // motion, and the final lower-case m marks the release.
    EXPECT_EQ(delegate.sent, "\x1b[<0;2;1M\x1b[<32;4;1M\x1b[<0;4;1m");
    EXPECT_FALSE(view->hasSelection());

    delegate.sent.clear();
    mouse(QEvent::MouseButtonPress, cellCenter(0, 0), Qt::LeftButton, Qt::LeftButton, Qt::ShiftModifier);
    mouse(QEvent::MouseMove, cellCenter(4, 0), Qt::NoButton, Qt::LeftButton, Qt::ShiftModifier);
    mouse(QEvent::MouseButtonRelease, cellCenter(4, 0), Qt::LeftButton, Qt::NoButton, Qt::ShiftModifier);
    EXPECT_TRUE(delegate.sent.empty());
    EXPECT_EQ(view->selectedText().toStdString(), "hello");
}

TEST_F(ViewFixture, EngineCallbacksReachTheDelegate) {
    view->feed("\x1b]2;build log\x07");
    view->feed("\x1b]7;file://host/tmp/dir\x07");
    view->feed("\x07");
    view->feed("\x1b[?2004$p");  // DECRQM: answered through the view's send path
    ASSERT_EQ(delegate.titles.size(), 1u);
    EXPECT_EQ(delegate.titles[0], "build log");
    ASSERT_EQ(delegate.directories.size(), 1u);
    EXPECT_EQ(delegate.directories[0], "file://host/tmp/dir");
    // The titles and directories above end in the same BEL byte, but there it only closes the
    // sequence; just the one sent alone rings.
    EXPECT_EQ(delegate.bells, 1);
    // The 2 in the reply means the mode is known and currently reset, as bracketed paste is until
    // a program turns it on.
    EXPECT_EQ(delegate.sent, "\x1b[?2004;2$y");
    view->feed("x");
    EXPECT_GT(delegate.lineChanges, 0);
}

TEST_F(ViewFixture, PasteGoesThroughTheBracketedPasteEncoder) {
    view->pasteText(QStringLiteral("one\ntwo"));
    // Outside bracketed paste a line feed is sent as a carriage return, the byte the Enter key
    // gives.
    EXPECT_EQ(delegate.sent, "one\rtwo");
    delegate.sent.clear();
    view->feed("\x1b[?2004h");
    view->pasteText(QStringLiteral("a\x1b[201~b"));
    // The escape byte is dropped from the pasted text, so its "[201~" stays plain characters and
    // only the closing marker added by the view ends the paste.
    EXPECT_EQ(delegate.sent, "\x1b[200~a[201~b\x1b[201~");
}

TEST_F(ViewFixture, DraggingASelectionAboveTheViewScrollsBackAndExtendsIt) {
    for (int i = 0; i < 30; ++i) view->feed("row " + std::to_string(i) + "\r\n");
    const int bottom = view->terminal().displayTop().value;
    mouse(QEvent::MouseButtonPress, cellCenter(2, 3), Qt::LeftButton, Qt::LeftButton);
    mouse(QEvent::MouseMove, QPointF(10, -5), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(view->terminal().displayTop().value, bottom - 1);
    mouse(QEvent::MouseButtonRelease, QPointF(10, -5), Qt::LeftButton, Qt::NoButton);
    auto sel = view->terminal().selection();
    ASSERT_TRUE(sel);
    // The drag went upwards, but the selection is kept in text order: start is the line scrolled
    // into view (20), and end is the pressed one, row 3 below the old top (24).
    EXPECT_EQ(sel->start.line, bottom - 1);
    EXPECT_EQ(sel->end.line, bottom + 3);
}
