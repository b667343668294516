/*
 * Drives the quick terminal and the profiles sheet through a store put together by the shared
 * fixture, with fake terminals standing in for shells. Tests call build() first, since parts and
 * store are used only after it, then act through parts and read the outcome from the store, the
 * window state, the fakes or the recorded events. Some work is put off to a later turn: a shell's
 * exit, a settings change, showing the sheet. drainMainQueue() runs that work, so the expectations
 * before and after it pin down the timing as well as the result.
 */
#include "StoreLifecycleSupport.h"
#include "models/Profiles.h"
#include "models/ProfilesSheet.h"
#include "models/StoreTerminals.h"

#include <gtest/gtest.h>

namespace zorvik::test {
namespace {

// The fixture is the first base, so its members are constructed before the GoogleTest part and
// destroyed after it.
struct QuickTerminalTest : LifecycleFixture, ::testing::Test {};

TEST_F(QuickTerminalTest, ToggleShowsHidesAndKeepsTheSameShell) {
    build();
    parts->quickTerminals().toggle(); // no session: nothing
    EXPECT_TRUE(parts->quickTerminals().all().empty());

    Session* owner = parts->lifecycle().spawn();
    std::filesystem::create_directories(home.path() / "first");
    // The quick shell starts in the directory its owner last reported, so the report has to come
    // before the toggle.
    owner->updateReportedCwd((home.path() / "first").string());
    parts->quickTerminals().toggle();
    Session* quick = parts->quickTerminals().current();
    ASSERT_NE(quick, nullptr);
    EXPECT_TRUE(quick->isScratch());
    // Zero means that no number was taken from the session counter; promotion hands out the real
    // one.
    EXPECT_EQ(quick->number(), 0);
    EXPECT_EQ(quick->cwd(), (home.path() / "first").string());
    EXPECT_EQ(fake(*quick).options.scrollbackLines, 400);
    EXPECT_TRUE(parts->quickTerminals().isOpen());
    EXPECT_TRUE(store->window().quickTerminalFocused());
    EXPECT_EQ(parts->terminals().focusedTerminalSession(), quick);

    // Hiding changes only the panel and the focus. The shell behind it keeps running, which lets
    // the next toggle bring back the same session instead of starting another.
    parts->quickTerminals().toggle();
    EXPECT_FALSE(parts->quickTerminals().isOpen());
    EXPECT_FALSE(store->window().quickTerminalFocused());
    EXPECT_EQ(parts->quickTerminals().current(), quick) << "hidden, still running";
    EXPECT_EQ(fake(*quick).terminations, 0);

    parts->quickTerminals().toggle();
    EXPECT_EQ(parts->quickTerminals().current(), quick);
    // Four toggles leave two events, one for each showing: neither the hide nor the toggle without
    // a session is recorded.
    EXPECT_EQ(eventTags("feature_used"), (std::vector<std::string>{"quickTerminal", "quickTerminal"}));
    EXPECT_TRUE(store->sessions().size() == 1) << "not a session of its own";
}

TEST_F(QuickTerminalTest, ItsShellExitClosesThePanel) {
    build();
    parts->lifecycle().spawn();
    parts->quickTerminals().toggle();
    Session* quick = parts->quickTerminals().current();
    // The exit is only queued here, so current() still answers. After the drain the quick pointer
    // may dangle, which is why the test asks current() again instead of using it.
    reports(*quick).childExited();
    EXPECT_NE(parts->quickTerminals().current(), nullptr) << "handled on a later turn";
    drainMainQueue();
    EXPECT_EQ(parts->quickTerminals().current(), nullptr);
    EXPECT_FALSE(parts->quickTerminals().isOpen());
    EXPECT_FALSE(store->window().quickTerminalFocused());
    parts->quickTerminals().toggle();
    EXPECT_NE(parts->quickTerminals().current(), nullptr) << "a fresh shell";
}

TEST_F(QuickTerminalTest, PromotionMakesASessionWithTheNextNumber) {
    build();
    const std::string g = store->groups().create("G", std::nullopt);
    Session* a = parts->lifecycle().spawn(std::nullopt, g);
    parts->lifecycle().spawn();
    // Focus returns to the grouped session so that the quick terminal belongs to it; the promoted
    // session can then show that it does not inherit its owner's group.
    store->focus(a->id());
    parts->quickTerminals().toggle();
    Session* quick = parts->quickTerminals().current();
    const std::string quickID = quick->id();
    parts->quickTerminals().promote();

    Session* promoted = store->session(quickID);
    ASSERT_NE(promoted, nullptr);
    EXPECT_FALSE(promoted->isScratch());
    // The two spawned sessions hold 1 and 2, so promotion turns 0 into 3 and the counter moves
    // along with it.
    EXPECT_EQ(promoted->number(), 3);
    EXPECT_EQ(store->sessionCounter(), 3);
    EXPECT_FALSE(promoted->groupID().has_value());
    EXPECT_EQ(store->order().back(), quickID);
    EXPECT_EQ(store->focusedSessionID(), quickID);
    EXPECT_TRUE(parts->quickTerminals().all().empty());
    EXPECT_FALSE(store->window().quickTerminalFocused());
    EXPECT_EQ(store->window().toast(), "Now a session \u2014 start the agent in a new session for status");

    // Its shell's exit now closes it like any session.
    reports(*promoted).childExited();
    drainMainQueue();
    EXPECT_EQ(store->session(quickID), nullptr);
}

TEST_F(QuickTerminalTest, ClosingTheOwnerEndsItsQuickTerminal) {
    build();
    Session* owner = parts->lifecycle().spawn();
    parts->quickTerminals().toggle();
    // The double goes with the quick terminal: count as it is told.
    int terminations = 0;
    fake(*parts->quickTerminals().current()).onTerminate = [&] { ++terminations; };
    parts->lifecycle().close(owner->id(), false, true);
    EXPECT_TRUE(parts->quickTerminals().all().empty());
    EXPECT_TRUE(store->window().quickTerminalOpenFor().empty());
    EXPECT_EQ(terminations, 1);
}

TEST_F(QuickTerminalTest, SettingsReachEveryOpenTerminalOnTheNextTurn) {
    build();
    Session* a = parts->lifecycle().spawn();
    Session* b = parts->lifecycle().spawn();
    parts->quickTerminals().toggle();
    Session* quick = parts->quickTerminals().current();
    // The order matters below: index 0 is an ordinary session and index 2 is the quick terminal.
    std::vector<FakeSessionTerminal*> views = {&fake(*a), &fake(*b), &fake(*quick)};
    std::vector<int> before;
    for (auto* v : views)
        before.push_back(v->settingsApplied);

    // Four setters give four applications per view after the drain: changes made in the same turn
    // are put off but not merged.
    config->setFontSize(17);
    config->setCursorStyle(vt::CursorShape::SteadyBar);
    config->setScrollbackLines(5000);
    config->setThemeID("solarized-light");
    for (std::size_t i = 0; i < views.size(); ++i)
        EXPECT_EQ(views[i]->settingsApplied, before[i]) << "not inside the change";
    drainMainQueue();
    for (std::size_t i = 0; i < views.size(); ++i) {
        EXPECT_EQ(views[i]->settingsApplied, before[i] + 4) << "once per change";
        EXPECT_EQ(views[i]->settings.fontSize, 17);
        EXPECT_EQ(views[i]->settings.theme.id, config->theme().id);
        // A terminal receives the configured shape combined with the separate blink setting, so
        // the expected value is built the same way.
        EXPECT_EQ(views[i]->settings.cursorStyle, vt::withBlink(vt::CursorShape::SteadyBar, config->cursorBlink()));
    }
    EXPECT_EQ(views[0]->settings.scrollbackLines, 5000);
    EXPECT_EQ(views[2]->settings.scrollbackLines, 400) << "a quick terminal keeps its short history";
}

struct ProfilesTest : LifecycleFixture, ::testing::Test {};

TEST_F(ProfilesTest, DeletingMovesTheSelection) {
    build();
    Profiles profiles(*config);
    const Uuid a = profiles.create(std::string("a"), "/", std::nullopt);
    const Uuid b = profiles.create(std::string("b"), "/", std::nullopt);
    const Uuid c = profiles.create(std::string("c"), "/", std::nullopt);
    // With a, b and c in that order, deleting the selected b selects c, which follows it. Deleting
    // c, now the last, falls back to a, and deleting a leaves no selection.
    store->window().setProfilesSelection(b);
    parts->profilesSheet().deleteProfile(b);
    EXPECT_EQ(store->window().profilesSelection(), c);
    parts->profilesSheet().deleteProfile(c);
    EXPECT_EQ(store->window().profilesSelection(), a);
    // An unknown id changes nothing: a is still the one profile left.
    parts->profilesSheet().deleteProfile(Uuid::random());
    EXPECT_EQ(config->profiles().size(), 1u);
    parts->profilesSheet().deleteProfile(a);
    EXPECT_FALSE(store->window().profilesSelection().has_value());
}

TEST_F(ProfilesTest, OpeningTheSheet) {
    build();
    // Passing true creates a profile and selects it at once; only showing the overlay waits for
    // the next turn.
    parts->profilesSheet().open(true); // no focused session: the default directory
    ASSERT_EQ(config->profiles().size(), 1u);
    EXPECT_EQ(config->profiles()[0].name, Profile::folderName(config->defaultDirectory()));
    EXPECT_EQ(store->window().profilesSelection(), config->profiles()[0].id);
    EXPECT_EQ(eventTags("feature_used"), std::vector<std::string>{"profileCreated"});
    EXPECT_FALSE(store->window().isOpen(Overlay::profiles)) << "opens on the next turn";
    drainMainQueue();
    EXPECT_TRUE(store->window().isOpen(Overlay::profiles));

    // The selection now names no profile in the list. Opening the sheet repairs that by selecting
    // the first one, and with false no profile is added.
    store->window().setProfilesSelection(Uuid::random()); // deleted elsewhere
    parts->profilesSheet().open(false);
    EXPECT_EQ(store->window().profilesSelection(), config->profiles()[0].id);
}

} // namespace
} // namespace zorvik::test
