/*
 * Puts the sidebar into a real main window and checks that it shows the store's sessions and that
 * a drag works from the window down. Where a test could send events straight to a row, the drag
 * here goes to the native window handle, so Qt itself has to find the row under the press and keep
 * it as the receiver until the release.
 */
#include "UiTestSupport.h"
#include "ui/ContentView.h"
#include "ui/MainWindow.h"
#include "ui/row/SessionRowView.h"
#include "ui/sidebar/SidebarView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QWindow>

#include <filesystem>

namespace zorvik::test {
namespace {

struct SidebarInWindowTest : ::testing::Test, UiFixture {};

// The main window's left column is the sidebar, following the store.
TEST_F(SidebarInWindowTest, TheWindowShowsTheSidebar) {
    MainWindow window{parts, *config, actions};
    window.resize(1000, 600);
    addAll({"a", "b"});
    // Gives b a waiting status that began two minutes ago, so the picture holds a row with a
    // status beside a plain one.
    StatusSnapshot perm;
    perm.state = SessionState::perm;
    perm.waitingSince = std::chrono::system_clock::now() - std::chrono::seconds(120);
    get("b").agent().setStatus(perm);
    store.setLayout(Layout::leaf("a"));
    store.setFocusedSessionID("a");
    window.show();
    drainMainQueue();
    // The cast gives null if the left column is something else, and the next line stops the test
    // before it is used.
    auto* sidebar = qobject_cast<SidebarView*>(window.content().sidebar());
    ASSERT_NE(sidebar, nullptr);
    EXPECT_EQ(sidebar->width(), 260);
    ASSERT_EQ(sidebar->rows().size(), 2u);
    EXPECT_TRUE(sidebar->row("a")->isFocusedRow());
    const std::filesystem::path dir = std::filesystem::path(ZORVIK_BINARY_DIR) / "screenshots";
    std::filesystem::create_directories(dir);
    EXPECT_TRUE(window.grab().save(QString::fromStdString((dir / "main-window-sidebar.png").string())));
}

// A drag delivered through the window, as the window system would: the
// window picks the row under the press and keeps sending it the pointer
// while it travels over other rows and headers.
TEST_F(SidebarInWindowTest, ADragThroughTheWindowMovesARowIntoAGroup) {
    MainWindow window{parts, *config, actions};
    window.resize(1000, 600);
    const std::string A = store.groups().create("A", std::nullopt);
    addAll({"a", "b"});
    add("x", A);
    store.setLayout(Layout::leaf("a"));
    window.show();
    drainMainQueue();
    auto* sidebar = qobject_cast<SidebarView*>(window.content().sidebar());
    ASSERT_NE(sidebar, nullptr);
    // The handle exists once the window has been shown, so this cannot move above show().
    QWindow* handle = window.windowHandle();
    ASSERT_NE(handle, nullptr);
    QWidget* list = sidebar->listContent();
    auto send = [&](QEvent::Type type, double y, Qt::MouseButton button, Qt::MouseButtons buttons) {
        // The heights are in the list's coordinates while the handle wants its own, so each point
        // goes through global coordinates.
        const QPointF global = list->mapToGlobal(QPointF(60, y));
        QMouseEvent e(type, handle->mapFromGlobal(global), global, button, buttons, Qt::NoModifier);
        QApplication::sendEvent(handle, &e);
    };
    const double start = sidebar->targetMidY().at("row:a");
    send(QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    double y = start;
    // x's middle is asked for in each round, since it moves when a changes section. y ends at the
    // first step at least 4 points past it, and the release uses that same height.
    for (; y < sidebar->targetMidY().at("row:x") + 4; y += 3)
        send(QEvent::MouseMove, y, Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(sidebar->dragID(), std::optional<std::string>("a"));
    send(QEvent::MouseButtonRelease, y, Qt::LeftButton, Qt::NoButton);
    EXPECT_FALSE(sidebar->dragID().has_value());
    EXPECT_EQ(sections(), (std::vector<std::string>{"-: b", "A: x a"}));
    EXPECT_NE(store.focusedSessionID(), std::optional<std::string>("a")) << "a drag is not a click";
    EXPECT_TRUE(parts.stateFile().savePending());
}

} // namespace
} // namespace zorvik::test
