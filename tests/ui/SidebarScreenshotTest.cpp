/*
 * Draws the sidebar with sessions in many states, saves the pictures below the build directory and
 * looks for expected colours in them. populate() fills the store, shoot() lays out, hovers, waits
 * for the animations and grabs, and hasColour() searches one part of the picture. populate() has
 * to come before shoot(), which needs the row named "hover". The last two tests do without these
 * helpers and check the scroller at a narrow width and the hover look after a menu.
 */
#include "SidebarTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QDir>
#include <QEnterEvent>
#include <QImage>

#include <chrono>
#include <filesystem>

namespace zorvik::test {
namespace {

// `ago` seconds before now.
WallTime secondsAgo(int ago) { return std::chrono::system_clock::now() - std::chrono::seconds(ago); }

// The sidebar with one session in each state the rows tell apart, grabbed
// to build/screenshots/ for a look, and checked for the colours that
// matter at the places they belong.
struct SidebarScreenshotTest : ::testing::Test, SidebarFixture {
    // Holds what the statuses have in common, so that populate() adds just what sets each session
    // apart.
    static StatusSnapshot snap(std::optional<SessionState> state, std::optional<std::string> activity = {}) {
        StatusSnapshot s;
        s.state = state;
        s.activity = std::move(activity);
        s.agent = AgentKind::claude;
        s.modelName = "Claude Sonnet 4.5";
        s.writtenAt = secondsAgo(30);
        return s;
    }

    // The ids given here are how the tests find the rows again. The waiting times run from 20
    // seconds to three days, so the rows show short and long waits side by side.
    void populate() {
        // Returns the session itself, so that a status can be set in the same statement.
        auto named = [&](const std::string& id, const std::string& name) -> Session& {
            Session& s = add(id);
            s.setCustomName(name);
            return s;
        };
        StatusSnapshot working = snap(SessionState::working, "Editing src/ui/sidebar/SidebarView.cpp");
        working.ctxPct = 42;
        working.agentCount = 2;
        working.mode = "acceptEdits";
        named("working", "Sidebar rows").agent().setStatus(working);

        StatusSnapshot perm = snap(SessionState::perm);
        perm.pendingActivity = "rm -rf build";
        perm.waitingSince = secondsAgo(5 * 60 + 5);
        perm.ctxPct = 72;
        named("perm", "Release script").agent().setStatus(perm);

        StatusSnapshot ask = snap(SessionState::ask);
        ask.waitingSince = secondsAgo(20);
        ask.ctxPct = 69.9;
        named("ask", "Schema migration").agent().setStatus(ask);

        StatusSnapshot plan = snap(SessionState::plan);
        plan.waitingSince = secondsAgo(2 * 3600);
        named("plan", "Refactor parser").agent().setStatus(plan);

        StatusSnapshot pr = snap(SessionState::pr);
        pr.waitingSince = secondsAgo(3 * 86400);
        pr.branch = "feature/row-flow-layout";
        named("pr", "Docs site").agent().setStatus(pr);

        StatusSnapshot idle = snap(SessionState::idle, "Ran the test suite");
        idle.waitingSince = secondsAgo(90);
        idle.ctxPct = 91;
        named("idle", "Test flakes").agent().setStatus(idle);

        // The state stays at working and the issue is added on top. The dark test expects the
        // issue's own glyph colour here, so the issue has to win over the state.
        StatusSnapshot login = snap(SessionState::working);
        login.issue = ClaudeIssue::loginRequired;
        named("login", "Auth expired").agent().setStatus(login);

        StatusSnapshot api = snap(SessionState::working);
        api.issue = ClaudeIssue::apiError;
        api.issueDetail = "overloaded";
        named("api", "Overloaded API").agent().setStatus(api);

        Session& stalled = named("stalled", "Long build");
        stalled.agent().setStatus(snap(SessionState::working, "Running make -j8"));
        // Being stuck is set on the agent itself and is not part of the status snapshot.
        stalled.agent().setStuck(true);

        // Gets no status at all, just a branch, as a session without an agent.
        Session& shell = named("shell", "Plain shell");
        shell.setShellBranch("main");

        StatusSnapshot mutedIdle = snap(SessionState::idle);
        mutedIdle.waitingSince = secondsAgo(400);
        Session& muted = named("muted", "Muted chatter");
        muted.agent().setStatus(mutedIdle);
        muted.setMuted(true);

        Session& coloured = named("coloured", "Coloured row");
        coloured.agent().setStatus(snap(SessionState::working, "Thinking"));
        coloured.setColor("#9b59b6");

        named("hover", "Hovered row");
        // The focused row draws its lane in its status colour, which the dark test looks for on
        // this row.
        store.setFocusedSessionID("perm");
    }

    QImage shoot(const std::string& name) {
        // The height has to bring the checked rows into the picture, since hasColour() finds
        // nothing for a row that lies outside it.
        sidebar->resize(300, 1100);
        sidebar->show();
        drainMainQueue();
        SessionRowView* hovered = sidebar->row("hover");
        const QPointF inside(20, 10);
        // The hover look comes from this made-up event; the real pointer stays where it is. No
        // leave event follows, so the row is still hovered when the test goes on.
        QEnterEvent enter(inside, inside, hovered->mapToGlobal(inside));
        QApplication::sendEvent(hovered, &enter);
        drainMainQueue();
        // A colour caught halfway through an animation could miss the tolerance of hasColour().
        // EXPECT is used because ASSERT cannot stand in a function that returns a value.
        EXPECT_TRUE(settleAnimations(*sidebar)) << "the animations never ended";
        drainMainQueue();
        QImage image = sidebar->grab().toImage();
        const std::filesystem::path dir = std::filesystem::path(ZORVIK_BINARY_DIR) / "screenshots";
        std::filesystem::create_directories(dir);
        EXPECT_TRUE(image.save(QString::fromStdString((dir / name).string())));
        return image;
    }

    // Whether a colour close to `c` is drawn inside the rectangle of the widget.
    static bool hasColour(const QImage& image, const QWidget* sidebarWidget, const QWidget* w, QRectF local,
                          const QColor& c) {
        // The rectangle is given in the widget's own coordinates and moved to the sidebar's, which
        // are those of the picture.
        const QRect r = QRect(w->mapTo(sidebarWidget, local.topLeft().toPoint()), local.size().toSize())
                            .intersected(image.rect());
        const double dpr = image.devicePixelRatio();
        // The picture is counted in device pixels: at a ratio of 2, row 10 of the sidebar starts
        // at pixel row 20.
        for (int y = int(r.top() * dpr); y < int(r.bottom() * dpr); ++y)
            for (int x = int(r.left() * dpr); x < int(r.right() * dpr); ++x) {
                const QColor p = image.pixelColor(x, y);
                // Each channel may be off by up to 13, which allows for smoothed edges. For
                // #ffb000, which is 255, 176, 0, a pixel of 245, 170, 10 matches, but 255, 190, 0
                // does not, as its green is off by 14. One matching pixel is enough.
                if (std::abs(p.red() - c.red()) < 14 && std::abs(p.green() - c.green()) < 14 &&
                    std::abs(p.blue() - c.blue()) < 14)
                    return true;
            }
        // Also the answer for a rectangle that is empty or lies outside the picture.
        return false;
    }
};

TEST_F(SidebarScreenshotTest, EveryStateDark) {
    // A setting shared by all rows; the fixture's destructor takes it back for the tests that
    // follow.
    SessionRowView::setMultipleAgents(true);
    populate();
    const QImage image = shoot("sidebar-states-dark.png");
    ASSERT_FALSE(image.isNull());
    // Ask and plan share one colour, and so do the two issues, so these checks tell kinds of state
    // apart and not each single one.
    struct {
        const char* id;
        QColor glyph;
    } glyphs[] = {{"perm", QColor("#e74c3c")}, {"ask", QColor("#a970ff")}, {"plan", QColor("#a970ff")},
                  {"pr", QColor("#2ecc71")},   {"idle", QColor("#ffb000")}, {"login", QColor("#ff2d55")},
                  {"api", QColor("#ff2d55")}};
    for (const auto& g : glyphs) {
        SessionRowView* row = sidebar->row(g.id);
        EXPECT_TRUE(hasColour(image, sidebar.get(), row, row->indicatorRect(), g.glyph)) << g.id;
    }
    // The focused row's lane is its status colour; the coloured row's its own.
    SessionRowView* perm = sidebar->row("perm");
    EXPECT_TRUE(hasColour(image, sidebar.get(), perm, QRectF(0, 4, 5, perm->height() - 8), QColor("#e74c3c")));
    SessionRowView* coloured = sidebar->row("coloured");
    EXPECT_TRUE(hasColour(image, sidebar.get(), coloured, QRectF(0, 4, 3, coloured->height() - 8), QColor("#9b59b6")));
    // The stalled label is amber.
    SessionRowView* stalled = sidebar->row("stalled");
    // Starts 30 points in from the left edge, so the lane there cannot satisfy the check in place
    // of the label.
    EXPECT_TRUE(hasColour(image, sidebar.get(), stalled, QRectF(30, 20, 120, 20), QColor("#ffb000")));
    EXPECT_TRUE(sidebar->row("hover")->closeButtonShown());
}

TEST_F(SidebarScreenshotTest, EveryStateLightAndCompact) {
    // Theme and density are set before the rows are made and shown, so the picture is drawn with
    // both from the start.
    config->setThemeID(Theme::solarizedLight().id);
    config->setRowDensity(RowDensity::compact);
    populate();
    const QImage image = shoot("sidebar-states-light-compact.png");
    ASSERT_FALSE(image.isNull());
    SessionRowView* perm = sidebar->row("perm");
    EXPECT_TRUE(hasColour(image, sidebar.get(), perm, perm->indicatorRect(), QColor("#e74c3c")));
}

// At its narrowest the sidebar gives its rows the whole width: the
// scroller lies over the list instead of taking a column of its own.
TEST_F(SidebarScreenshotTest, ThirtyRowsAtTheNarrowestWidthKeepTheFullWidth) {
    // The ids count from 0 and the names from 1: s0 is "Session number 1" and s29 is "Session
    // number 30".
    for (int i = 0; i < 30; ++i)
        add("s" + std::to_string(i)).setCustomName("Session number " + std::to_string(i + 1));
    store.setFocusedSessionID("s3");
    sidebar->resize(170, 600);
    sidebar->show();
    ASSERT_TRUE(settleAnimations(*sidebar));
    drainMainQueue();
    QScrollArea* list = sidebar->list();
    // A scroll bar with a column of its own would make the viewport narrower than the list.
    EXPECT_EQ(list->viewport()->width(), list->width());
    auto* scroller = sidebar->findChild<QScrollBar*>("overlayScroller");
    ASSERT_NE(scroller, nullptr);
    EXPECT_TRUE(scroller->isVisible());
    EXPECT_LE(scroller->width(), 10);
    // More than 0 means that the rows do not fit into the height, without which the scrolling
    // below would prove nothing.
    EXPECT_GT(scroller->maximum(), 0);
    // Moving the scroller scrolls the list.
    scroller->setValue(scroller->maximum());
    // The overlay is a second scroll bar beside the list's own, and the two have to stay in step.
    EXPECT_EQ(list->verticalScrollBar()->value(), list->verticalScrollBar()->maximum());
    scroller->setValue(0);
    const QImage image = sidebar->grab().toImage();
    const std::filesystem::path dir = std::filesystem::path(ZORVIK_BINARY_DIR) / "screenshots";
    std::filesystem::create_directories(dir);
    EXPECT_TRUE(image.save(QString::fromStdString((dir / "sidebar-170px-30-rows.png").string())));
}

// Choosing from a row's context menu (or dismissing it) with the pointer
// elsewhere leaves the row without its hover look.
TEST_F(SidebarScreenshotTest, RowDropsItsHoverWhenTheMenuClosesElsewhere) {
    add("a").setCustomName("Alpha");
    add("b").setCustomName("Beta");
    sidebar->resize(300, 400);
    sidebar->show();
    drainMainQueue();
    SessionRowView* row = sidebar->row("a");
    const QPointF inside(20, 10);
    QEnterEvent enter(inside, inside, row->mapToGlobal(inside));
    QApplication::sendEvent(row, &enter);
    ASSERT_TRUE(row->isHovering());
    // The real pointer is moved here, unlike in shoot(), so that it is truly off the row when the
    // menu closes. In a sidebar of 300 by 400 the new place is 10 points above the bottom edge,
    // far from the first row.
    const QPoint pointerBefore = QCursor::pos();
    QCursor::setPos(sidebar->mapToGlobal(QPoint(150, 390)));
    // Set before the menu is opened, because the timer has to fire from the event loop that serves
    // the open menu while sendEvent() below is still waiting.
    QTimer::singleShot(100, [] {
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
    });
    QContextMenuEvent menu(QContextMenuEvent::Mouse, inside.toPoint(), row->mapToGlobal(inside.toPoint()));
    QApplication::sendEvent(row, &menu);
    EXPECT_FALSE(row->isHovering());
    EXPECT_FALSE(row->closeButtonShown());
    QCursor::setPos(pointerBefore); // later tests expect the pointer where it was
}

} // namespace
} // namespace zorvik::test
