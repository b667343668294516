// The quick terminal's pull tab and panel in the main window, over a store
// of terminal doubles: where they show, what the header says and what its
// buttons and the tab ask of the store. The real scratch shell behind them
// is tried in the application's own tests.
#include "UiTestSupport.h"
#include "ui/ContentView.h"
#include "ui/LayoutView.h"
#include "ui/MainWindow.h"
#include "ui/quick/QuickTerminalPull.h"
#include "ui/quick/QuickTerminalView.h"

#include <QEnterEvent>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include <filesystem>

#include <gtest/gtest.h>

namespace zorvik::test {
namespace {

namespace fs = std::filesystem;

// The home folder is passed in, so the result does not depend on who runs the test. It is replaced
// only where it ends at a folder boundary: "/home/x/proj" becomes "~/proj", while its parent
// "/home" stays as it is.
TEST(QuickTerminalAbbreviate, WritesTheHomeFolderAsTilde) {
    const struct {
        const char* path;
        const char* shown;
    } rows[] = {
        {"/home/x", "~"},
        {"/home/x/proj", "~/proj"},
        {"/home/x/proj/deep", "~/proj/deep"},
        {"/home/xy", "/home/xy"}, // a sibling that only starts with the same letters
        {"/home/xy/proj", "/home/xy/proj"},
        {"/home", "/home"},
        {"/srv/x", "/srv/x"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(QuickTerminalView::abbreviate(r.path, "/home/x"), r.shown) << r.path;
}

// A real main window over the fixture's parts. The later members are initialised from the earlier
// ones, window to content to column, tab and panel, so their order matters. The panel widget
// exists from the start and is merely hidden while closed.
struct QuickTerminalInWindow : ::testing::Test, UiFixture {
    MainWindow window{parts, *config, actions};
    ContentView& content = window.content();
    PaneColumn* column = content.paneColumn();
    QuickTerminalPull* pull = content.quickTerminalPull();
    QuickTerminalView* panel = content.quickTerminalView();

    QuickTerminalInWindow() {
        window.resize(1000, 600);
        // Qt calls a child visible only when its ancestors are shown, so the visibility checks
        // need the window on screen.
        window.show();
    }
    // Gives the window a layout of one pane with the focus in it, which is what makes the tab
    // appear. Call it before touching the quick terminal.
    void showOne() {
        add("a");
        store.setLayout(Layout::leaf("a"));
        store.setFocusedSessionID("a");
    }
    // Draws the widget into a PNG under the build directory; a failed save fails the test, the
    // look of the image is not compared.
    void saveShot(QWidget& w, const char* name) {
        const fs::path dir = fs::path(ZORVIK_BINARY_DIR) / "screenshots";
        fs::create_directories(dir);
        EXPECT_TRUE(w.grab().save(QString::fromStdString((dir / name).string())));
    }
};

TEST_F(QuickTerminalInWindow, WithoutALayoutNeitherTabNorPanelShows) {
    EXPECT_FALSE(pull->isVisible());
    EXPECT_FALSE(panel->isVisible());
    // The column reports no quick terminal although the panel object exists: it names the panel
    // only once it is open.
    EXPECT_EQ(column->quickTerminal(), nullptr);
}

TEST_F(QuickTerminalInWindow, TheTabSitsAtTheFootAndAClickOpensTheQuickTerminal) {
    showOne();
    ASSERT_TRUE(pull->isVisible());
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(pull->height(), QuickTerminalPull::stripHeight);
    // The bottom of a QRect is its last row of pixels, so a strip that touches the foot ends at
    // height - 1.
    EXPECT_EQ(pull->geometry().bottom(), column->height() - 1);
    // The panes stop one pixel above the strip: with column height H and strip height S, the strip
    // starts at H - S and the layout ends at H - S - 1, without gap or overlap.
    EXPECT_EQ(content.layoutView()->geometry().bottom(), pull->geometry().top() - 1);
    EXPECT_EQ(pull->toolTip(),
              QString::fromUtf8("A scratch shell for this session \u2014 nothing here is saved or summarised"));
    saveShot(*pull, "quick-terminal-pull.png");

    // Enter and leave are sent by hand, so hovering is tested without a real pointer over the
    // window.
    QEnterEvent enter(QPointF(40, 10), QPointF(40, 10), pull->mapToGlobal(QPointF(40, 10)));
    QApplication::sendEvent(pull, &enter);
    EXPECT_TRUE(pull->hovering());
    saveShot(*pull, "quick-terminal-pull-hovered.png");
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(pull, &leave);
    EXPECT_FALSE(pull->hovering());

    // Near the right end, so the strip answers there too; the press alone opens the panel, no
    // release is sent.
    press(pull, QPoint(pull->width() - 30, 10));
    ASSERT_TRUE(parts.quickTerminals().isOpen());
    ASSERT_NE(parts.quickTerminals().current(), nullptr);
    EXPECT_TRUE(store.window().quickTerminalFocused());
    EXPECT_TRUE(panel->isVisible());
    EXPECT_FALSE(pull->isVisible());
    // Tab and panel swap places: the tab hides and the panel now ends at the column's last row of
    // pixels.
    EXPECT_EQ(column->quickTerminal(), panel);
    EXPECT_EQ(panel->geometry().bottom(), column->height() - 1);
}

TEST_F(QuickTerminalInWindow, TheHeaderNamesTheShellAndItsFolderAndItsButtonsReachTheStore) {
    showOne();
    parts.quickTerminals().toggle();
    ASSERT_TRUE(panel->isVisible());
    EXPECT_EQ(findNamed<QLabel>(panel, "quickTerminalTitle")->text(), "Quick Terminal");
    EXPECT_EQ(findNamed<QLabel>(panel, "quickTerminalNote")->text(), "not a session");
    EXPECT_EQ(panel->clearButton()->toolTip(), "Clear the Quick Terminal (Ctrl+Alt+Shift+K)");
    EXPECT_EQ(panel->closeButton()->toolTip(), QString::fromUtf8("Close (Ctrl+`) \u2014 the shell keeps running"));
    EXPECT_FALSE(panel->banner()->isVisible());
    // The doubles run no shell: nothing to follow with.
    EXPECT_FALSE(panel->followButton()->isVisible());

    // A click on the header gives the quick terminal the keyboard back.
    store.window().setQuickTerminalFocused(false);
    // The focus flag was cleared just before, so only this press can have set it again.
    press(panel->header(), QPoint(60, 8));
    EXPECT_TRUE(store.window().quickTerminalFocused());

    // The folder: the home folder is "~", a long one keeps its end.
    Session& quick = *parts.quickTerminals().current();
    quick.updateReportedCwd(home.path().string());
    EXPECT_EQ(panel->shownDirectory(), "~");
    // The process id keeps runs that happen side by side out of each other's folders.
    fs::path deep = fs::path("/tmp") / ("qt-" + std::to_string(::getpid()));
    // Twelve names of 27 or 28 characters make a path of more than 330, too long for the header.
    for (int i = 0; i < 12; ++i)
        deep /= "a-rather-long-folder-name-" + std::to_string(i);
    // The folder has to exist before the session reports it as its working directory.
    fs::create_directories(deep);
    quick.updateReportedCwd(deep.string());
    const QString shown = panel->shownDirectory();
    // The cut falls at the front, because the last folder is the part that tells where the shell
    // is.
    EXPECT_TRUE(shown.startsWith(QString::fromUtf8("\u2026"))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith("a-rather-long-folder-name-11")) << shown.toStdString();
    fs::remove_all(fs::path("/tmp") / ("qt-" + std::to_string(::getpid())));

    // The close button hides the panel and keeps the shell.
    panel->closeButton()->click();
    EXPECT_FALSE(parts.quickTerminals().isOpen());
    EXPECT_FALSE(store.window().quickTerminalFocused());
    EXPECT_FALSE(panel->isVisible());
    EXPECT_TRUE(pull->isVisible());
    // The same address means the session was kept, not replaced by a new one.
    EXPECT_EQ(parts.quickTerminals().current(), &quick);
}

TEST_F(QuickTerminalInWindow, TheBannerShowsWhileAnAgentWaitsAndItsButtonMakesASession) {
    showOne();
    parts.quickTerminals().toggle();
    Session& quick = *parts.quickTerminals().current();
    // The flag is set directly on the agent; the banner follows it at once, without the event
    // loop.
    quick.agent().setAgentWaiting(true);
    EXPECT_TRUE(panel->banner()->isVisible());
    EXPECT_EQ(findNamed<QLabel>(panel, "quickTerminalBannerTitle")->text(), "An agent is running in a scratch shell.");
    EXPECT_EQ(panel->promoteButton()->text(), "Make it a session");
    quick.agent().setAgentWaiting(false);
    EXPECT_FALSE(panel->banner()->isVisible());

    // Raised again because the button sits on the banner, which the step before had hidden.
    quick.agent().setAgentWaiting(true);
    panel->promoteButton()->click();
    // The scratch shell joins session a, so one becomes two, and the quick terminal is left
    // without a current shell.
    EXPECT_EQ(store.sessions().size(), 2u);
    EXPECT_EQ(parts.quickTerminals().current(), nullptr);
    EXPECT_EQ(store.window().toast(), "Now a session \u2014 start the agent in a new session for status");
}

} // namespace
} // namespace zorvik::test
