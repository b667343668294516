// Where typing goes after a click in the sidebar or a menu of it, in the
// running application on the X server, clicked and typed with xdotool:
// with no window manager (as the suite runs) and under openbox. After
// every click on a row or header and every closed menu, chosen or
// dismissed, the shell of the terminal that shows focus reads every key.
#include "PointerSupport.h"
#include "models/Session.h"
#include "models/SessionGroups.h"
#include "models/SessionLifecycle.h"
#include "models/SessionStore.h"
#include "models/StoreAssembly.h"
#include "terminalview/TerminalView.h"
#include "ui/MainWindow.h"
#include "ui/row/SessionRowView.h"
#include "ui/sidebar/GroupHeaderView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QScrollArea>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <functional>
#include <optional>
#include <sstream>
#include <string>

namespace zorvik {
namespace {

using test::PointerInApp;
using test::pointerTo;
using test::xdotool;

constexpr int shellAtPromptMs = 20000;

struct SidebarKeyboard : PointerInApp {
    Session* a = nullptr; // in a group, focused
    Session* b = nullptr; // in the group too
    Session* c = nullptr; // ungrouped
    std::string groupID;
    int typed = 0;

    TerminalView* view(Session& s) { return qobject_cast<TerminalView*>(app.actions().terminalWidget(s)); }
    Session& focused() { return *app.store().session(*app.store().focusedSessionID()); }
    bool click(QPoint global, const char* button = "1") { return pointerTo(global) && xdotool({"click", button}); }
    QPoint centreOf(QWidget* w) { return w->mapToGlobal(w->rect().center()); }
    // The context menu now open, if any.
    static QMenu* openMenu() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* m = qobject_cast<QMenu*>(w); m && m->isVisible())
                return m;
        return nullptr;
    }
    static QAction* itemOf(QMenu* menu, const QString& title) {
        for (QAction* item : menu->actions())
            if (item->text() == title)
                return item;
        return nullptr;
    }
    // A line of the session's screen that is exactly `text` (a command's
    // output, not the command line that asked for it).
    static bool hasLine(Session& s, const std::string& text) {
        std::istringstream lines(s.lastLines(24));
        for (std::string line; std::getline(lines, line);)
            if (line == text)
                return true;
        return false;
    }
    static bool atPrompt(Session& s) {
        return s.terminal().shellPid() > 0 && s.lastLines(24).find_first_of("$#") != std::string::npos;
    }

    // Three sessions at their prompts, two of them in a group, the first
    // focused and its terminal clicked into.
    void start() {
        app.window().resize(1100, 640);
        ASSERT_TRUE(shown());
        a = app.store().sessions()[0].get();
        b = app.storeParts().lifecycle().spawn();
        c = app.storeParts().lifecycle().spawn();
        ASSERT_TRUE(b && c);
        groupID = app.store().groups().create("Work", a->id());
        app.store().groups().assign(b->id(), groupID);
        app.store().focus(a->id());
        for (Session* s : {a, b, c})
            ASSERT_TRUE(test::spinUntil([&] { return atPrompt(*s); }, shellAtPromptMs)) << s->lastLines(24);
        ASSERT_TRUE(sidebar().row(a->id()) && sidebar().row(b->id()) && sidebar().row(c->id()));
        ASSERT_TRUE(click(centreOf(view(*a))));
        ASSERT_TRUE(keyboardWith(*a));
    }
    // The main window is the active one, `s` is the focused session and
    // its terminal has the keyboard.
    bool keyboardWith(Session& s) {
        return test::spinUntil([&] {
            return app.window().isActiveWindow() && app.store().focusedSessionID() == s.id() &&
                   QApplication::focusWidget() == view(s);
        });
    }
    // Types a command and Return through the X server: the shell of the
    // focused session reads all of it and runs it.
    void typeIntoFocused(const std::string& what) {
        const std::string word = "typed" + std::to_string(++typed);
        Session& s = focused();
        SCOPED_TRACE(what + ", then typed into " + s.displayTitle());
        ASSERT_TRUE(xdotool({"type", QString::fromStdString("echo " + word)}));
        ASSERT_TRUE(xdotool({"key", "Return"}));
        EXPECT_TRUE(test::spinUntil([&] { return hasLine(s, word); })) << s.lastLines(24);
    }
    // Opens the menu by a right click at `global`, then `close` closes it.
    // A menu runs its own loop until closed: `close` runs from inside it,
    // once the menu is on screen.
    void withMenuAt(QPoint global, const std::function<void(QMenu&)>& close) {
        bool closing = false;
        QTimer watch;
        watch.setInterval(20);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            QMenu* menu = openMenu();
            if (closing || !menu || !menu->windowHandle() || !menu->windowHandle()->isExposed())
                return;
            closing = true;
            watch.stop();
            close(*menu);
        });
        watch.start();
        ASSERT_TRUE(click(global, "3"));
        ASSERT_TRUE(test::spinUntil([&] { return closing; })) << "no menu opened";
        ASSERT_TRUE(test::spinUntil([&] { return openMenu() == nullptr; })) << "the menu stayed open";
    }
    void escape(QMenu&) { ASSERT_TRUE(xdotool({"key", "Escape"})); }
    // Clicks the item titled `title` as a person would.
    void choose(QMenu& menu, const QString& title) {
        QAction* item = itemOf(&menu, title);
        ASSERT_NE(item, nullptr) << title.toStdString();
        ASSERT_TRUE(click(menu.mapToGlobal(menu.actionGeometry(item).center())));
    }

    // Every click in the sidebar and every menu of it, each followed by a
    // command typed: the focused session's shell runs every one.
    void typeAfterEveryClickAndMenu() {
        ASSERT_NO_FATAL_FAILURE(start());

        const auto rowOf = [&](Session* s) { return centreOf(sidebar().row(s->id())); };
        const auto header = [&] { return sidebar().header(groupID); };

        ASSERT_TRUE(click(rowOf(a)));
        EXPECT_TRUE(keyboardWith(*a)) << "clicking the focused row took the keyboard";
        typeIntoFocused("the focused row clicked");

        withMenuAt(rowOf(a), [&](QMenu& m) { escape(m); });
        EXPECT_TRUE(keyboardWith(*a)) << "Escape on the focused row's menu kept the keyboard";
        typeIntoFocused("Escape on the focused row's menu");

        withMenuAt(rowOf(c), [&](QMenu& m) { escape(m); });
        EXPECT_TRUE(keyboardWith(*a)) << "Escape on another row's menu kept the keyboard";
        typeIntoFocused("Escape on another row's menu");

        for (const char* item : {"Mute Notifications", "Unmute Notifications"}) {
            withMenuAt(rowOf(a), [&](QMenu& m) { choose(m, item); });
            EXPECT_TRUE(keyboardWith(*a)) << item << " chosen kept the keyboard";
            typeIntoFocused(std::string(item) + " chosen");
        }
        EXPECT_FALSE(a->muted());

        withMenuAt(centreOf(header()), [&](QMenu& m) { escape(m); });
        EXPECT_TRUE(keyboardWith(*a)) << "Escape on the group's menu kept the keyboard";
        typeIntoFocused("Escape on the group's menu");

        // Under the last row: the list's own menu.
        QWidget* list = sidebar().listContent();
        int last = 0;
        for (SessionRowView* r : sidebar().rows())
            last = std::max(last, r->QWidget::geometry().bottom());
        const QPoint below = list->mapToGlobal(QPoint(list->width() / 2, last + 30));
        ASSERT_TRUE(sidebar().list()->viewport()->rect().contains(sidebar().list()->viewport()->mapFromGlobal(below)));
        withMenuAt(below, [&](QMenu& m) { escape(m); });
        EXPECT_TRUE(keyboardWith(*a)) << "Escape on the list's menu kept the keyboard";
        typeIntoFocused("Escape on the list's menu");

        // A rename begun by a double click on the title and ended by a
        // click under the rows keeps the name typed, and the keyboard is
        // the terminal's again.
        SessionRowView* row = sidebar().row(a->id());
        ASSERT_TRUE(pointerTo(row->mapToGlobal(row->titleRect().center().toPoint())));
        ASSERT_TRUE(xdotool({"click", "--repeat", "2", "--delay", "80", "1"}));
        ASSERT_TRUE(test::spinUntil([&] { return row->isEditing() && QApplication::focusWidget() == row->renameField(); }))
            << "the double click began no rename";
        ASSERT_TRUE(xdotool({"key", "ctrl+a"}));
        ASSERT_TRUE(xdotool({"type", "Renamed"}));
        ASSERT_TRUE(click(below));
        EXPECT_TRUE(test::spinUntil([&] { return a->customTitle() == std::optional<std::string>("Renamed"); }));
        EXPECT_TRUE(keyboardWith(*a)) << "a click under the rows left the keyboard in the rename field";
        typeIntoFocused("a rename ended by a click under the rows");

        // The group folded and opened by clicks on its header, away from
        // its name (two clicks there would rename it).
        for (int i = 0; i < 2; ++i) {
            ASSERT_TRUE(click(header()->mapToGlobal(QPoint(header()->width() - 12, header()->height() / 2))));
            EXPECT_TRUE(test::spinUntil([&] { return app.store().groups().collapsed().count(groupID) == (i == 0); }));
            EXPECT_TRUE(keyboardWith(*a)) << "a click on the group's header kept the keyboard";
            typeIntoFocused("the group's header clicked");
        }
        ASSERT_TRUE(test::spinUntil([&] { return sidebar().row(a->id()) && sidebar().row(a->id())->isVisible(); }))
            << [&] {
                   std::string ids;
                   for (const auto& item : sidebar().items())
                       ids += item.identity() + " ";
                   SessionRowView* r = sidebar().row(a->id());
                   return ids + (r ? (r->isHidden() ? "hidden" : "shown") : "none") +
                          (app.store().groups().collapsed().count(groupID) ? " collapsed" : " open");
               }();

        ASSERT_TRUE(click(rowOf(c)));
        EXPECT_TRUE(keyboardWith(*c)) << "clicking another row left its terminal without the keyboard";
        typeIntoFocused("another row clicked");

        ASSERT_TRUE(click(rowOf(a)));
        EXPECT_TRUE(keyboardWith(*a));
        typeIntoFocused("the first row clicked again");
    }
};

TEST_F(SidebarKeyboard, TheFocusedTerminalGetsEveryKeyWithNoWindowManager) { typeAfterEveryClickAndMenu(); }

TEST_F(SidebarKeyboard, TheFocusedTerminalGetsEveryKeyUnderAWindowManager) {
    test::WindowManager openbox;
    ASSERT_TRUE(openbox.manages(app.window())) << "openbox did not frame the window";
    typeAfterEveryClickAndMenu();
}

} // namespace
} // namespace zorvik
