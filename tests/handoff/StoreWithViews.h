#pragma once

#include "../models/SessionTestSupport.h"

#include "models/SessionStore.h"
#include "models/StoreAssembly.h"
#include "models/SessionLifecycle.h"
#include "models/StoreServices.h"
#include "terminal/SessionTerminalHost.h"
#include "terminal/ShellSweeps.h"
#include "terminal/SessionTerminalView.h"
#include "terminal/TerminalDesktop.h"

#include <QHBoxLayout>
#include <QWidget>

#include <memory>
#include <string>

namespace zorvik::test {

// A store whose sessions have real views (never shown until placed in the
// window, so no shell starts by itself).
struct StoreWithViews : SessionFixture {
    TerminalDesktop desktop;
    OutputTurns turns = PtyProcess::makeOutputTurns();
    ShellSweeps sweeps;
    std::unique_ptr<StoreAssembly> parts;
    SessionStore* store = nullptr; // the parts'
    QWidget window;
    QHBoxLayout* layout = new QHBoxLayout(&window);

    StoreWithViews() {
        StoreServices views;
        views.makeTerminal = SessionTerminalHost::factory(desktop, turns, sweeps);
        parts = std::make_unique<StoreAssembly>(*config, std::move(views), StoreAssembly::Start::nothing);
        store = &parts->store();
        window.resize(800, 400);
    }
    ~StoreWithViews() {
        // The window gives the views back to their sessions first.
        for (const auto& s : store->sessions())
            if (QWidget* w = SessionTerminalHost::viewOf(s->terminal()))
                w->setParent(nullptr);
    }
    Session& spawn() {
        Session* s = parts->lifecycle().spawn(std::nullopt);
        EXPECT_NE(s, nullptr);
        return *s;
    }
    static SessionTerminalHost& host(Session& s) { return dynamic_cast<SessionTerminalHost&>(s.terminal()); }
    static SessionTerminalView& view(Session& s) { return host(s).view(); }
    // The text of every screen row, joined by line feeds.
    static std::string text(Session& s) {
        std::string out;
        for (const auto& row : s.terminal().screenRowTexts())
            out += row.value_or("") + "\n";
        return out;
    }
};

} // namespace zorvik::test
