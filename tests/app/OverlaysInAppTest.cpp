// The overlays in the running application over real shells: each is opened
// from its menu item, driven by keys and acts on the real sessions.
#include "InAppFixture.h"
#include "../ui/KeyInput.h"
#include "catalog/AppConfig.h"
#include "models/SessionStore.h"
#include "models/SessionLifecycle.h"
#include "models/StoreAssembly.h"
#include "terminalview/FindBar.h"
#include "terminalview/TerminalView.h"
#include "ui/MainWindow.h"
#include "ui/SheetPresenter.h"
#include "ui/overlays/OverlaySheet.h"
#include "ui/overlays/SessionSearch.h"
#include "ui/overlays/SheetRows.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>

#include <filesystem>

namespace zorvik {
namespace {

struct OverlaysInApp : test::InAppFixture {
    OverlaySheet* sheet() { return qobject_cast<OverlaySheet*>(app.window().sheets().shown()); }
    QLineEdit* field() { return sheet()->field(); }
    TerminalView* view(Session& s) { return qobject_cast<TerminalView*>(app.actions().terminalWidget(s)); }
    // Waits for a line of the session's buffer to hold `text`.
    bool printed(Session& s, const std::string& text) {
        return test::spinUntil([&] {
            bool found = false;
            s.terminal().forEachBufferLine([&](std::string_view line) {
                found = line.find(text) != std::string_view::npos;
                return !found;
            });
            return found;
        });
    }
    std::string folder(const std::string& relative) {
        const auto p = home.path() / relative;
        std::filesystem::create_directories(p);
        return p.string();
    }
};

TEST_F(OverlaysInApp, SearchFindsWhatRealSessionsPrintedAlternateScreenIncluded) {
    Session& first = *app.store().sessions()[0];
    Session& second = *app.storeParts().lifecycle().spawn();
    Session& third = *app.storeParts().lifecycle().spawn();
    // The word is split in the commands, so the shell's echo of them holds
    // no match: only what they print does.
    first.terminal().sendAsTyped("printf 'quin''ce one\\n'\n");
    second.terminal().sendAsTyped("for i in 1 2 3 4 5; do printf 'QUIN''CE %s\\n' $i; done\n");
    third.terminal().sendAsTyped("printf '\\033[?1049h\\033[Hfull screen quin''ce marmalade'; sleep 30\n");
    ASSERT_TRUE(printed(first, "quince one")) << first.lastLines(24) << "/" << second.lastLines(24);
    ASSERT_TRUE(printed(second, "QUINCE 5"));
    ASSERT_TRUE(printed(third, "quince marmalade"));
    ASSERT_TRUE(view(third)->terminal().alternateScreenActive());

    trigger("sessionMenu", QString::fromUtf8("Search All Sessions…"));
    ASSERT_NE(sheet(), nullptr);
    test::type(field(), "Quince");
    const auto hits = SessionSearch::search(app.store().displaySessions(), "quince");
    ASSERT_EQ(hits.size(), 3u);
    EXPECT_EQ(hits[0].session, &second);
    EXPECT_EQ(hits[0].count, 5);
    EXPECT_EQ(hits[2].session, &third);
    EXPECT_EQ(hits[2].snippet, "full screen quince marmalade");
    ASSERT_TRUE(test::settleAnimations(*sheet())); // grab() paints at once; what is posted lands first
    test::drainMainQueue();
    EXPECT_TRUE(sheet()->grab().save(QString(ZORVIK_BINARY_DIR) + "/screenshots/search-in-app.png"));
    test::key(field(), Qt::Key_Return);
    EXPECT_EQ(app.store().focusedSessionID(), second.id());
    EXPECT_FALSE(app.store().window().isOpen(Overlay::search));
    third.terminal().sendAsTyped("\x03");
}

// Output wider than the terminal wraps at its edge: the search reads the
// wrapped rows as the one line they are, finds a word cut by the edge, and
// counts a long line holding the word twice once.
TEST_F(OverlaysInApp, SearchReadsWrappedRowsAsOneLine) {
    Session& s = *app.store().sessions()[0];
    const int cols = view(s)->terminal().cols();
    ASSERT_GT(cols, 10);
    // The words are split in the command, so its echo holds no match.
    const std::string cut = std::to_string(cols - 3);
    s.terminal().sendAsTyped("printf '%0" + cut + "dkum''quat\\n%0300dmed''lar%0200dmed''lar\\n' 0 0 0\n");
    ASSERT_TRUE(printed(s, "medlar")) << s.lastLines(24);

    trigger("sessionMenu", QString::fromUtf8("Search All Sessions…"));
    ASSERT_NE(sheet(), nullptr);
    struct Case {
        const char* query;
        int count;
        QString snippet;
    };
    // A snippet longer than the room is centred on the first match, with an
    // ellipsis where the line goes on.
    const QString ellipsis = QString::fromUtf8("\u2026");
    const QString kumquatLine = QString(cols - 3, u'0') + "kumquat";
    const Case cases[] = {
        {"kumquat", 1, kumquatLine.size() <= 120 ? kumquatLine : ellipsis + QString(112, u'0') + "kumquat"},
        {"medlar", 1, ellipsis + QString(56, u'0') + "medlar" + QString(56, u'0') + ellipsis},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        field()->clear();
        test::type(field(), c.query);
        const auto hits = SessionSearch::search(app.store().displaySessions(), c.query);
        ASSERT_EQ(hits.size(), 1u) << s.lastLines(24);
        EXPECT_EQ(hits[0].count, c.count);
        EXPECT_EQ(hits[0].snippet, c.snippet);
        EXPECT_TRUE(sheet()->message()->text().isEmpty()) << sheet()->message()->text().toStdString();
    }
}

// A match far into a line shows in its row: the snippet is cut around it
// at the row's width, wherever the match stands in the line.
TEST_F(OverlaysInApp, SearchShowsTheMatchWhereverItStandsInTheLine) {
    Session& first = *app.store().sessions()[0];
    Session& second = *app.storeParts().lifecycle().spawn();
    Session& third = *app.storeParts().lifecycle().spawn();
    // Split in the commands, so their echo holds no match.
    first.terminal().sendAsTyped("printf '%076d the qu''ince tart %040d\\n' 0 0\n");
    second.terminal().sendAsTyped("printf '%0110d qu''ince %0200d\\n' 0 0\n");
    third.terminal().sendAsTyped("printf '%0300d qu''ince\\n' 0\n");
    ASSERT_TRUE(printed(first, "the quince tart")) << first.lastLines(24);
    ASSERT_TRUE(printed(second, "0 quince 0"));
    ASSERT_TRUE(printed(third, "0 quince"));

    trigger("sessionMenu", QString::fromUtf8("Search All Sessions…"));
    ASSERT_NE(sheet(), nullptr);
    test::type(field(), "quince");
    SheetRows* rows = sheet()->list();
    ASSERT_EQ(rows->rows().size(), 3u);
    ASSERT_TRUE(test::settleAnimations(*sheet()));
    test::drainMainQueue();
    for (int i = 0; i < 3; ++i) {
        const QString shown = rows->shownDetail(i);
        SCOPED_TRACE(shown.toStdString());
        EXPECT_TRUE(shown.contains("quince")) << "the match is in view";
    }
    EXPECT_TRUE(sheet()->grab().save(QString(ZORVIK_BINARY_DIR) + "/screenshots/search-long-lines-in-app.png"));
    test::key(field(), Qt::Key_Escape);
}

TEST_F(OverlaysInApp, PaletteAndSwitcherMoveTheFocus) {
    Profile inFolder;
    inFolder.cwd = folder("projects/tangerine");
    Session& first = *app.store().sessions()[0];
    Session& there = *app.actions().spawn(inFolder, std::nullopt);
    app.storeParts().lifecycle().spawn();
    ASSERT_NE(app.store().focusedSessionID(), first.id());

    trigger("goMenu", QString::fromUtf8("Command Palette…"));
    ASSERT_NE(sheet(), nullptr);
    test::type(field(), "go to");
    test::key(field(), Qt::Key_Return);
    EXPECT_EQ(app.store().focusedSessionID(), first.id()) << "the first jump is the first session in the sidebar";

    trigger("goMenu", QString::fromUtf8("Quick Switcher…"));
    ASSERT_NE(sheet(), nullptr);
    test::type(field(), "tangerine");
    test::key(field(), Qt::Key_Return);
    EXPECT_EQ(app.store().focusedSessionID(), there.id());
    EXPECT_EQ(app.window().sheets().shown(), nullptr);
}

TEST_F(OverlaysInApp, FindInSessionWalksTheRealScrollback) {
    Session& s = *app.store().sessions()[0];
    s.terminal().sendAsTyped("seq 1 5000\n");
    ASSERT_TRUE(test::spinUntil([&] {
        bool last = false;
        s.terminal().forEachBufferLine([&](std::string_view line) { return !(last = line == "5000"); });
        return last;
    }));
    trigger("sessionMenu", QString::fromUtf8("Find in Session…"));
    TerminalView* v = view(s);
    ASSERT_NE(v->findBar(), nullptr);
    ASSERT_TRUE(v->findBar()->isOpen());
    test::type(v->findBar()->field(), "499");
    EXPECT_EQ(v->findBar()->countText(), "1 of 15");
    auto currentLine = [&] {
        return v->terminal().lineText(vt::AbsoluteLine(v->findBar()->matches()[*v->findBar()->current()].start.line));
    };
    EXPECT_EQ(currentLine(), "4999");
    test::key(v->findBar()->field(), Qt::Key_Return);
    EXPECT_EQ(currentLine(), "4998");
    ASSERT_TRUE(test::settleAnimations(app.window())); // grab() paints at once; what is posted lands first
    test::drainMainQueue();
    EXPECT_TRUE(app.window().grab().save(QString(ZORVIK_BINARY_DIR) + "/screenshots/find-bar-in-app.png"));
    test::key(v->findBar()->field(), Qt::Key_Escape);
    EXPECT_FALSE(v->findBar()->isOpen());
    EXPECT_EQ(app.window().focusWidget(), v);
}

} // namespace
} // namespace zorvik
