// The terminal's right-click menu in the running application, clicked with
// xdotool on the X server as a person would.
#include "PointerSupport.h"
#include "models/Layout.h"
#include "models/Session.h"
#include "models/SessionStore.h"
#include "models/SessionLifecycle.h"
#include "models/StoreAssembly.h"
#include "terminalview/TerminalView.h"
#include "ui/MainWindow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>

namespace zorvik {
namespace {

using test::PointerInApp;
using test::pointerTo;
using test::xdotool;

// Counts right-button presses reaching a widget.
struct RightPresses : QObject {
    int count = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(e)->button() == Qt::RightButton)
            ++count;
        return false;
    }
};

struct TerminalMenuPointer : PointerInApp {
    TerminalView* view(Session& s) { return qobject_cast<TerminalView*>(app.actions().terminalWidget(s)); }
    QMenu* openMenu() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* m = qobject_cast<QMenu*>(w); m && m->objectName() == "terminalMenu" && m->isVisible())
                return m;
        return nullptr;
    }
    bool rightClick(QWidget* w) { return rightClickAt(w, w->rect().center()); }
    bool rightClickAt(QWidget* w, QPoint at) { return pointerTo(w->mapToGlobal(at)) && xdotool({"click", "3"}); }
    static std::vector<std::string> titlesOf(QMenu* menu) {
        std::vector<std::string> titles;
        for (QAction* item : menu->actions())
            titles.push_back(item->isSeparator() ? "-" : item->text().toStdString());
        return titles;
    }
    static QAction* named(QMenu* menu, const char* name) {
        for (QAction* item : menu->actions())
            if (item->objectName() == name)
                return item;
        return nullptr;
    }
};

// A right click in the terminal offers the Edit menu's own commands; each
// acts on the session clicked, which takes the focus. A program that tracks
// the mouse keeps its right clicks.
TEST_F(TerminalMenuPointer, RightClickOffersTheEditCommandsUnlessTheProgramTracksTheMouse) {
    app.window().resize(1000, 600);
    Session& a = *app.store().sessions()[0];
    Session& b = *app.storeParts().lifecycle().spawn();
    // Side by side, the left one focused: the click goes to the right one.
    app.store().setLayout(Layout::branch(SplitOrientation::horizontal, Layout::leaf(a.id()), Layout::leaf(b.id())));
    app.store().focus(a.id());
    ASSERT_TRUE(shown());
    TerminalView* tb = view(b);
    ASSERT_NE(tb, nullptr);
    ASSERT_TRUE(test::spinUntil([&] { return tb->isVisible() && tb->width() > 100; }));
    // Its shell's prompt is up.
    ASSERT_TRUE(test::spinUntil([&] { return b.lastLines(24).find_first_of("$#%>") != std::string::npos; }));

    ASSERT_TRUE(rightClick(tb));
    ASSERT_TRUE(test::spinUntil([&] { return openMenu() != nullptr; }));
    QMenu* menu = openMenu();
    EXPECT_EQ(titlesOf(menu), (std::vector<std::string>{"Copy", "Paste", "Select All", "-", "Find in Session…",
                                                        "Clear Scrollback"}));
    ASSERT_NE(named(menu, "copySelection"), nullptr);
    EXPECT_FALSE(named(menu, "copySelection")->isEnabled()) << "nothing is selected";
    // The clicked session takes the focus on the next turn.
    EXPECT_TRUE(test::spinUntil([&] { return app.store().focusedSessionID() == b.id(); }));
    const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
    EXPECT_TRUE(screen.save(QString(ZORVIK_BINARY_DIR) + "/screenshots/terminal-menu-pointer.png"));

    // Select All, chosen there, acts on the clicked terminal.
    QAction* selectAll = nullptr;
    for (QAction* item : menu->actions())
        if (item->text() == "Select All")
            selectAll = item;
    ASSERT_NE(selectAll, nullptr);
    menu->close();
    ASSERT_TRUE(test::spinUntil([&] { return QApplication::focusWidget() == tb; }));
    selectAll->trigger();
    EXPECT_TRUE(tb->hasSelection());
    // With a selection, Copy is offered.
    ASSERT_TRUE(rightClick(tb));
    ASSERT_TRUE(test::spinUntil([&] { return openMenu() != nullptr; }));
    EXPECT_TRUE(named(openMenu(), "copySelection")->isEnabled());
    openMenu()->close();

    // A link the program printed: the menu opens or copies it.
    tb->sendText("clear; printf 'https://zorvik.example/pointer\\n'\r");
    // Cleared, the screen's first row holds the address.
    ASSERT_TRUE(test::spinUntil([&] { return b.lastLines(24).rfind("https://zorvik.example/pointer", 0) == 0; }));
    ASSERT_TRUE(rightClickAt(tb, tb->cellRect(6, 0).center()));
    ASSERT_TRUE(test::spinUntil([&] { return openMenu() != nullptr; }));
    menu = openMenu();
    EXPECT_EQ(titlesOf(menu), (std::vector<std::string>{"Open Link", "Copy Link", "-", "Copy", "Paste", "Select All",
                                                        "-", "Find in Session…", "Clear Scrollback"}));
    const QPixmap linkMenu = QGuiApplication::primaryScreen()->grabWindow(0);
    EXPECT_TRUE(linkMenu.save(QString(ZORVIK_BINARY_DIR) + "/screenshots/terminal-menu-link-pointer.png"));
    QAction* copyLink = named(menu, "copyLink");
    ASSERT_NE(copyLink, nullptr);
    copyLink->trigger();
    menu->close();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "https://zorvik.example/pointer");

    // The program asks for the mouse: its right click is its own.
    tb->sendText("printf '\\033[?1000h'; echo tracked\r");
    ASSERT_TRUE(test::spinUntil([&] { return tb->terminal().mouseTracking() != vt::MouseTracking::Off; }));
    ASSERT_TRUE(test::spinUntil([&] { return !openMenu(); }));
    RightPresses presses;
    tb->installEventFilter(&presses);
    ASSERT_TRUE(rightClick(tb));
    // The menu would open with the press, in the same turn.
    ASSERT_TRUE(test::spinUntil([&] { return presses.count == 1; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(openMenu(), nullptr);
    // Shift still reaches the menu, as it still selects.
    ASSERT_TRUE(pointerTo(tb->mapToGlobal(tb->rect().center())));
    ASSERT_TRUE(xdotool({"keydown", "shift", "click", "3", "keyup", "shift"}));
    ASSERT_TRUE(test::spinUntil([&] { return openMenu() != nullptr; }));
    openMenu()->close();
    tb->sendText("printf '\\033[?1000l'\r");
}

} // namespace
} // namespace zorvik
