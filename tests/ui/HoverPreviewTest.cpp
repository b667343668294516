/*
 * Checks the hover preview from its placement arithmetic up to the card in a live content view. A
 * holder keeps the hovered session's id, the overlay turns that id into a card beside the
 * session's row, and the card draws content taken from the session's terminal or conversation. Id
 * and card are separate: the id can stay while the row is out of sight and no card is drawn. Shell
 * sessions get their card at once, whereas an agent session with a transcript waits for an
 * asynchronous read, whose answer counts only if the pointer is still on that row.
 */
#include "UiTestSupport.h"
#include "../models/FakeSessionTerminal.h"
#include "ui/ContentView.h"
#include "ui/kit/HoverPreview.h"
#include "ui/sidebar/HoverPreviewOverlay.h"
#include "ui/sidebar/SessionPreview.h"
#include "ui/row/SessionRowView.h"
#include "ui/sidebar/SidebarView.h"
#include "ui/kit/SymbolPixmaps.h"

#include "catalog/Contrast.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>

#include <fstream>

namespace zorvik::test {
namespace {

// The card is centred on its row and then held inside the margins, the top margin winning when
// both cannot be kept.
TEST(HoverPreviewPlacement, TheCardSitsBesideItsRowInsideTheMargins) {
    constexpr double margin = 8;
    struct Case {
        const char* what;
        double overlayHeight;
        double rowMidY;
        double natural; // the card's own height
        double height;  // as shown
        double top;
    };
    // Third case: centred, the top would be 550 - 100 = 450, but 600 - 8 - 200 = 392 is the lowest
    // that keeps the bottom margin. Fourth: the height is cut to 600 - 2 * 8 = 584. Fifth: 130 -
    // 16 = 114 falls below the least bound of 120, so 120 holds. Sixth: with that same bound the
    // card ends at 8 + 120 = 128, past an overlay of 100.
    const Case cases[] = {
        {"near the top: never above the margin", 600, 100, 200, 200, 8},
        {"centred where it fits", 600, 300, 200, 200, 200},
        {"near the bottom: pushed up", 600, 550, 200, 200, 392},
        {"taller than the overlay", 600, 300, 900, 584, 8},
        {"a low overlay bounds at 120", 130, 60, 400, 120, 8},
        {"and the card may pass its bottom", 100, 60, 400, 120, 8},
    };
    for (const Case& c : cases) {
        // The height is bounded first because top() works from the height as shown, not from the
        // natural one.
        const double h = std::min(c.natural, HoverPreviewOverlay::heightBound(c.overlayHeight, margin));
        EXPECT_EQ(h, c.height) << c.what;
        const QRectF row(0, c.rowMidY - 20, 260, 40);
        EXPECT_EQ(HoverPreviewOverlay::top(row, QSizeF(1000, c.overlayHeight), h, margin), c.top) << c.what;
    }
}

TEST(HoverPreviewHolder, HideClearsOnlyTheCardOfItsOwnSession) {
    HoverPreview preview;
    int changes = 0;
    QObject::connect(&preview, &HoverPreview::changed, [&] { ++changes; });
    preview.setSessionID("A");
    preview.hide("B");
    EXPECT_EQ(preview.sessionID(), "A") << "a late exit of another row keeps A's card";
    preview.hide("A");
    EXPECT_EQ(preview.sessionID(), std::nullopt);
    // One change for setting A and one for hiding it; the ignored hide of B must not signal.
    EXPECT_EQ(changes, 2);
}

struct PreviewCardTest : ::testing::Test, UiFixture {
    // The cast holds only because the fixture's sessions run on fake terminals.
    FakeSessionTerminal& terminal(const std::string& id) {
        return static_cast<FakeSessionTerminal&>(get(id).terminal());
    }
    // Without entries an agent session gives the noMessages body, and a shell is described by its
    // screen.
    PreviewContent content(const std::string& id, std::optional<std::vector<ConversationEntry>> entries = {}) {
        return PreviewContent::of(get(id), entries);
    }
};

TEST_F(PreviewCardTest, HeaderAndBodyFollowWhatTheSessionIs) {
    addAll({"shell", "fresh", "blank", "agent", "probe", "perm"});
    terminal("shell").pid = 4242;
    // The empty rows at the foot of the screen are dropped, so four rows give two lines of text.
    terminal("shell").rows = {"$ make", "built 3 targets", "", ""};
    terminal("fresh").pid = 0; // not started: its screen is not asked
    terminal("fresh").rows = {"left over"};
    terminal("blank").pid = 4243;
    // Rows of nothing but spaces count as no output.
    terminal("blank").rows = {"", "   "};
    // A transcript path alone makes this an agent session for the body, although its header still
    // reads "shell". The file need not exist, since building the content does not read it.
    StatusSnapshot withTranscript;
    withTranscript.transcriptPath = "/nowhere.jsonl";
    get("agent").agent().setStatus(withTranscript);
    get("probe").agent().setAgentWaiting(true);
    get("perm").agent().setStatus(waiting(SessionState::perm, 0));
    using B = PreviewContent::Body;
    struct Case {
        const char* id;
        const char* header;
        B body;
        const char* text;
    };
    const Case cases[] = {
        {"shell", "shell", B::terminal, "$ make\nbuilt 3 targets"},
        {"fresh", "shell", B::noOutput, ""},
        {"blank", "shell", B::noOutput, ""},
        {"agent", "shell", B::noMessages, ""},
        {"probe", "waiting", B::noMessages, ""}, // an agent in the foreground is an agent session
        {"perm", "Needs permission", B::noMessages, ""},
    };
    for (const Case& c : cases) {
        const PreviewContent p = content(c.id);
        EXPECT_EQ(p.headerLabel, c.header) << c.id;
        EXPECT_EQ(p.body, c.body) << c.id;
        EXPECT_EQ(p.terminalText, c.text) << c.id;
    }
    // Both cards are empty, but the words differ with the body: a shell lacks output, an agent
    // lacks messages.
    const SessionPreview noOutput(content("fresh"), config->theme(), QApplication::font(), "DejaVu Sans Mono");
    EXPECT_EQ(noOutput.placeholder(), "No output yet");
    const SessionPreview noMessages(content("agent"), config->theme(), QApplication::font(), "DejaVu Sans Mono");
    EXPECT_EQ(noMessages.placeholder(), "No messages yet");
}

TEST_F(PreviewCardTest, ConversationRowsNameTheSpeakersInTheirColours) {
    add("agent");
    get("agent").agent().setAgentWaiting(true);
    const std::vector<ConversationEntry> entries = {
        {Uuid::random(), ConversationKind::user, "fix the build"},
        {Uuid::random(), ConversationKind::tool, "Bash ×2"},
        {Uuid::random(), ConversationKind::assistant, "Done: the linker flag was missing."},
    };
    // Built with a fixed theme and not the configured one, so the colours below are compared with
    // the theme that drew them.
    const SessionPreview card(content("agent", entries), Theme::zorvikDark(), QApplication::font(), "DejaVu Sans Mono");
    ASSERT_EQ(card.rows().size(), 3u);
    const QColor fg = Theme::color(Theme::zorvikDark().foreground);
    EXPECT_EQ(card.rows()[0].label, "You");
    EXPECT_EQ(card.rows()[0].labelColor, QColor("#5dade2"));
    EXPECT_EQ(card.rows()[0].textColor, fg);
    // A tool row names no speaker; its kind is what tells it apart.
    EXPECT_EQ(card.rows()[1].label, "");
    EXPECT_EQ(card.rows()[1].kind, ConversationKind::tool);
    EXPECT_FALSE(SymbolPixmaps::symbol("gearshape.fill", 8, Qt::white, 1).isNull()) << "tool rows draw the gear";
    // The tool line in the secondary text; every text reads on the card.
    EXPECT_EQ(card.rows()[1].textColor, Theme::zorvikDark().text(Theme::TextTone::secondary));
    EXPECT_EQ(card.rows()[2].label, "Claude") << "every agent's answers";
    EXPECT_EQ(card.rows()[2].labelColor, QColor("#c39bd3"));
    const QColor bg = Theme::color(Theme::zorvikDark().background);
    EXPECT_LT(Contrast::ratio(card.rows()[2].textColor, bg), Contrast::ratio(card.rows()[0].textColor, bg))
        << "the answer a little fainter than the question";
    // The fainter answer and tool texts must still reach the least contrast for text.
    for (const PreviewRow& row : card.rows())
        EXPECT_GE(Contrast::ratio(row.textColor, bg), Contrast::textMinimum);
    // Room for at least 12 pixels for each of the three rows below the header.
    EXPECT_GT(card.height(), card.headerHeight() + 3 * 12);
}

// The overlay in the window's content view, fed by the sidebar's rows.
struct OverlayTest : PreviewCardTest {
    // Belongs to the derived fixture, so it is destroyed before the parts, config and actions it
    // was built on, which live in the bases.
    std::unique_ptr<ContentView> view;
    // Needs at least one id: the first becomes the only pane and takes the focus, while the others
    // appear just as rows in the sidebar.
    void open(std::initializer_list<const char*> ids, QSize size = {1000, 600}) {
        for (const char* id : ids) {
            add(id);
            // A pid of 0 would mean a terminal not yet started, and the card would show no output
            // instead of this text.
            terminal(id).pid = 5000;
            terminal(id).rows = {std::string("output of ") + id};
        }
        store.setLayout(Layout::leaf(*ids.begin()));
        store.setFocusedSessionID(*ids.begin());
        view = std::make_unique<ContentView>(parts, *config, actions);
        view->resize(size);
        view->show();
        drainMainQueue();
    }
    // This and the two accessors below reach through the view, so they are valid only after
    // open().
    SidebarView& sidebar() { return *static_cast<SidebarView*>(view->sidebar()); }
    HoverPreviewOverlay& overlay() { return *view->hoverOverlay(); }
    HoverPreview& preview() { return view->hoverPreview(); }
};

TEST_F(OverlayTest, TheCardOpensRightOfTheRowOverTheWholeContentRow) {
    open({"a", "b", "c"});
    // Spanning the sidebar and the panes lets a card start beside its row and reach out over the
    // panes.
    EXPECT_EQ(overlay().geometry(), sidebar().geometry().united(view->paneColumn()->geometry()));
    // Without this the overlay would take the pointer from the rows beneath it, and hovering would
    // end as soon as it was shown.
    EXPECT_TRUE(overlay().testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_FALSE(overlay().cardFrame());

    // Set directly on the holder, with no pointer involved; the signals from the rows have their
    // own test below.
    preview().setSessionID("b");
    ASSERT_TRUE(overlay().cardFrame());
    EXPECT_FALSE(overlay().spinnerRunning());
    StatusSnapshot working;
    working.state = SessionState::working;
    get("b").agent().setStatus(working);
    ASSERT_TRUE(spinUntil([&] { return overlay().spinnerRunning(); })) << "a working session's mark turns";
    get("b").agent().setStatus(StatusSnapshot{});
    EXPECT_FALSE(overlay().spinnerRunning());
    const QRectF row = *overlay().rowFrame("b");
    // Row and card frames share the overlay's coordinates, so the gap of 8 can be checked by plain
    // addition.
    EXPECT_EQ(overlay().cardFrame()->left(), row.right() + 8);
    EXPECT_EQ(overlay().cardFrame()->width(), SessionPreview::width);
    EXPECT_EQ(overlay().card()->content().terminalText, "output of b");
    EXPECT_TRUE(overlay().isVisible());

    // Narrow windows do not move it: no horizontal clamping.
    view->resize(600, 600);
    drainMainQueue();
    EXPECT_EQ(overlay().cardFrame()->left(), overlay().rowFrame("b")->right() + 8);

    // Hovering another row: the other card.
    preview().setSessionID("c");
    EXPECT_EQ(overlay().card()->content().title, get("c").displayTitle());
    preview().hide("b");
    EXPECT_TRUE(overlay().cardFrame()) << "b's late exit keeps c's card";
}

TEST_F(OverlayTest, TheRowsDriveTheHolderThroughTheSidebar) {
    open({"a", "b"});
    // The signals are emitted by hand in place of a real hover, to test the path from row through
    // sidebar to holder.
    emit sidebar().row("b")->hoverPreviewRequested("b");
    EXPECT_EQ(preview().sessionID(), "b");
    // A late exit from "a" after "b" was entered must leave b's card alone.
    emit sidebar().row("a")->hoverPreviewHidden("a");
    EXPECT_EQ(preview().sessionID(), "b");
    emit sidebar().row("b")->hoverPreviewHidden("b");
    EXPECT_EQ(preview().sessionID(), std::nullopt);
    EXPECT_FALSE(overlay().isVisible());
}

TEST_F(OverlayTest, NothingIsDrawnForAClosedSessionOrACollapsedGroupThoughTheIdStays) {
    const std::string g = group("G");
    open({"a", "b", "c"});
    store.groups().assign("c", g);
    drainMainQueue();

    // The id is set once for both toggles below. It has to outlive the collapse, because the card
    // comes back on expanding without another hover.
    preview().setSessionID("c");
    ASSERT_TRUE(overlay().cardFrame());
    store.groups().toggleCollapsed(g);
    drainMainQueue();
    EXPECT_FALSE(overlay().cardFrame());
    EXPECT_EQ(preview().sessionID(), "c");
    store.groups().toggleCollapsed(g);
    drainMainQueue();
    EXPECT_TRUE(overlay().cardFrame()) << "its row is back";

    preview().setSessionID("b");
    ASSERT_TRUE(overlay().cardFrame());
    parts.lifecycle().close("b", false, true);
    drainMainQueue();
    EXPECT_FALSE(overlay().cardFrame());
    // Closing the session does not clear the holder either; the card goes because there is no row
    // left to stand beside.
    EXPECT_EQ(preview().sessionID(), "b");
}

TEST_F(OverlayTest, ARowScrolledOutOfTheListHasNoCard) {
    // Twenty rows do not fit into a window 300 high, so the last one starts out of view.
    open({"s0"}, {1000, 300});
    for (int i = 1; i < 20; ++i)
        add("s" + std::to_string(i));
    drainMainQueue();
    preview().setSessionID("s19");
    EXPECT_FALSE(overlay().cardFrame()) << "below the visible part of the list";
    QScrollBar* bar = sidebar().list()->verticalScrollBar();
    // Scrolling alone must bring the card up, as the holder's id is not set again.
    bar->setValue(bar->maximum());
    drainMainQueue();
    ASSERT_TRUE(overlay().cardFrame());
    EXPECT_EQ(overlay().cardFrame()->left(), overlay().rowFrame("s19")->right() + 8);
}

TEST_F(OverlayTest, AnAgentCardWaitsForItsFirstReadAndDropsAnswersForRowsLeft) {
    open({"a", "b", "c"});
    const auto transcript = home.path() / "t.jsonl";
    // The temporary stream closes the file at the end of this statement, so the line is on disk
    // before any session points to it.
    std::ofstream(transcript) << R"({"type":"user","message":{"role":"user","content":[{"type":"text","text":"hello there"}]}})"
                              << "\n";
    StatusSnapshot s;
    s.state = SessionState::idle;
    s.transcriptPath = transcript.string();
    get("b").agent().setStatus(s);
    get("c").agent().setStatus(s);

    preview().setSessionID("b");
    EXPECT_FALSE(overlay().cardFrame()) << "hidden until the read answers: no flash of an empty card";
    ASSERT_TRUE(spinUntil([&] { return overlay().cardFrame().has_value(); }));
    // Asserted before the first row is used, since only a conversation body is sure to have rows
    // here.
    ASSERT_EQ(overlay().card()->content().body, PreviewContent::Body::conversation);
    EXPECT_EQ(overlay().card()->rows()[0].text, "hello there");

    // Asked for c, then the pointer moves on before the answer: dropped.
    const int answered = overlay().readsAnswered();
    preview().setSessionID("c");
    preview().setSessionID("a");
    ASSERT_TRUE(overlay().cardFrame()) << "a shell's card needs no read";
    EXPECT_EQ(overlay().card()->content().title, get("a").displayTitle());
    // Reads run and answer in request order: once a later one has
    // answered, c's answer has come and gone.
    bool later = false;
    get("b").conversationPreview(4, [&](auto) { later = true; });
    ASSERT_TRUE(spinUntil([&] { return later; }));
    EXPECT_EQ(overlay().readsAnswered(), answered);
    EXPECT_EQ(overlay().card()->content().title, get("a").displayTitle());
}

} // namespace
} // namespace zorvik::test
