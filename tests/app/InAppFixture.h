#pragma once

// The running application in a temporary home, shown and active, with the
// handles the in-app tests of the sidebar and its overlays reach for.
#include "EventLoop.h"
#include "QuietAppOptions.h"
#include "TempHome.h"
#include "models/Session.h"
#include "ui/ContentView.h"
#include "ui/MainWindow.h"
#include "ui/kit/HoverPreview.h"
#include "ui/sidebar/HoverPreviewOverlay.h"
#include "ui/row/SessionRowView.h"
#include "ui/sidebar/SidebarView.h"

#include <gtest/gtest.h>

#include <QMenu>
#include <QMenuBar>
#include <QWindow>

#include <filesystem>
#include <string>

namespace zorvik::test {

struct InAppFixture : ::testing::Test {
    TempHome home;
    ZorvikTerminalApp app{quietOptions()};

    InAppFixture() {
        app.activate();
        std::filesystem::create_directories(std::filesystem::path(ZORVIK_BINARY_DIR) / "screenshots");
    }

    ContentView& content() { return app.window().content(); }
    SidebarView& sidebar() { return *static_cast<SidebarView*>(content().sidebar()); }
    HoverPreview& preview() { return content().hoverPreview(); }
    HoverPreviewOverlay& overlay() { return *content().hoverOverlay(); }

    // Waits for the window to be on screen.
    bool shown() {
        return spinUntil([&] {
            QWindow* w = app.window().windowHandle();
            return w && w->isExposed();
        });
    }
    // Waits for the session's screen to show `text`.
    bool printed(Session& s, const std::string& text) {
        return spinUntil([&] { return s.lastLines(24).find(text) != std::string::npos; });
    }
    QPoint rowCentre(const std::string& id) {
        SessionRowView* r = sidebar().row(id);
        return r->mapToGlobal(r->rect().center());
    }
    void save(QWidget& w, const char* name) {
        ASSERT_TRUE(settleAnimations(w)); // grab() paints at once; what is posted lands first
        drainMainQueue();
        EXPECT_TRUE(w.grab().save(QString(ZORVIK_BINARY_DIR) + "/screenshots/" + name));
    }
    // Runs the item titled `title` of the menu named `menu`.
    void trigger(const char* menu, const QString& title) {
        QMenu* m = app.window().menuBar()->findChild<QMenu*>(menu);
        ASSERT_NE(m, nullptr) << menu;
        for (QAction* a : m->actions())
            // The title as the menu shows it, before a shortcut written
            // after a tab.
            if (a->text().section(QLatin1Char('\t'), 0, 0) == title) {
                a->trigger();
                return;
            }
        ADD_FAILURE() << "no item " << title.toStdString();
    }
};

} // namespace zorvik::test
