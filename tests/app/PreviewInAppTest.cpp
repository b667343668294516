// The hover card and the session overview in the running application over
// real shells: the card and the tiles show what the shells printed.
#include "InAppFixture.h"
#include "catalog/AppConfig.h"
#include "models/Session.h"
#include "models/SessionStore.h"
#include "models/SessionLifecycle.h"
#include "models/StoreAssembly.h"
#include "ui/ContentView.h"
#include "ui/MainWindow.h"
#include "ui/SheetPresenter.h"
#include "ui/kit/HoverPreview.h"
#include "ui/sidebar/HoverPreviewOverlay.h"
#include "ui/overlays/MissionControl.h"
#include "ui/overlays/MissionTile.h"
#include "ui/row/SessionRowView.h"
#include "ui/sidebar/SidebarView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QScrollArea>
#include <QTimer>
#include <QWindow>

#include <filesystem>
#include <fstream>

namespace zorvik {
namespace {

namespace fs = std::filesystem;

// Builds one transcript record, with `kind` as both its type and its role. `text` goes into the
// JSON as it is, unescaped, so a caller must not pass quotes, backslashes or line breaks. The
// closing newline ends the record, so line("user", "a") + line("assistant", "b") is a transcript
// of two records.
std::string line(const char* kind, const std::string& text) {
    const std::string role = kind;
    return R"({"type":")" + role + R"(","message":{"role":")" + role + R"(","content":[{"type":"text","text":")" +
           text + R"("}]}})" + "\n";
}

struct PreviewInApp : test::InAppFixture {
    // The unnamed stream is destroyed at the end of its statement, which flushes and closes the
    // file, so the text is on disk before the path is handed out. A name used twice in one test
    // overwrites the earlier transcript.
    std::string transcript(const std::string& name, const std::string& text) {
        const fs::path p = home.path() / (name + ".jsonl");
        std::ofstream(p) << text;
        return p.string();
    }
};

// The card never stands beside the row's right-click menu, nor over its
// rename field: both go with it, and nothing brings it back while they are
// up.
TEST_F(PreviewInApp, NoCardWhileTheRowsMenuOrItsRenameIsUp) {
    ASSERT_TRUE(shown());
    Session& first = *app.store().sessions()[0];
    Session& second = *app.storeParts().lifecycle().spawn();
    app.store().focus(second.id()); // the focused row has no card
    test::drainMainQueue();
    SessionRowView* row = sidebar().row(first.id());
    ASSERT_NE(row, nullptr);
    // Sends the pointer events straight to the row, so the real pointer plays no part. The Leave
    // comes first so that a second call counts as a fresh entry. The wait needs both the holder to
    // name this row and the overlay to have a frame for the card.
    const auto hover = [&] {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(row, &leave);
        QEnterEvent enter(QPointF(10, 10), row->mapToGlobal(QPointF(10, 10)), row->mapToGlobal(QPointF(10, 10)));
        QApplication::sendEvent(row, &enter);
        return test::spinUntil([&] { return preview().sessionID() == first.id() && overlay().cardFrame(); });
    };
    // A card that is only due counts as well: without the check for a pending preview, one about
    // to appear would pass as absent.
    const auto noCard = [&] { return !preview().sessionID() && !overlay().cardFrame() && !row->previewPending(); };

    ASSERT_TRUE(hover()) << "the card shows for a row the pointer rests on";
    bool looked = false;
    // Queued before the menu is asked for, because sending the context menu event below does not
    // return until the menu is done. This runs from the event loop turning meanwhile, while the
    // menu is up.
    QTimer::singleShot(0, [&] {
        QWidget* menu = nullptr;
        const bool up =
            test::spinUntil([&] { return (menu = QApplication::activePopupWidget()) && menu->isVisible(); });
        EXPECT_TRUE(up) << "the menu never showed";
        if (up) {
            EXPECT_TRUE(noCard()) << "the card goes with the menu";
            save(app.window(), "hover-card-row-menu.png");
            looked = true;
        }
        // Closes whatever popup is up even when the checks above failed, since an open menu would
        // keep the event below from returning and hang the test.
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
    });
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, QPoint(10, 10), row->mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(row, &menuEvent);
    // Guards against a silent pass: the checks inside the callback count only if it ran and found
    // the menu.
    EXPECT_TRUE(looked);

    // The card has to come back first, or its absence during the rename would prove nothing.
    ASSERT_TRUE(hover());
    row->startEditing();
    EXPECT_TRUE(noCard()) << "the card goes with the rename";
    save(app.window(), "hover-card-rename.png");
    row->cancelEditing();
}

TEST_F(PreviewInApp, TheCardShowsARealShellsLastLinesBesideItsRowInBothLooks) {
    app.window().resize(1100, 560);
    std::vector<Session*> sessions{app.store().sessions()[0].get()};
    // One session is there from the start, so seven more make eight, and the first and last stand
    // for the two ends of the sidebar.
    for (int i = 0; i < 7; ++i)
        sessions.push_back(app.storeParts().lifecycle().spawn());
    ASSERT_TRUE(shown());
    Session& top = *sessions[0];
    Session& bottom = *sessions.back();
    top.terminal().sendAsTyped("printf 'first line\\nsecond line\\n'\n");
    // The shell's echo of this command holds "row $i" but not "row 16", so waiting for "row 16"
    // waits for the loop's last turn.
    bottom.terminal().sendAsTyped("for i in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16; do echo row $i; done\n");
    ASSERT_TRUE(printed(top, "second line"));
    ASSERT_TRUE(printed(bottom, "row 16"));
    // The focused row has no card, so the focus goes to a session that is not previewed below: not
    // the first, the second or the last.
    app.store().focus(sessions[3]->id());
    test::drainMainQueue();

    // The first pass keeps the theme the application started with. The second switches it, and the
    // light theme stays on for the agent card after the loop.
    for (const char* look : {"dark", "light"}) {
        if (std::string(look) == "light")
            app.config().setThemeID("solarized-light");
        test::drainMainQueue();

        // Names the session to the holder directly, without hovering. The frame is checked with no
        // wait, so the overlay must place a shell's card at once.
        preview().setSessionID(top.id());
        ASSERT_TRUE(overlay().cardFrame());
        const QRectF row = *overlay().rowFrame(top.id());
        // The card starts 8 to the right of its row: a row ending at x = 240 puts it at 248.
        EXPECT_EQ(overlay().cardFrame()->left(), row.right() + 8);
        EXPECT_GE(overlay().cardFrame()->top(), 8);
        const std::string& text = overlay().card()->content().terminalText;
        // The text sought has a real line break, while the echoed command has a backslash and an n
        // there, so only the printed output matches.
        EXPECT_NE(text.find("first line\nsecond line"), std::string::npos) << text;
        save(app.window(), (std::string("hover-card-top-") + look + ".png").c_str());

        preview().setSessionID(bottom.id());
        ASSERT_TRUE(overlay().cardFrame());
        // The last row's card must stay 8 clear of the overlay's lower edge, as the first row's
        // does of the upper one.
        EXPECT_LE(overlay().cardFrame()->bottom(), overlay().height() - 8);
        EXPECT_NE(overlay().card()->content().terminalText.find("row 16"), std::string::npos);
        save(app.window(), (std::string("hover-card-bottom-") + look + ".png").c_str());
    }

    // An agent session: the card shows its conversation once read.
    StatusSnapshot st;
    st.state = SessionState::perm;
    st.transcriptPath = transcript("conversation", line("user", "Please run the migrations") +
                                                       line("assistant", "I need permission to run them."));
    sessions[1]->agent().setStatus(st);
    preview().setSessionID(sessions[1]->id());
    ASSERT_TRUE(test::spinUntil([&] { return overlay().cardFrame().has_value(); }));
    EXPECT_EQ(overlay().card()->content().headerLabel, "Needs permission");
    // One row for each transcript record, in file order: the user's at 0, the assistant's at 1.
    ASSERT_EQ(overlay().card()->rows().size(), 2u);
    EXPECT_EQ(overlay().card()->rows()[1].label, "Claude");
    save(app.window(), "hover-card-agent-light.png");

    // Its session closed: nothing drawn, though the holder still names it.
    app.storeParts().lifecycle().close(sessions[1]->id(), false, true);
    test::drainMainQueue();
    EXPECT_FALSE(overlay().cardFrame());
    EXPECT_FALSE(overlay().isVisible());
    EXPECT_TRUE(preview().sessionID().has_value());
}

TEST_F(PreviewInApp, TheOverviewShowsTwelveRealSessionsAndFollowsTheirOutput) {
    app.window().resize(1300, 860);
    // The indices carry meaning below: 0 to 5 are plain shells, 6 to 11 get an agent's status.
    std::vector<Session*> s{app.store().sessions()[0].get()};
    for (int i = 0; i < 11; ++i)
        s.push_back(app.storeParts().lifecycle().spawn());
    ASSERT_TRUE(shown());
    const char* greetings[] = {"cargo build --release", "npm test", "git status", "make -j4", "ls -la", "pytest -q"};
    // The commands are only echoed as text, none is run. All six shells are typed to before the
    // first is waited for, so they work side by side.
    for (int i = 0; i < 6; ++i)
        s[size_t(i)]->terminal().sendAsTyped(std::string("echo '") + greetings[i] + " done'\n");
    for (int i = 0; i < 6; ++i)
        ASSERT_TRUE(printed(*s[size_t(i)], std::string(greetings[i]) + " done"));
    struct Agent {
        SessionState state;
        const char* ask;
        const char* answer;
    };
    const Agent agents[] = {
        {SessionState::working, "Refactor the parser", "Reading src/parser.rs"},
        {SessionState::perm, "Deploy to staging", "I need permission to run the deploy script."},
        {SessionState::ask, "Pick a database", "Postgres or SQLite?"},
        {SessionState::idle, "Write the changelog", "The changelog is written."},
        {SessionState::plan, "Plan the migration", "Three steps: backup, migrate, verify."},
        {SessionState::wait, "Fix the flaky test", "Fixed: the test waited on a timer."},
    };
    for (int i = 0; i < 6; ++i) {
        StatusSnapshot st;
        st.state = agents[i].state;
        st.transcriptPath = transcript("t" + std::to_string(i), line("user", agents[i].ask) +
                                                                  line("assistant", agents[i].answer));
        // Agent i goes to session 6 + i, so session 7, focused next, is the one asking for
        // permission to deploy.
        s[size_t(6 + i)]->agent().setStatus(st);
    }
    app.store().focus(s[7]->id());

    trigger("goMenu", "Session Overview");
    auto* grid = qobject_cast<MissionControl*>(app.window().sheets().shown());
    ASSERT_NE(grid, nullptr);
    ASSERT_TRUE(test::spinUntil([&] { return grid->isVisible(); }));
    EXPECT_EQ(grid->countLabel()->text(), "12 sessions");
    ASSERT_EQ(grid->tiles().size(), 12u);
    // Tiles fill in once their transcripts are read. Each holds a question and an answer, hence
    // two entries, and one tile still short of them keeps the wait going.
    ASSERT_TRUE(test::spinUntil([&] {
        for (int i = 6; i < 12; ++i)
            if (grid->tile(s[size_t(i)]->id())->content().entries.size() != 2)
                return false;
        return true;
    }));
    EXPECT_NE(grid->tile(s[0]->id())->content().lines.find("cargo build --release done"), std::string::npos);
    EXPECT_TRUE(grid->tile(s[7]->id())->isFocusedSession());
    save(*grid, "overview-grid.png");

    // A line printed now reaches its tile by the timer's next turn.
    s[2]->terminal().sendAsTyped("echo 'late news'\n");
    // Waiting for the buffer first tells a slow shell from a tile that fails to follow it.
    ASSERT_TRUE(printed(*s[2], "late news"));
    ASSERT_TRUE(test::spinUntil(
        [&] { return grid->tile(s[2]->id())->content().lines.find("late news") != std::string::npos; }));

    // A click on a tile: its session, and the sheet goes.
    MissionTile* target = grid->tile(s[4]->id());
    QMouseEvent press(QEvent::MouseButtonPress, target->rect().center(), target->mapToGlobal(target->rect().center()),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    // After a release the button is named as the cause but no longer counted as held, hence
    // NoButton for the held ones.
    QMouseEvent release(QEvent::MouseButtonRelease, target->rect().center(),
                        target->mapToGlobal(target->rect().center()), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(target, &release);
    // The store's state and the focus must change within the click itself, while the sheet may
    // take a few turns of the event loop to go.
    EXPECT_FALSE(app.store().window().isOpen(Overlay::grid));
    EXPECT_EQ(app.store().focusedSessionID(), s[4]->id());
    EXPECT_TRUE(test::spinUntil([&] { return app.window().sheets().shown() == nullptr; }));
}

} // namespace
} // namespace zorvik
