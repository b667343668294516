// The update banner: every content of its phase and notice tables, what
// each button does, when it takes no space, and screenshots of each state
// in a dark and a light theme (build/screenshots/update-banner-*.png).
#include "FakeUpdater.h"
#include "UiTestSupport.h"

#include "platform/AppVersion.h"
#include "ui/update/UpdateBanner.h"

#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

#include <filesystem>

namespace zorvik::test {
namespace {

using namespace UpdateBannerContent;
using namespace std::chrono_literals;

// "label" for a plain button, "label*" for the prominent one.
std::vector<std::string> labels(const Content& c) {
    std::vector<std::string> out;
    for (const auto& a : c.actions)
        out.push_back(a.label + (a.prominent ? "*" : ""));
    return out;
}

// One state of the updater and the banner expected from it. Rows for silent states give just the
// first four values and leave the rest at their defaults.
struct Row {
    const char* name;
    std::function<void(FakeUpdater&)> set;
    // Running sessions handed to content(). The count shows in the ready rows that would restart:
    // 0 gives "Restart Now", 1 gives "Restart Now (1 session)" and 3 gives "Restart Now (3
    // sessions)".
    int running;
    // Empty icon: no content.
    std::string icon;
    Tint tint = Tint::muted;
    std::string title;
    std::string detail;
    std::vector<std::string> buttons;
    // Empty means the help texts are not compared, not that the buttons have none.
    std::vector<std::string> helps = {};
};

// The version the banner is told it runs as. The expected texts are built from it, so a version
// change needs no edit here.
const std::string A = appVersion();

// Built anew on each call. The order matters to the screenshots, which number the rows with
// content as they come, so a row inserted in the middle shifts the file names after it. Some rows
// differ from a neighbour in a single input and are best read as a pair, such as the paused
// release with and without notes, where "What's New" goes away.
std::vector<Row> rows() {
    using E = UpdateEligibility;
    return {
        {"idle", [](FakeUpdater&) {}, 0, ""},
        {"checking", [](FakeUpdater& u) { u.phase_ = UpdatePhase::checking(); }, 0, ""},
        {"up to date, notice shown",
         [](FakeUpdater& u) {
             u.phase_ = UpdatePhase::upToDate();
             // The phase alone shows nothing: with this flag left off, the "after the notice" row
             // expects no content.
             u.showUpToDate_ = true;
         },
         0, "checkmark.circle", Tint::muted, "Zorvik is up to date", "You are on " + A + ", the newest version.", {}},
        {"up to date after the notice", [](FakeUpdater& u) { u.phase_ = UpdatePhase::upToDate(); }, 0, ""},
        {"available, eligible, without quitting on",
         [](FakeUpdater& u) {
             u.phase_ = UpdatePhase::available(release("1.5.0"));
             // On, the text promises an install without closing sessions. The "no settings" row
             // leaves this unset and expects the same wording.
             u.setting_ = true;
         },
         0, "sparkles", Tint::amber, "Zorvik 1.5.0 is available",
         "Downloads in the background, then installs without closing your sessions.",
         {"Download & Install*", "What's New", "Later"},
         {"Download the update and install it without closing any session",
          "Read the release notes for 1.5.0 in your browser", "Hide this for 4 hours"}},
        {"available, eligible, without quitting off",
         [](FakeUpdater& u) {
             // The second argument, false, gives a release without notes, which takes the "What's
             // New" button away.
             u.phase_ = UpdatePhase::available(release("1.5.0", false));
             // Off, both the detail and the first help text change to installing when Zorvik
             // quits.
             u.setting_ = false;
         },
         0, "sparkles", Tint::amber, "Zorvik 1.5.0 is available",
         "Downloads in the background and installs the next time you quit Zorvik.",
         {"Download & Install*", "Later"},
         {"Download the update and install it when Zorvik quits", "Hide this for 4 hours"}},
        {"available, eligible, no settings",
         [](FakeUpdater& u) { u.phase_ = UpdatePhase::available(release("1.5.0", false)); }, 0, "sparkles",
         Tint::amber, "Zorvik 1.5.0 is available",
         "Downloads in the background, then installs without closing your sessions.",
         {"Download & Install*", "Later"}},
        {"available, notify only",
         [](FakeUpdater& u) {
             u.phase_ = UpdatePhase::available(release("1.5.0"));
             // The reason given here becomes the detail text word for word, and the first button
             // opens the download in the browser in place of installing.
             u.eligibility_ = E{E::Kind::notifyOnly, "Zorvik cannot write to /opt, so it cannot replace itself there."};
         },
         0, "sparkles", Tint::amber, "Zorvik 1.5.0 is available",
         "Zorvik cannot write to /opt, so it cannot replace itself there.", {"Download…*", "What's New", "Later"},
         {"Open the download in your browser", "Read the release notes for 1.5.0 in your browser",
          "Hide this for 4 hours"}},
        {"downloading", [](FakeUpdater& u) { u.phase_ = UpdatePhase::downloading(0.42); }, 0, "arrow.down.circle",
         Tint::muted, "Downloading update", "Zorvik is fetching the new version in the background.", {}},
        {"ready, handing over",
         [](FakeUpdater& u) {
             u.phase_ = UpdatePhase::ready(release("1.5.0"));
             // While sessions move over there is nothing to press: the row expects no buttons even
             // though the release has notes.
             u.handingOver_ = true;
         },
         2, "arrow.triangle.2.circlepath", Tint::amber, "Installing Zorvik 1.5.0",
         "Your sessions are moving to the new version and keep running.", {}},
        {"ready, without quitting",
         [](FakeUpdater& u) {
             u.phase_ = UpdatePhase::ready(release("1.5.0"));
             // Offers "Update Now" without a session count, although 2 are running, because none
             // of them is closed.
             u.withoutQuitting_ = true;
         },
         2, "checkmark.circle", Tint::amber, "Zorvik 1.5.0 is ready",
         "Installs in the background — your sessions keep running. Zorvik takes them back if the new version has a "
         "problem.",
         {"Update Now*", "What's New", "Later"},
         {"Move every session to 1.5.0 now, without closing any", "Read the release notes for 1.5.0 in your browser",
          "Hide this, and leave your sessions where they are for 4 hours"}},
        {"ready, installs at quit, 1 session",
         [](FakeUpdater& u) {
             u.phase_ = UpdatePhase::ready(release("1.5.0"));
             // With installing at quit on, "Later" hides the banner and no more, so its help adds
             // that the update still installs. The next row leaves the flag off, and there the
             // detail says the update waits for a restart.
             u.onQuit_ = true;
         },
         1, "checkmark.circle", Tint::amber, "Zorvik 1.5.0 is ready",
         "Downloaded and verified. It installs the next time you quit Zorvik — nothing is interrupted.",
         {"Restart Now (1 session)*", "What's New", "Later"},
         {"Quit Zorvik, install the update, and reopen. This closes 1 running session.",
          "Read the release notes for 1.5.0 in your browser",
          "Hide this for 4 hours. It still installs when you quit Zorvik."}},
        {"ready, automatic installs off, 3 sessions",
         [](FakeUpdater& u) { u.phase_ = UpdatePhase::ready(release("1.5.0", false)); }, 3, "checkmark.circle",
         Tint::amber, "Zorvik 1.5.0 is ready",
         "Downloaded and verified. Automatic installs are off, so it waits here until you restart.",
         {"Restart Now (3 sessions)*", "Later"},
         {"Quit Zorvik, install the update, and reopen. This closes 3 running sessions.", "Hide this for 4 hours"}},
        {"ready, no session running",
         [](FakeUpdater& u) { u.phase_ = UpdatePhase::ready(release("1.5.0", false)); }, 0, "checkmark.circle",
         Tint::amber, "Zorvik 1.5.0 is ready",
         "Downloaded and verified. Automatic installs are off, so it waits here until you restart.",
         {"Restart Now*", "Later"}, {"Quit Zorvik, install the update, and reopen", "Hide this for 4 hours"}},
        {"held, paused",
         [](FakeUpdater& u) { u.phase_ = UpdatePhase::held(release("1.5.0"), HoldReason::paused); }, 0,
         "pause.circle", Tint::muted, "Zorvik 1.5.0 is on hold",
         "Its rollout has been paused while a problem is looked into. Zorvik offers it, or the fix, once that is done.",
         {"What's New"}},
        {"held, paused, no notes",
         [](FakeUpdater& u) { u.phase_ = UpdatePhase::held(release("1.5.0", false), HoldReason::paused); }, 0,
         "pause.circle", Tint::muted, "Zorvik 1.5.0 is on hold",
         "Its rollout has been paused while a problem is looked into. Zorvik offers it, or the fix, once that is done.",
         {}},
        {"held, rolled back",
         [](FakeUpdater& u) { u.phase_ = UpdatePhase::held(release("1.5.0"), HoldReason::rolledBack); }, 0,
         "arrow.uturn.backward.circle", Tint::amber, "Zorvik 1.5.0 was rolled back",
         "It did not work on this computer, so Zorvik went back to " + A + " and will not install it on its own.",
         {"Report…", "Allow Again"},
         {"Tell the Zorvik developers about 1.5.0 in your browser", "Let Zorvik offer 1.5.0 again"}},
        {"held, rolled back, no report address",
         [](FakeUpdater& u) { u.phase_ = UpdatePhase::held(release("1.5.0", true, false), HoldReason::rolledBack); },
         0, "arrow.uturn.backward.circle", Tint::amber, "Zorvik 1.5.0 was rolled back",
         "It did not work on this computer, so Zorvik went back to " + A + " and will not install it on its own.",
         {"Allow Again"}},
        {"failed",
         [](FakeUpdater& u) { u.phase_ = UpdatePhase::failed("The update feed answered with HTTP status 503."); }, 0,
         "exclamationmark.triangle", Tint::red, "Update failed", "The update feed answered with HTTP status 503.",
         {"Try Again*"}, {"Check again now"}},
        {"notice: updated, no sessions",
         [](FakeUpdater& u) { u.notice_ = HandoffNotice::updated("1.5.0", 0); }, 0, "checkmark.circle", Tint::amber,
         "Updated to Zorvik 1.5.0", "Installed without restarting.", {"OK"}, {"Hide this"}},
        {"notice: updated, 2 sessions",
         [](FakeUpdater& u) { u.notice_ = HandoffNotice::updated("1.5.0", 2); }, 0, "checkmark.circle", Tint::amber,
         "Updated to Zorvik 1.5.0", "2 sessions carried over without a restart.", {"OK"}},
        {"notice: updated, 1 session",
         [](FakeUpdater& u) { u.notice_ = HandoffNotice::updated("1.5.0", 1); }, 0, "checkmark.circle", Tint::amber,
         "Updated to Zorvik 1.5.0", "1 session carried over without a restart.", {"OK"}},
        {"notice: updated, a screen not whole",
         [](FakeUpdater& u) { u.notice_ = HandoffNotice::updated("1.5.0", 2, "1.4.0", 1); }, 0, "checkmark.circle",
         Tint::amber, "Updated to Zorvik 1.5.0",
         "2 sessions carried over without a restart. The screen of 1 session could not be carried over whole "
         "(marked in the session).",
         {"OK"}},
        {"notice: updated, screens not whole",
         [](FakeUpdater& u) { u.notice_ = HandoffNotice::updated("1.5.0", 3, "1.4.0", 2); }, 0, "checkmark.circle",
         Tint::amber, "Updated to Zorvik 1.5.0",
         "3 sessions carried over without a restart. The screens of 2 sessions could not be carried over whole "
         "(marked in each session).",
         {"OK"}},
        {"notice: rolled back, with a link",
         [](FakeUpdater& u) {
             // A rollback notice with a link gets "Report…" before "OK"; the next row passes an
             // empty one and expects "OK" alone.
             u.notice_ = HandoffNotice::rolledBack("1.5.0", RollbackReason::mainThreadHung,
                                                   QUrl("https://example.invalid/issues/new?title=x"));
         },
         0, "arrow.uturn.backward.circle", Tint::amber, "Stayed on Zorvik " + A,
         "Zorvik 1.5.0 stopped responding while taking over your sessions, so Zorvik took them back. Nothing was "
         "lost, and 1.5.0 will not install on its own.",
         {"Report…", "OK"}, {"Open a prefilled issue about 1.5.0 in your browser", "Hide this"}},
        {"notice: rolled back, no link",
         [](FakeUpdater& u) { u.notice_ = HandoffNotice::rolledBack("1.5.0", RollbackReason::neverConfirmed, {}); }, 0,
         "arrow.uturn.backward.circle", Tint::amber, "Stayed on Zorvik " + A,
         "Zorvik 1.5.0 never finished taking over your sessions, so Zorvik took them back. "
         "Nothing was lost, and 1.5.0 will not install on its own.",
         {"OK"}},
        {"notice: rolled back, output of two sessions lost",
         [](FakeUpdater& u) { u.notice_ = HandoffNotice::rolledBack("1.5.0", RollbackReason::crashed, {}, 2); }, 0,
         "arrow.uturn.backward.circle", Tint::amber, "Stayed on Zorvik " + A,
         "Zorvik 1.5.0 crashed while taking over your sessions, so Zorvik took them back. 2 sessions may "
         "have lost some output (marked in the session), and 1.5.0 will not install on its own.",
         {"OK"}},
        {"notice: rolled back, output of one session lost",
         [](FakeUpdater& u) { u.notice_ = HandoffNotice::rolledBack("1.5.0", RollbackReason::neverConfirmed, {}, 1); },
         0, "arrow.uturn.backward.circle", Tint::amber, "Stayed on Zorvik " + A,
         "Zorvik 1.5.0 never finished taking over your sessions, so Zorvik took them back. 1 "
         "session may have lost some output (marked in the session), and 1.5.0 will not install on its own.",
         {"OK"}},
        {"notice: could not start",
         [](FakeUpdater& u) {
             // The reason comes first and the banner adds the sentence about the next quit after
             // it, so the reason has to be a full sentence.
             u.notice_ = HandoffNotice::couldNotStart("1.5.0", "The rollout feed could not be reached.");
         },
         0, "exclamationmark.triangle", Tint::muted, "Zorvik 1.5.0 could not install yet",
         "The rollout feed could not be reached. It will install the next time you quit Zorvik instead.", {"OK"}},
    };
}

TEST(UpdateBannerContent, EveryPhaseAndNotice) {
    for (const Row& row : rows()) {
        SCOPED_TRACE(row.name);
        FakeUpdater u;
        row.set(u);
        const auto c = content(u, row.running, A);
        if (row.icon.empty()) {
            EXPECT_FALSE(c.has_value());
            continue;
        }
        // Stops the whole test if the content is missing, since the lines below dereference it.
        ASSERT_TRUE(c.has_value());
        EXPECT_EQ(c->icon, row.icon);
        EXPECT_EQ(c->tint, row.tint);
        EXPECT_EQ(c->title, row.title);
        EXPECT_EQ(c->detail, row.detail);
        // The star makes prominence part of the comparison along with the order: {"Restart Now*",
        // "Later"} fails if the buttons swap places or the wrong one is prominent.
        EXPECT_EQ(labels(*c), row.buttons);
        if (!row.helps.empty()) {
            std::vector<std::string> helps;
            for (const auto& a : c->actions)
                helps.push_back(a.help);
            EXPECT_EQ(helps, row.helps);
        }
        // Progress is expected on in the downloading row alone; notice rows leave the phase at its
        // starting value and expect it off.
        EXPECT_EQ(c->progress, u.phase_.kind == UpdatePhase::Kind::downloading);
    }
}

// A live update to an older version says the sessions moved there; to the
// same or a newer one, that Zorvik was updated. Versions compare as the
// updater compares them; a version the old one did not give is no move back.
TEST(UpdateBannerContent, AMoveToAnOlderVersionIsNoUpdate) {
    struct Case {
        std::string to, from, title;
    };
    // Parts compare as numbers, not as text: 9 is below 10, so going from 1.10.0 to 1.9.0 is a
    // move back, and beta.2 is older than beta.10. A pre-release is older than its release. An old
    // version that is empty or cannot be read counts as an update.
    const Case cases[] = {
        {"1.4.0", "1.5.0", "Moved to Zorvik 1.4.0"},
        {"1.5.0", "1.5.0", "Updated to Zorvik 1.5.0"},
        {"1.5.0", "1.4.0", "Updated to Zorvik 1.5.0"},
        {"1.9.0", "1.10.0", "Moved to Zorvik 1.9.0"},
        {"1.10.0", "1.9.0", "Updated to Zorvik 1.10.0"},
        {"1.5.0-beta.1", "1.5.0", "Moved to Zorvik 1.5.0-beta.1"},
        {"1.5.0", "1.5.0-beta.1", "Updated to Zorvik 1.5.0"},
        {"1.5.0-beta.2", "1.5.0-beta.10", "Moved to Zorvik 1.5.0-beta.2"},
        {"1.4.0", "", "Updated to Zorvik 1.4.0"},
        {"1.4.0", "not a version", "Updated to Zorvik 1.4.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from + " to " + c.to);
        FakeUpdater u;
        // The old version is the third argument; the 2 is the number of sessions carried over,
        // which sets the detail text.
        u.notice_ = HandoffNotice::updated(c.to, 2, c.from);
        // The target also serves as the running version, since after a live update the new version
        // is the one showing the notice.
        const auto shown = content(u, 2, c.to);
        ASSERT_TRUE(shown.has_value());
        EXPECT_EQ(shown->title, c.title);
        EXPECT_EQ(shown->detail, "2 sessions carried over without a restart.");
    }
}

// Each reason a trial was rolled back for reads as one plain sentence that
// says what went wrong once.
TEST(UpdateBannerContent, EachRollbackReasonReadsOnce) {
    const std::pair<RollbackReason, std::string> sentences[] = {
        {RollbackReason::neverConfirmed, "Zorvik 1.5.0 never finished taking over your sessions, so Zorvik took them back."},
        {RollbackReason::crashed, "Zorvik 1.5.0 crashed while taking over your sessions, so Zorvik took them back."},
        {RollbackReason::mainThreadHung,
         "Zorvik 1.5.0 stopped responding while taking over your sessions, so Zorvik took them back."},
        {RollbackReason::terminalStalled,
         "Zorvik 1.5.0 stopped reading a terminal while taking over your sessions, so Zorvik took them back."},
        {RollbackReason::handoffFailed, "Zorvik 1.5.0 could not take over your sessions, so Zorvik took them back."},
    };
    // Stops here when the enum gains a reason that has no sentence in the list.
    ASSERT_EQ(std::size(sentences), allCases<RollbackReason>().size());
    for (const auto& [reason, first] : sentences) {
        SCOPED_TRACE(std::string(rawValue(reason)));
        FakeUpdater u;
        // No link and no count of sessions with lost output, so the detail ends with "Nothing was
        // lost"; a count of 1 or 2, as in the table, replaces that part.
        u.notice_ = HandoffNotice::rolledBack("1.5.0", reason, {});
        const auto c = content(u, 0, A);
        ASSERT_TRUE(c.has_value());
        EXPECT_EQ(c->detail, first + " Nothing was lost, and 1.5.0 will not install on its own.");
    }
}

TEST(UpdateBannerContent, LaterHidesThePhaseButNotANoticeAndCloseHidesBoth) {
    FakeUpdater u;
    u.phase_ = UpdatePhase::available(release("1.5.0"));
    run(Effect::later, u);
    // 14400 s is the 4 hours the button's help promises, counted from the updater's own clock,
    // now_, which the test moves by hand.
    EXPECT_EQ(u.later_, u.now_ + 14400s);
    EXPECT_FALSE(content(u, 0, A));
    // The postponement is still running here, so the notice showing proves that it holds back the
    // phase alone.
    u.notice_ = HandoffNotice::updated("1.5.0", 2);
    ASSERT_TRUE(content(u, 0, A));
    EXPECT_EQ(content(u, 0, A)->title, "Updated to Zorvik 1.5.0");
    u.now_ += 14400s; // "Later" has run out: the notice still comes first
    EXPECT_EQ(content(u, 0, A)->title, "Updated to Zorvik 1.5.0");
    // Dismissal covers both at once: the notice and the available release are still set, yet
    // nothing shows.
    u.dismissed_ = true;
    EXPECT_FALSE(content(u, 0, A));
}

TEST(UpdateBannerContent, EachButtonCallsTheUpdater) {
    FakeUpdater u;
    // A reference, so addresses opened later appear in it without reading the updater again.
    const std::vector<QUrl>& opened = u.browsed;
    u.phase_ = UpdatePhase::available(release("1.5.0"));
    // The effects run directly, whether or not the banner would offer them in this phase. Eight go
    // in: six reach the calls list, and two, whatsNew and report, open an address.
    for (Effect e : {Effect::downloadAndInstall, Effect::openDownload, Effect::tryAgain, Effect::updateNow,
                     Effect::restart, Effect::allowAgain, Effect::whatsNew, Effect::report})
        run(e, u);
    EXPECT_EQ(u.calls, (std::vector<std::string>{"install 1.5.0", "openDownload 1.5.0", "check(user)", "updateNow",
                                                 "restart", "allowAgain 1.5.0"}));
    EXPECT_EQ(opened, (std::vector<QUrl>{QUrl("https://example.invalid/notes"),
                                         QUrl("https://example.invalid/issues/new")}));
    // With a notice set, report uses the notice's link rather than the release's. Had it fallen
    // back to the release's https address, the count of opened addresses would rise to 3.
    u.notice_ = HandoffNotice::rolledBack("1.5.0", RollbackReason::crashed, QUrl("javascript:alert(1)"));
    run(Effect::report, u);
    EXPECT_EQ(opened.size(), 2u) << "only http and https addresses are opened";
    run(Effect::ok, u);
    EXPECT_FALSE(u.notice_);
}

// The updater is declared before the banner, which refers to it, so the banner is destroyed first;
// the store and the config belong to the base and outlive both.
struct BannerWidget : ::testing::Test, UiFixture {
    FakeUpdater updater;
    std::unique_ptr<UpdateBanner> banner;

    // A test may set the updater's state before this call or after it: the banner reads the state
    // when built and again on the changed signal.
    void build() {
        banner = std::make_unique<UpdateBanner>(store, *config, updater);
        banner->setFixedWidth(260);
        banner->show();
        banner->adjustSize();
    }
    std::vector<QPushButton*> buttons() const {
        // Finds the action buttons by object name; the close button is reached through
        // closeButton() instead. Callers rely on the order being that of the actions, as with
        // index 0 for the prominent one.
        const auto list = banner->findChildren<QPushButton*>("updateBannerAction", Qt::FindChildrenRecursively);
        return {list.begin(), list.end()};
    }
};

TEST_F(BannerWidget, TakesNoSpaceWhileThereIsNothingToSay) {
    build();
    for (auto phase : {UpdatePhase::idle(), UpdatePhase::checking(), UpdatePhase::upToDate()}) {
        updater.set(phase);
        EXPECT_FALSE(banner->isVisible());
        EXPECT_EQ(banner->sizeHint().height() * int(banner->isVisible()), 0);
    }
    // The flag goes in before set(), because assigning a field tells the banner nothing; it looks
    // again when the updater signals a change.
    updater.showUpToDate_ = true;
    updater.set(UpdatePhase::upToDate());
    EXPECT_TRUE(banner->isVisible());
    updater.showUpToDate_ = false; // the 5 s are over
    // The phase is unchanged and only the flag went off, so the signal is sent by hand to make the
    // banner look again.
    emit updater.changed();
    EXPECT_FALSE(banner->isVisible());
}

TEST_F(BannerWidget, TheCloseButtonDismissesAndTheButtonsRunTheirEffects) {
    // One session in the store makes the count in the restart label 1.
    add("a");
    updater.onQuit_ = true;
    updater.set(UpdatePhase::ready(release("1.5.0")));
    build();
    ASSERT_TRUE(banner->isVisible());
    auto found = buttons();
    // Restart Now, What's New and Later. Another count stops the test before the list is indexed.
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0]->text(), "Restart Now (1 session)");
    for (QPushButton* b : found) {
        EXPECT_GE(b->width(), b->sizeHint().width()) << "no label is cut";
        // In the sidebar, as its rows: a click leaves the keyboard with the
        // terminal; Tab still reaches the button.
        EXPECT_EQ(b->focusPolicy(), Qt::TabFocus) << b->text().toStdString();
    }
    EXPECT_TRUE(found[0]->property("prominent").toBool());
    EXPECT_EQ(found[0]->toolTip(), "Quit Zorvik, install the update, and reopen. This closes 1 running session.");
    found[0]->click();
    // The effect may run after click() has returned, so the loop turns until the updater has
    // recorded a call.
    ASSERT_TRUE(spinUntil([&] { return !updater.calls.empty(); }));
    EXPECT_EQ(updater.calls.back(), "restart");
    add("b"); // the count follows the store
    // The buttons are looked up again, since a change of the count may replace the widgets that
    // found points to.
    EXPECT_EQ(buttons()[0]->text(), "Restart Now (2 sessions)");
    EXPECT_EQ(banner->closeButton()->toolTip(), "Hide this until Zorvik next starts");
    banner->closeButton()->click();
    // Read straight after the click: dismissing is expected to take effect without a turn of the
    // event loop.
    EXPECT_EQ(updater.calls.back(), "dismiss");
    EXPECT_FALSE(banner->isVisible());
}

// Each state with content, in Zorvik Dark and Solarized Light: the strip
// is drawn on the theme's raised background with its title in the theme's
// foreground.
TEST_F(BannerWidget, Screenshots) {
    const std::filesystem::path dir = std::filesystem::path(ZORVIK_BINARY_DIR) / "screenshots";
    std::filesystem::create_directories(dir);
    add("a");
    for (const char* themeID : {"zorvik-dark", "solarized-light"}) {
        // Restarts for each theme, so one row has the same number in both sets of pictures.
        int n = 0;
        config->setThemeID(themeID);
        const Theme& theme = config->theme();
        for (const Row& row : rows()) {
            // Skipped before n is raised, so silent rows use up no number: the third row of the
            // table is the first with content and gets 01.
            if (row.icon.empty())
                continue;
            SCOPED_TRACE(row.name);
            FakeUpdater u;
            row.set(u);
            // The session count comes from the store here, not from row.running, so the pictures
            // of the restart rows name 1 session whatever the row says.
            UpdateBanner b(store, *config, u);
            b.setFixedWidth(260);
            b.show();
            b.adjustSize();
            ASSERT_TRUE(b.isVisible());
            const QImage image = b.grab().toImage();
            char number[8];
            // Two digits keep the files in table order when sorted by name.
            std::snprintf(number, sizeof number, "%02d", ++n);
            std::string name = std::string("update-banner-") + themeID + "-" + number + ".png";
            EXPECT_TRUE(image.save(QString::fromStdString((dir / name).string())));
            const QColor bg = Theme::color(theme.background);
            // The expected colour is worked out from the theme's background: 4% towards black on a
            // light theme, 3% towards white on a dark one.
            const QColor raised =
                theme.isLight() ? Theme::blended(bg, Qt::black, 0.04) : Theme::blended(bg, Qt::white, 0.03);
            // Two pixels in from the bottom right corner, where the strip's background is expected
            // and no text.
            const QColor corner = image.pixelColor(image.width() - 2, image.height() - 2);
            // The differences of the three channels are added up, so the limit of 6 allows, for
            // instance, 2 on each.
            EXPECT_LE(std::abs(corner.red() - raised.red()) + std::abs(corner.green() - raised.green()) +
                          std::abs(corner.blue() - raised.blue()),
                      6);
        }
    }
}

} // namespace
} // namespace zorvik::test
