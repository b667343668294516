// The updater in the menus and in Settings: the tray's Update section and
// its one-line state for every row of its table, "Check for Updates…" in
// the application menu, and the status line beside "Check Now".
#include "FakeUpdater.h"
#include "UiTestSupport.h"

#include "ui/TrayIcon.h"
#include "ui/ZorvikCommands.h"
#include "ui/update/UpdateCheckRows.h"
#include "ui/update/UpdateStatusText.h"

#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>

#include <gtest/gtest.h>

namespace zorvik::test {
namespace {

// Puts a fake updater into one state after another and compares the wording and the menu items
// that result. The status lines are read straight from UpdateStatusText, with the fake passed in.
// For the tray and the application menu, the fixture makes its fake current through
// Updater::setCurrent before TrayIcon or ZorvikCommands is built, while UpdateCheckRows takes the
// updater as an argument. Triggered items and clicks are judged by what they leave behind: strings
// in the fake's calls, in usage and in activations, or a counter.
struct Line {
    const char* name;
    // Receives a default FakeUpdater, so a row sets just the fields in which its state differs
    // from idle and never checked.
    std::function<void(FakeUpdater&)> set;
    // Empty means that the tray has no state line at all, which is not the same as an empty text.
    // Settings has a text in each row.
    std::optional<std::string> tray;
    std::string settings;
};

// Some rows differ in a single field to show what decides the text. "ready without a staged copy"
// has the phase of "staged otherwise" but no staged_: the tray line disappears while the Settings
// text stays the same. The download row uses 0.427 and expects 42%, so the share is cut down to a
// whole percent; 0.427 rounded would give 43%.
std::vector<Line> lines() {
    return {
        {"staged, handing over",
         [](FakeUpdater& u) {
             u.phase_ = UpdatePhase::ready(release("1.5.0"));
             // The staged version is held apart from the phase, so both have to be set for the
             // tray to name an installation.
             u.staged_ = "1.5.0";
             u.handingOver_ = true;
         },
         "Installing Zorvik 1.5.0…", "Installing Zorvik 1.5.0…"},
        {"staged, without quitting",
         [](FakeUpdater& u) {
             u.phase_ = UpdatePhase::ready(release("1.5.0"));
             u.staged_ = "1.5.0";
             u.withoutQuitting_ = true;
         },
         "Zorvik 1.5.0 installs in the background", "Zorvik 1.5.0 installs in the background."},
        {"staged, at quit",
         [](FakeUpdater& u) {
             u.phase_ = UpdatePhase::ready(release("1.5.0"));
             u.staged_ = "1.5.0";
             u.onQuit_ = true;
         },
         "Zorvik 1.5.0 installs when you quit", "Zorvik 1.5.0 installs when you quit."},
        {"staged otherwise",
         [](FakeUpdater& u) {
             u.phase_ = UpdatePhase::ready(release("1.5.0"));
             u.staged_ = "1.5.0";
         },
         "Zorvik 1.5.0 is downloaded and ready", "Zorvik 1.5.0 is ready, waiting for a restart."},
        {"available", [](FakeUpdater& u) { u.phase_ = UpdatePhase::available(release("1.5.0")); },
         "Zorvik 1.5.0 is available", "Zorvik 1.5.0 is available."},
        {"downloading", [](FakeUpdater& u) { u.phase_ = UpdatePhase::downloading(0.427); }, "Downloading… 42%",
         "Downloading… 42%"},
        {"held, paused", [](FakeUpdater& u) { u.phase_ = UpdatePhase::held(release("1.5.0"), HoldReason::paused); },
         "Zorvik 1.5.0 is on hold", "Zorvik 1.5.0 is on hold — its rollout is paused."},
        {"held, rolled back",
         [](FakeUpdater& u) { u.phase_ = UpdatePhase::held(release("1.5.0"), HoldReason::rolledBack); },
         "Zorvik 1.5.0 was rolled back", "Zorvik 1.5.0 was rolled back on this computer."},
        {"failed", [](FakeUpdater& u) { u.phase_ = UpdatePhase::failed("The feed is gone."); }, "Last check failed",
         "The feed is gone."},
        {"checking", [](FakeUpdater& u) { u.phase_ = UpdatePhase::checking(); }, "Checking…", "Checking…"},
        {"up to date, notice shown",
         [](FakeUpdater& u) {
             u.phase_ = UpdatePhase::upToDate();
             // This flag alone brings the tray line out. The next row has the same phase without
             // it and expects no tray line, with the Settings text unchanged.
             u.showUpToDate_ = true;
         },
         "Zorvik is up to date", "Zorvik is up to date."},
        {"up to date after the notice", [](FakeUpdater& u) { u.phase_ = UpdatePhase::upToDate(); }, std::nullopt,
         "Zorvik is up to date."},
        {"idle, never checked", [](FakeUpdater&) {}, std::nullopt, "Not checked yet."},
        {"idle, checked before",
         [](FakeUpdater& u) { u.lastCheck_ = u.now_; }, std::nullopt, "No update pending."},
        {"idle, disabled", [](FakeUpdater& u) { u.eligibility_ = UpdateEligibility::bareBuild(); }, std::nullopt,
         "Updates are off for this build."},
        {"ready without a staged copy", [](FakeUpdater& u) { u.phase_ = UpdatePhase::ready(release("1.5.0")); },
         std::nullopt, "Zorvik 1.5.0 is ready, waiting for a restart."},
    };
}

TEST(UpdateStatusLines, TrayAndSettingsForEveryState) {
    for (const Line& l : lines()) {
        SCOPED_TRACE(l.name);
        // A new fake for each row, since flags such as handingOver_ would otherwise carry over
        // into the rows after it.
        FakeUpdater u;
        l.set(u);
        // Compares optionals, so a row without a tray line fails on an empty string too.
        EXPECT_EQ(UpdateStatusText::trayLine(u), l.tray);
        EXPECT_EQ(UpdateStatusText::settings(u), l.settings);
    }
}

struct UpdateMenus : ::testing::Test, UiFixture {
    // Tests that loop over states replace this object. They must then call setCurrent again,
    // because the constructor made just the first one current.
    std::shared_ptr<FakeUpdater> updater = std::make_shared<FakeUpdater>();
    std::vector<std::string> activations;

    UpdateMenus() {
        Updater::setCurrent(updater);
        // Set in the constructor, so it is in place before a test body builds a tray icon or
        // commands from actions.
        actions.activate = [this] { activations.push_back("activate"); };
    }
    // Without this, the fake of a finished test would still be current when the next one starts.
    ~UpdateMenus() override { Updater::setCurrent(nullptr); }

    // The tray menu's titles from the "Update" section to the separator
    // after it ("-"), with "(off)" after a greyed item.
    std::unique_ptr<TrayIcon> extra;

    // Returns an empty list when the menu has no "Update" section. The tray icon is kept in a
    // member because a test may trigger an item of the menu after this call has returned; the next
    // call replaces it.
    std::vector<std::string> traySection(QMenu& menu) {
        extra = std::make_unique<TrayIcon>(store, parts.statusPolicy(), actions);
        extra->fillMenu(&menu);
        std::vector<std::string> out;
        bool in = false;
        for (QAction* a : menu.actions()) {
            // A section title in a QMenu is itself a separator that carries text. It is skipped
            // here so that the check further down doesn't take it for the end of the section.
            if (a->isSeparator() && a->text() == "Update") {
                in = true;
                continue;
            }
            if (!in)
                continue;
            // The next separator ends the section, titled or not. If there is none, the section
            // runs to the end of the menu.
            if (a->isSeparator())
                break;
            out.push_back(a->text().toStdString() + (a->isEnabled() ? "" : " (off)"));
        }
        return out;
    }
};

TEST_F(UpdateMenus, TheTraySectionForEachState) {
    struct Case {
        const char* name;
        std::function<void(FakeUpdater&)> set;
        // In menu order, with " (off)" on greyed items. An empty list stands for no section.
        std::vector<std::string> items;
    };
    // "Check for Updates" is expected to be greyed while checking and while downloading, and
    // enabled again once an update is available or staged. "Restart Now" and "Update Now" belong
    // to one staged state each, and neither is offered during the hand-over.
    const std::vector<Case> cases = {
        {"disabled: no section", [](FakeUpdater& u) { u.eligibility_ = UpdateEligibility::bareBuild(); }, {}},
        {"idle", [](FakeUpdater&) {}, {"Check for Updates"}},
        {"checking", [](FakeUpdater& u) { u.phase_ = UpdatePhase::checking(); },
         {"Checking… (off)", "Check for Updates (off)"}},
        {"downloading", [](FakeUpdater& u) { u.phase_ = UpdatePhase::downloading(0.5); },
         {"Downloading… 50% (off)", "Check for Updates (off)"}},
        {"available with notes", [](FakeUpdater& u) { u.phase_ = UpdatePhase::available(release("1.5.0")); },
         {"Zorvik 1.5.0 is available (off)", "What's New in 1.5.0…", "Check for Updates"}},
        {"staged, installs at quit",
         [](FakeUpdater& u) {
             // With false as its second argument the release brings no "What's New" item, which
             // keeps the expected list to the state line and the actions of a staged update.
             u.phase_ = UpdatePhase::ready(release("1.5.0", false));
             u.staged_ = "1.5.0";
             u.onQuit_ = true;
         },
         {"Zorvik 1.5.0 installs when you quit (off)", "Restart Now", "Check for Updates"}},
        {"staged, without quitting",
         [](FakeUpdater& u) {
             u.phase_ = UpdatePhase::ready(release("1.5.0", false));
             u.staged_ = "1.5.0";
             u.withoutQuitting_ = true;
         },
         {"Zorvik 1.5.0 installs in the background (off)", "Update Now", "Check for Updates"}},
        {"staged, handing over",
         [](FakeUpdater& u) {
             u.phase_ = UpdatePhase::ready(release("1.5.0", false));
             u.staged_ = "1.5.0";
             u.handingOver_ = true;
         },
         {"Installing Zorvik 1.5.0… (off)", "Check for Updates"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        updater = std::make_shared<FakeUpdater>();
        // Has to come before traySection, which builds the tray icon without being handed an
        // updater.
        Updater::setCurrent(updater);
        c.set(*updater);
        QMenu menu;
        EXPECT_EQ(traySection(menu), c.items);
    }
}

TEST_F(UpdateMenus, TrayCheckLeavesAClosedBannerClosedChecksAndActivates) {
    // Starts with the banner closed. The comparison of calls below allows a single entry, so a
    // further recorded call, made before or after the check, would fail the test.
    updater->dismissed_ = true;
    QMenu menu;
    traySection(menu);
    QAction* check = nullptr;
    // The tray's title has no ellipsis, unlike the one in the application menu.
    for (QAction* a : menu.actions())
        if (a->text() == "Check for Updates")
            check = a;
    ASSERT_TRUE(check);
    // Runs the connected handlers before it returns, so the results can be read at once without an
    // event loop.
    check->trigger();
    EXPECT_EQ(usage, std::vector<std::string>{"checkedForUpdates"});
    EXPECT_EQ(updater->calls, (std::vector<std::string>{"check(user)"}));
    EXPECT_EQ(activations, std::vector<std::string>{"activate"});
}

TEST_F(UpdateMenus, CheckForUpdatesInTheApplicationMenuIsGreyedOnlyForADisabledBuild) {
    for (bool disabled : {true, false}) {
        updater = std::make_shared<FakeUpdater>();
        if (disabled)
            updater->eligibility_ = UpdateEligibility::bareBuild();
        // The eligibility is set before the commands are built, so the item is tested in the state
        // it is created with.
        Updater::setCurrent(updater);
        QMenuBar bar;
        ZorvikCommands commands(store, *config, actions, bar);
        // Found by object name, at whatever depth of the menu bar it sits, so a changed title
        // shows up as a text mismatch and not as a missing item.
        QAction* item = bar.findChild<QAction*>("checkForUpdates");
        ASSERT_TRUE(item);
        EXPECT_EQ(item->text(), "Check for Updates…");
        EXPECT_EQ(item->isEnabled(), !disabled);
        // Triggering a disabled QAction does nothing, so the effects are checked in the enabled
        // pass.
        if (!disabled) {
            updater->dismissed_ = true;
            item->trigger();
            EXPECT_EQ(updater->calls, (std::vector<std::string>{"check(user)"}));
            EXPECT_EQ(usage.back(), "checkedForUpdates");
            EXPECT_TRUE(activations.empty()) << "the application is not brought forward";
        }
    }
}

TEST_F(UpdateMenus, SettingsRowsFollowTheUpdater) {
    int checked = 0;
    UpdateCheckRows rows(*updater, [&] { ++checked; });
    EXPECT_EQ(rows.status()->text(), "Not checked yet.");
    EXPECT_TRUE(rows.checkNow()->isEnabled());
    // isHidden reads the widget's own state. isVisible would also depend on its parents being
    // shown, and this test shows no window.
    EXPECT_TRUE(rows.whatsNew()->isHidden());
    // Goes through set instead of writing phase_, because the rows already exist and have to
    // follow the change.
    updater->set(UpdatePhase::available(release("1.5.0")));
    EXPECT_EQ(rows.status()->text(), "Zorvik 1.5.0 is available.");
    EXPECT_FALSE(rows.whatsNew()->isHidden());
    EXPECT_EQ(rows.whatsNew()->text(), "What's New in 1.5.0…");
    // Same phase and version, but without notes: the button hides again, so it depends on the
    // release and not on the phase.
    updater->set(UpdatePhase::available(release("1.5.0", false)));
    EXPECT_TRUE(rows.whatsNew()->isHidden());
    // One click has to do both: run the callback given to the constructor and ask the updater for
    // a check.
    rows.checkNow()->click();
    EXPECT_EQ(checked, 1);
    EXPECT_EQ(updater->calls, (std::vector<std::string>{"check(user)"}));

    FakeUpdater off;
    off.eligibility_ = UpdateEligibility::bareBuild();
    // The empty callback is enough here, as this button is never clicked.
    UpdateCheckRows greyed(off, {});
    EXPECT_FALSE(greyed.checkNow()->isEnabled());
    EXPECT_EQ(greyed.status()->text(), "Updates are off for this build.");
}

} // namespace
} // namespace zorvik::test
