/*
 * Drives the settings window through its own widgets and checks what reaches the config, the
 * settings file, the recorded events and the rows on view. A test usually prepares config, store
 * or services first, calls open(), acts on a control found by section and row name, and then reads
 * the result back from the other side. Changes are also made directly on the config, to check that
 * an open window follows them. Some writes land later, so tests that compare the config or the
 * file after such changes drain the main queue or wait for a save first.
 */
#include "SettingsSaves.h"
#include "SettingsTestSupport.h"
#include "../KeyInput.h"

#include "catalog/RowLayout.h"
#include "telemetry/TelemetryEvent.h"
#include "ui/settings/SettingsControls.h"

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <QSlider>
#include <QToolButton>

#include <nlohmann/json.hpp>

#include <fstream>
#include <algorithm>
#include <functional>
#include <sstream>

#include <gtest/gtest.h>
#include "TestFiles.h"

namespace zorvik {
namespace {

using Shown = std::set<std::string>;

using zorvik::test::readFile;

// Adds nothing to the fixture but a suite name. The helpers open(), shown(), section(), row() and
// in<>(), and the state such as config, services, events and played, come from the base.
struct SettingsWindowTest : test::SettingsFixture {};

TEST_F(SettingsWindowTest, EmptyQueryShowsEverySectionAndControlInOrder) {
    SettingsWindow& w = open();
    // The opening size is pinned exactly, so a change to the default size has to be made here too.
    EXPECT_EQ(w.size(), QSize(540, 600));
    std::vector<std::string> titles;
    for (SettingsSection* s : w.sections())
        titles.push_back(s->title().toStdString());
    // Comparing whole vectors pins the order and the number of sections as well as their titles.
    EXPECT_EQ(titles, (std::vector<std::string>{"Appearance", "Terminal", "Sidebar", "Sidebar Rows", "Notifications",
                                                "Activity & detection", "Updates", "Privacy"}));
    // The set holds plain section ids and "section/row" pairs. It has no order of its own, so the
    // rows below are checked for presence, while the titles above pin the order.
    const Shown all = shown();
    for (const char* row : {"appearance/theme", "appearance/font", "appearance/fontSize", "appearance/cursorStyle",
                            "appearance/cursorBlink", "appearance/rowDensity", "terminal/defaultShell",
                            "terminal/defaultDirectory", "terminal/scrollback", "terminal/optionAsMeta",
                            "terminal/copyOnSelect", "terminal/bell", "terminal/bellSound",
                            "terminal/confirmCloseRunning", "terminal/closeSessionOnClaudeExit",
                            "terminal/restoreOnLaunch", "terminal/resumeClaudeOnLaunch",
                            "terminal/globalSummonEnabled", "sidebar/autoSortWaiting", "sidebar/showResourceBar",
                            "sidebarRows/modelNameStyle", "notifications/notifyOnPermission",
                            "notifications/notifyOnIdle", "notifications/notifyOnStuck", "notifications/notifyOnError",
                            "notifications/soundsEnabled", "notifications/soundPermission", "notifications/soundTurn",
                            "notifications/soundStalled", "notifications/soundError", "notifications/bounceDock",
                            "activity/aiSummaries", "activity/stuckThreshold", "updates/currentVersion",
                            "updates/eligibility", "updates/updatesCheckAutomatically", "updates/checkNow",
                            "privacy/telemetry", "privacy/installID"})
        EXPECT_TRUE(all.count(row)) << row;
    // Shown only with something to show: the warning, a skipped version,
    // rolled-back versions, the legal pages.
    for (const char* row : {"notifications/notificationPermission", "updates/skipped", "updates/rolledBack",
                            "privacy/legal"})
        EXPECT_FALSE(all.count(row)) << row;
    EXPECT_EQ(w.searchField()->placeholderText(), "Search settings");
    // Qt gives keyboard focus only within an active window, and a test platform may never activate
    // one. The second half keeps the check from failing there.
    EXPECT_TRUE(w.searchField()->hasFocus() || !w.isActiveWindow());
}

// Runs a table of queries through one window and compares the complete set of visible sections and
// rows after each.
TEST_F(SettingsWindowTest, QueryFiltersSectionsAndControls) {
    // The warning, the skipped version, the rolled-back versions and the legal links show only
    // when they have content. They are given some here, before open(), or cases such as "version"
    // and "report" could not find their rows.
    store.setNotificationPermission(NotificationPermission::unavailable);
    config->setUpdatesSkippedVersion("1.3.0");
    // One ledger entry is enough to give the updates/rolledBack row something to show.
    writeLedger(R"([{"version":"1.4.0","fromVersion":"1.3.2","reason":"crashed","at":"2026-11-02T10:00:00Z"}])");
    services.privacyPolicyUrl = QUrl("https://zorvik.example/privacy");
    services.termsOfUseUrl = QUrl("https://zorvik.example/terms");
    SettingsWindow& w = open();
    // The expected set is complete and names the sections too. An empty set means that the query
    // finds nothing and the "No matches" label stands in for the form.
    struct Case {
        const char* query;
        Shown shown;
    };
    // Matching ignores case and outer spaces (" THEME "), may begin inside a word ("olo"), and
    // takes the query as one phrase: "font" finds two rows, yet "font size" finds none. In these
    // cases the permission warning stays wherever Notifications is shown, even when the query is
    // about something else.
    const Case cases[] = {
        {" THEME ", {"appearance", "appearance/theme"}},
        {"olo", {"appearance", "appearance/theme"}},
        // A section's own name shows all of it.
        {"appearance",
         {"appearance", "appearance/theme", "appearance/font", "appearance/fontSize", "appearance/cursorStyle",
          "appearance/cursorBlink", "appearance/rowDensity"}},
        {"font", {"appearance", "appearance/font", "appearance/fontSize"}},
        {"font size", {}},
        {"buffer", {}},
        {"escape", {}},
        {"bottom", {}},
        {"bell", {"terminal", "terminal/bell", "terminal/bellSound"}},
        {"quit", {"terminal", "terminal/confirmCloseRunning", "terminal/closeSessionOnClaudeExit"}},
        {"stalled",
         {"notifications", "notifications/notificationPermission", "notifications/notifyOnStuck",
          "notifications/soundStalled", "activity", "activity/stuckThreshold"}},
        {"sound",
         {"terminal", "terminal/bell", "terminal/bellSound", "notifications", "notifications/notificationPermission",
          "notifications/soundsEnabled", "notifications/soundPermission", "notifications/soundTurn",
          "notifications/soundStalled", "notifications/soundError"}},
        // Notifications lacks the word; Sidebar Rows holds it in its own
        // words alone, so all of it shows rather than an empty box.
        {"waiting", {"sidebar", "sidebar/autoSortWaiting", "sidebarRows", "sidebarRows/modelNameStyle"}},
        // What a sound plays here finds the sound pickers too.
        {"warning",
         {"terminal", "terminal/bellSound", "notifications", "notifications/notificationPermission",
          "notifications/soundPermission", "notifications/soundTurn", "notifications/soundStalled",
          "notifications/soundError"}},
        {"seconds", {}},
        {"taskbar", {"notifications", "notifications/notificationPermission", "notifications/bounceDock"}},
        {"version",
         {"sidebarRows", "sidebarRows/modelNameStyle", "updates", "updates/currentVersion", "updates/eligibility",
          "updates/skipped", "updates/rolledBack"}},
        {"current", {}},
        {"check", {"updates", "updates/eligibility", "updates/updatesCheckAutomatically", "updates/checkNow"}},
        {"report", {"privacy", "privacy/telemetry", "privacy/installID", "privacy/legal"}},
        {"share", {}},
        {"reset", {"sidebarRows", "sidebarRows/modelNameStyle"}}, // Privacy lacks it; Sidebar Rows holds it
        {"privacy", {"privacy", "privacy/telemetry", "privacy/installID", "privacy/legal"}},
        {"notifications",
         {"notifications", "notifications/notificationPermission", "notifications/notifyOnPermission",
          "notifications/notifyOnIdle", "notifications/notifyOnStuck", "notifications/notifyOnError",
          "notifications/soundsEnabled", "notifications/soundPermission", "notifications/soundTurn",
          "notifications/soundStalled", "notifications/soundError", "notifications/bounceDock"}},
        {"PRIV", {"privacy", "privacy/telemetry", "privacy/installID", "privacy/legal"}},
        {"disk", {}},
        {"tcc", {}},
        {"xyz", {}},
    };
    // A query that leaves no section says so instead of an empty form.
    auto* noMatches = w.findChild<QLabel*>("noMatches");
    // The label is looked up once and used for every case, so a missing one has to stop the test
    // before it is dereferenced.
    ASSERT_NE(noMatches, nullptr);
    // The window is not reopened between cases. Rows hidden by one query must therefore come back
    // for the next: "bottom" hides everything, then "bell" has to bring Terminal back.
    for (const Case& c : cases) {
        w.setQuery(c.query);
        // Equality of the sets catches a row that should have been hidden as well as one that is
        // missing.
        EXPECT_EQ(shown(), c.shown) << '"' << c.query << '"';
        // The label and the sections exclude each other: it is visible exactly when the expected
        // set is empty.
        EXPECT_EQ(noMatches->isVisibleTo(&w), c.shown.empty()) << '"' << c.query << '"';
    }
    EXPECT_EQ(noMatches->text(), "No matches");
    // The last case found nothing, so this checks the way back from the label to the full form.
    w.setQuery("");
    EXPECT_FALSE(noMatches->isVisibleTo(&w));
}

// A section whose title holds the query stands first, above the sections
// that merely list the word; each group keeps the form's order, and an
// empty query gives the form its order back.
TEST_F(SettingsWindowTest, SectionsTheQueryNamesComeFirst) {
    SettingsWindow& w = open();
    // The shown sections' titles, top to bottom as laid out.
    const auto onForm = [&] {
        // Reordering only marks a layout as dirty, and Qt moves the widgets later from the event
        // loop. Activating it here applies the new geometry at once; otherwise y() could still
        // give the old positions.
        w.sections().front()->parentWidget()->layout()->activate();
        std::vector<std::pair<int, std::string>> at;
        // Positions are read from the widgets because sections() need not follow the order on
        // screen.
        for (SettingsSection* s : w.sections())
            if (s->isVisibleTo(&w))
                at.emplace_back(s->y(), s->title().toStdString());
        // Pairs compare by their first member, so this sorts by y, top to bottom.
        std::sort(at.begin(), at.end());
        std::vector<std::string> titles;
        for (const auto& [y, title] : at)
            titles.push_back(title);
        return titles;
    };
    // Titles are listed in the expected order on screen. "activity" lifts Activity & detection
    // above Sidebar Rows, though the form has them the other way round.
    const struct {
        const char* query;
        std::vector<std::string> titles;
    } cases[] = {
        {"activity", {"Activity & detection", "Sidebar Rows"}},
        {" ACTIVITY ", {"Activity & detection", "Sidebar Rows"}},
        {"detect", {"Activity & detection"}},
        {"privacy", {"Privacy"}},
        // Both named: the form's order.
        {"sidebar", {"Sidebar", "Sidebar Rows"}},
        // None named: the form's order.
        {"stalled", {"Notifications", "Activity & detection"}},
        {"", {"Appearance", "Terminal", "Sidebar", "Sidebar Rows", "Notifications", "Activity & detection", "Updates",
              "Privacy"}},
    };
    // All cases share one window, so the empty query at the end also proves that an earlier
    // reordering is undone.
    for (const auto& c : cases) {
        w.setQuery(c.query);
        EXPECT_EQ(onForm(), c.titles) << '"' << c.query << '"';
    }
}

// Where the desktop lends no global shortcut (a Wayland desktop without
// the portal), the Terminal section's note no longer says the hot key
// works from anywhere: the hot-key row's caption says where it does work.
TEST_F(SettingsWindowTest, TheTerminalNoteSaysFromAnywhereOnlyWhereTheHotKeyIsGlobal) {
    // The callback captures this flag by reference, so changing it later changes what the window
    // is told the next time it asks.
    bool unavailable = false;
    services.globalHotKeyUnavailable = [&] { return unavailable; };
    SettingsWindow& w = open();
    // Both labels are fetched once and read again after every hide and show, so the test relies on
    // the same widgets surviving a reopening.
    auto* footer = section("terminal")->findChild<QLabel*>("sectionFooter");
    auto* lent = section("terminal")->findChild<QLabel*>("globalHotKeyUnavailable");
    ASSERT_NE(footer, nullptr);
    ASSERT_NE(lent, nullptr);
    // Going false, true, false checks both directions: the caption has to appear and also go away
    // again.
    for (const bool local : {false, true, false}) {
        unavailable = local;
        w.hide(); // each opening reads the desktop's answer again
        w.show();
        // The phrase and the caption are opposites. With local true the note must lack "from
        // anywhere" and the caption must show; with local false it is the reverse.
        EXPECT_EQ(footer->text().contains("from anywhere"), !local) << footer->text().toStdString();
        EXPECT_TRUE(footer->text().startsWith("Scrollback and cursor style apply to new sessions."));
        EXPECT_EQ(lent->isVisibleTo(&w), local);
    }
}

// The clear button follows the raw text of the field, while the filter ignores outer spaces, so
// the two can disagree about whether a query is empty.
TEST_F(SettingsWindowTest, ClearButtonShowsForAnyQueryAndEmptiesIt) {
    SettingsWindow& w = open();
    auto* clear = w.findChild<QToolButton*>("clearSearch");
    ASSERT_NE(clear, nullptr);
    EXPECT_FALSE(clear->isVisibleTo(&w));
    // Three spaces are text to the button, which appears, but an empty query to the filter, which
    // hides nothing.
    w.setQuery("   ");
    EXPECT_TRUE(clear->isVisibleTo(&w));
    EXPECT_TRUE(shown().count("privacy/installID")); // spaces filter nothing
    clear->click();
    EXPECT_EQ(w.query(), "");
    EXPECT_FALSE(clear->isVisibleTo(&w));
}

// Escape works in two steps: with a query it empties the query and keeps the window, and without
// one it closes the window.
TEST_F(SettingsWindowTest, EachOpeningStartsWithAnEmptyQueryAndEscapeClearsThenCloses) {
    SettingsWindow& w = open();
    w.setQuery("bell");
    w.close();
    // The reference w is used again after this call, so reopening has to show the same window and
    // not build a second one.
    open();
    EXPECT_EQ(w.query(), "");
    w.setQuery("bell");
    // Escape is sent to a picker and not to the search field, to show that it clears the query
    // from elsewhere in the window too.
    QWidget* bell = in<QComboBox>("terminal", "bell");
    bell->setFocus();
    test::key(bell, Qt::Key_Escape);
    EXPECT_EQ(w.query(), "");
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(w.searchField()->hasFocus() || !w.isActiveWindow()) << "back in the search field";
    // The query is already empty by now, so this second Escape closes the window.
    test::key(w.searchField(), Qt::Key_Escape);
    EXPECT_FALSE(w.isVisible());
}

// Flips each tracked switch twice by click and checks the event it records, then shows that
// changes made through the config and clicks on untracked switches record none.
TEST_F(SettingsWindowTest, TrackedSwitchesRecordOneEventPerUserFlip) {
    // Eligibility is fixed before the window opens, so the update switches in the table are tested
    // against one known answer.
    services.updates.eligibility = [] { return UpdateEligibility{UpdateEligibility::Kind::eligible, ""}; };
    open();
    // Row and tag are separate fields because they can differ: the closeSessionOnClaudeExit switch
    // is recorded as closeOnClaudeExit.
    struct Case {
        const char* section;
        const char* row;
        const char* tag;
    };
    const Case cases[] = {
        {"activity", "aiSummaries", "aiSummaries"},
        {"terminal", "restoreOnLaunch", "restoreOnLaunch"},
        {"terminal", "globalSummonEnabled", "globalSummonEnabled"},
        {"terminal", "closeSessionOnClaudeExit", "closeOnClaudeExit"},
        {"sidebar", "autoSortWaiting", "autoSortWaiting"},
        {"sidebar", "showResourceBar", "showResourceBar"},
        {"notifications", "notifyOnStuck", "notifyOnStuck"},
        {"notifications", "notifyOnError", "notifyOnError"},
        {"updates", "updatesCheckAutomatically", "updatesCheckAutomatically"},
        {"updates", "updatesInstallAutomatically", "updatesInstallAutomatically"},
        {"updates", "updatesWithoutQuitting", "updatesWithoutQuitting"},
    };
    for (const Case& c : cases) {
        auto* box = in<QCheckBox>(c.section, c.row);
        ASSERT_NE(box, nullptr) << c.row;
        // The starting state differs from switch to switch, so it is read here and the event is
        // expected to carry its opposite.
        const bool before = box->isChecked();
        // Clearing just before the click makes the count below belong to this one flip.
        events.clear();
        box->click();
        // Stops the test on a wrong count, since events[0] is read next.
        ASSERT_EQ(events.size(), 1u) << c.row;
        EXPECT_EQ(events[0].name(), "setting_changed");
        EXPECT_EQ(events[0].tag(), std::optional<std::string_view>(c.tag));
        const auto fields = events[0].fields();
        ASSERT_EQ(fields.size(), 1u);
        EXPECT_EQ(fields[0].first, "on");
        // The event carries the new state, not the old one: a switch that was on records on =
        // false.
        EXPECT_EQ(std::get<bool>(fields[0].second), !before) << c.row;
        // The second click returns the setting to its starting value and must add one more event,
        // making two.
        box->click(); // and back
        EXPECT_EQ(events.size(), 2u) << c.row;
    }
    // The same settings changed elsewhere record nothing and show at once.
    events.clear();
    // These two are changed through the config and not the checkbox. The open window has to follow
    // without taking the change for a user's flip.
    config->setNotifyOnStuck(!config->notifyOnStuck());
    config->setAiSummaries(!config->aiSummaries());
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(in<QCheckBox>("notifications", "notifyOnStuck")->isChecked(), config->notifyOnStuck());
    EXPECT_EQ(in<QCheckBox>("activity", "aiSummaries")->isChecked(), config->aiSummaries());
    // Plain switches record nothing.
    in<QCheckBox>("notifications", "soundsEnabled")->click();
    // Even the telemetry switch itself records no event when it is flipped.
    in<QCheckBox>("privacy", "telemetry")->click();
    EXPECT_TRUE(events.empty());
}

// Greying a control must not touch its stored value, so that turning the parent setting back on
// restores the user's choice. Four parent and dependent pairs are checked.
TEST_F(SettingsWindowTest, DependentControlsGreyAndKeepTheirValues) {
    config->setBell(BellMode::audible);
    config->setBellSound(NotificationSound::glass);
    open();
    QWidget* bellSound = row("terminal", "bellSound");
    EXPECT_TRUE(bellSound->isEnabled());
    // Only the audible bell has a sound to choose, so both other modes have to grey the row.
    for (BellMode m : {BellMode::off, BellMode::visual}) {
        auto* bell = in<QComboBox>("terminal", "bell");
        bell->setCurrentIndex(bell->findData(QString::fromStdString(std::string(toString(m)))));
        // setCurrentIndex() does not emit activated, which Qt keeps for a choice made by the user.
        // It is emitted by hand so that the change is handled as a pick.
        emit bell->activated(bell->currentIndex());
        EXPECT_EQ(config->bell(), m);
        EXPECT_FALSE(bellSound->isEnabled());
        EXPECT_EQ(config->bellSound(), NotificationSound::glass);
    }

    // The box and the setting are both brought to on, so that the click further down is sure to
    // turn restoring off.
    in<QCheckBox>("terminal", "restoreOnLaunch")->setChecked(true);
    config->setRestoreOnLaunch(true);
    config->setResumeClaudeOnLaunch(true);
    EXPECT_TRUE(in<QCheckBox>("terminal", "resumeClaudeOnLaunch")->isEnabled());
    in<QCheckBox>("terminal", "restoreOnLaunch")->click();
    EXPECT_FALSE(config->restoreOnLaunch());
    EXPECT_FALSE(in<QCheckBox>("terminal", "resumeClaudeOnLaunch")->isEnabled());
    EXPECT_TRUE(config->resumeClaudeOnLaunch());

    // This click turns sounds off, so the test relies on the setting being on at the start.
    in<QCheckBox>("notifications", "soundsEnabled")->click();
    EXPECT_FALSE(config->soundsEnabled());
    for (const char* r : {"soundPermission", "soundTurn", "soundStalled", "soundError"})
        EXPECT_FALSE(row("notifications", r)->isEnabled()) << r;
    // Nothing in this test sets soundTurn, so glass is the value it started with, unchanged by the
    // greying.
    EXPECT_EQ(config->soundTurn(), NotificationSound::glass);
    in<QCheckBox>("notifications", "soundsEnabled")->click();
    for (const char* r : {"soundPermission", "soundTurn", "soundStalled", "soundError"})
        EXPECT_TRUE(row("notifications", r)->isEnabled()) << r;

    // Hiding the model part greys the model label at once; its value stays.
    config->setModelNameStyle(ModelNameStyle::fullName);
    EXPECT_TRUE(row("sidebarRows", "modelNameStyle")->isEnabled());
    // This is a local copy. Moving the model token to the hidden slot has no effect on the window
    // until setRowLayout() hands the layout back.
    RowLayout layout = config->rowLayout();
    layout.move(RowToken::model, RowLayout::Slot::hidden(), 0);
    config->setRowLayout(layout);
    EXPECT_FALSE(row("sidebarRows", "modelNameStyle")->isEnabled());
    EXPECT_EQ(config->modelNameStyle(), ModelNameStyle::fullName);
}

// Checks which sounds can be previewed, and that the picker's labels are separate from the names
// stored in the config.
TEST_F(SettingsWindowTest, SoundPreviewPlaysTheChosenSoundAndNeverSilence) {
    config->setSoundPermission(NotificationSound::silent);
    config->setSoundTurn(NotificationSound::systemDefault);
    config->setSoundError(NotificationSound::submarine);
    open();
    auto* silent = in<QToolButton>("notifications", "soundPermission");
    // A silent choice has nothing to play, so its preview button is disabled. The system default
    // still counts as a sound and is played below.
    EXPECT_FALSE(silent->isEnabled());
    in<QToolButton>("notifications", "soundTurn")->click();
    in<QToolButton>("notifications", "soundError")->click();
    // The sounds must arrive in the order of the clicks, with nothing added for the silent row.
    EXPECT_EQ(played, (std::vector<NotificationSound>{NotificationSound::systemDefault, NotificationSound::submarine}));
    auto* picker = in<QComboBox>("notifications", "soundPermission");
    // Sixteen entries give indexes 0 to 15, which the lookups below depend on.
    EXPECT_EQ(picker->count(), 16);
    // Named by what plays here; stored under the classic names.
    EXPECT_EQ(picker->itemText(0), "Default (bell)");
    EXPECT_EQ(picker->itemText(1), "None (silent)");
    EXPECT_EQ(picker->itemText(13), "Warning (dialog-warning)");
    // Label and stored value differ on purpose here: the entry reads "Warning (dialog-warning)"
    // but saves as "Sosumi".
    EXPECT_EQ(picker->itemData(13).toString(), "Sosumi");
    EXPECT_EQ(picker->itemText(15), "Volume change (audio-volume-change)");
    EXPECT_EQ(picker->itemData(15).toString(), "Tink");
}

// Scrolling the form with the wheel passes over pickers and sliders the
// user never touched: the page moves and no setting changes. A control the
// user focused takes the wheel as before.
TEST_F(SettingsWindowTest, WheelOverAnUnfocusedControlScrollsThePageAndChangesNothing) {
    // Known starting values, so that an unwanted change by the wheel can be told apart from a
    // default.
    config->setThemeID("zorvik-dark");
    config->setBell(BellMode::audible);
    config->setBellSound(NotificationSound::systemDefault);
    config->setFontSize(13);
    SettingsWindow& w = open();
    auto* bar = w.findChild<QScrollArea*>("settingsScroll")->verticalScrollBar();
    // If the whole form fitted in the window, the bar could not move and the scrolling checks
    // below would mean nothing.
    ASSERT_GT(bar->maximum(), 0);
    // Sends one wheel notch down at the centre of the target. Qt counts in eighths of a degree, so
    // a 15 degree notch is 120, and negative means down. An event that the control ignores travels
    // on to its parents, which is how it reaches the scroll area.
    const auto wheelDown = [](QWidget* target) {
        const QPointF at(target->width() / 2.0, target->height() / 2.0);
        QWheelEvent e(at, target->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &e);
    };
    // The slider flag chooses the widget type to look up, since the font size row has a slider and
    // the others have pickers.
    const struct {
        const char* section;
        const char* row;
        bool slider;
    } controls[] = {{"appearance", "theme", false},
                    {"appearance", "fontSize", true},
                    {"terminal", "bellSound", false},
                    {"notifications", "soundTurn", false},
                    {"sidebarRows", "modelNameStyle", false}};
    // Keeps the focus away from the controls under test, because a focused one is meant to take
    // the wheel.
    w.searchField()->setFocus();
    for (const auto& c : controls) {
        QWidget* control = c.slider ? static_cast<QWidget*>(in<QSlider>(c.section, c.row))
                                    : static_cast<QWidget*>(in<QComboBox>(c.section, c.row));
        ASSERT_NE(control, nullptr) << c.row;
        // With Qt::WheelFocus a control would gain focus from the wheel itself and then change its
        // value on the same gesture.
        EXPECT_NE(control->focusPolicy(), Qt::WheelFocus) << c.row;
        // Back to the top each time, so that a positive value below comes from this control's
        // wheel event and not an earlier one.
        bar->setValue(0);
        wheelDown(control);
        EXPECT_GT(bar->value(), 0) << c.row << ": the page scrolls";
        EXPECT_FALSE(control->hasFocus()) << c.row;
    }
    // Lets a delayed write land before the settings are compared; otherwise an unwanted change
    // could go unseen.
    test::drainMainQueue();
    EXPECT_EQ(config->themeID(), "zorvik-dark");
    EXPECT_EQ(config->bellSound(), NotificationSound::systemDefault);
    EXPECT_EQ(config->fontSize(), 13);

    // Focused, the picker takes the wheel and the page stays.
    auto* theme = in<QComboBox>("appearance", "theme");
    theme->setFocus(Qt::MouseFocusReason);
    // Without real focus the wheel would scroll the page, and the checks below would fail for the
    // wrong reason.
    ASSERT_TRUE(theme->hasFocus());
    bar->setValue(0);
    wheelDown(theme);
    EXPECT_EQ(bar->value(), 0);
    // A focused combo box moves to its next entry on wheel down, so its index no longer matches
    // the theme it started on.
    EXPECT_NE(theme->currentIndex(), theme->findData("zorvik-dark"));
}

// A sound row greyed with its setting greys its preview button too, in
// what it draws as well as in what it takes.
TEST_F(SettingsWindowTest, PreviewButtonsLookAsGreyAsTheirRows) {
    config->setSoundTurn(NotificationSound::glass);
    config->setBell(BellMode::audible);
    config->setBellSound(NotificationSound::glass);
    open();
    // Measures how strongly a widget is drawn: the sum over its pixels of the grey distance from
    // the background. A pixel of grey 200 on a background of 240 adds 40, and a blank widget gives
    // 0.
    const auto inkOf = [](QWidget* w) {
        const QImage image = w->grab().toImage();
        // The top left pixel stands for the background, so the symbol must not reach into that
        // corner.
        const int background = qGray(image.pixel(0, 0));
        long total = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                total += std::abs(qGray(image.pixel(x, y)) - background);
        return total;
    };
    // The enable function changes the setting that the row depends on, so the button is greyed the
    // way a user would cause it and not by setEnabled().
    const struct {
        const char* section;
        const char* row;
        std::function<void(bool)> enable;
    } rows[] = {
        {"notifications", "soundTurn", [this](bool on) { config->setSoundsEnabled(on); }},
        {"terminal", "bellSound", [this](bool on) { config->setBell(on ? BellMode::audible : BellMode::visual); }},
    };
    for (const auto& r : rows) {
        auto* preview = in<QToolButton>(r.section, r.row);
        ASSERT_NE(preview, nullptr) << r.row;
        r.enable(true);
        ASSERT_TRUE(preview->isEnabled()) << r.row;
        const long enabled = inkOf(preview);
        r.enable(false);
        EXPECT_FALSE(preview->isEnabled()) << r.row;
        const long disabled = inkOf(preview);
        // A button that draws nothing would give 0 in both states, so the enabled one must show
        // some ink for the comparison to mean anything.
        EXPECT_GT(enabled, 0) << r.row;
        // The greyed button must have less than half the ink: if the enabled one measures 1000,
        // the disabled one has to stay below 500.
        EXPECT_LT(disabled * 2, enabled) << r.row << ": the greyed symbol is clearly fainter";
        // Clicking a disabled button does nothing in Qt. The empty list of played sounds after the
        // loop confirms it.
        preview->click();
        r.enable(true);
    }
    EXPECT_TRUE(played.empty());
}

// Stepping stays within the bounds, while a value set outside them is shown as it is and kept
// until the user steps.
TEST_F(SettingsWindowTest, SteppersKeepTheirBoundsAndValuesSetElsewhere) {
    // 200 is the lower bound of the scrollback, so stepping down is refused from the start.
    config->setScrollbackLines(200);
    config->setStuckThresholdSeconds(90);
    open();
    auto* scrollback = in<SettingsStepper>("terminal", "scrollback");
    auto* stalled = in<SettingsStepper>("activity", "stuckThreshold");
    EXPECT_EQ(stalled->text(), "Mark stalled after: 90s");
    EXPECT_FALSE(scrollback->canStepDown());
    // One step is 1000 lines: 200 + 1000 = 1200.
    scrollback->stepBy(1);
    EXPECT_EQ(config->scrollbackLines(), 1200);
    EXPECT_EQ(scrollback->text(), "Scrollback: 1200 lines");
    config->setScrollbackLines(199500);
    // A full step would give 199500 + 1000 = 200500, so the result is cut to the upper bound of
    // 200000.
    scrollback->stepBy(1);
    EXPECT_EQ(config->scrollbackLines(), 200000);
    EXPECT_FALSE(scrollback->canStepUp());
    scrollback->stepBy(1);
    EXPECT_EQ(config->scrollbackLines(), 200000);

    config->setStuckThresholdSeconds(600);
    EXPECT_FALSE(stalled->canStepUp());
    // One step is 15 seconds here: 600 - 15 = 585.
    stalled->stepBy(-1);
    EXPECT_EQ(config->stuckThresholdSeconds(), 585);

    // A value set elsewhere outside the range is shown and kept, through a
    // reopening too, until the user steps.
    config->setStuckThresholdSeconds(10);
    // A half point size cannot be shown by the whole-number slider, which makes it a good test
    // that showing a value does not round the stored one.
    config->setFontSize(13.5);
    window->close();
    int writes = 0;
    // Connected after the values are set and before the window reopens, so the count covers what
    // reopening itself writes.
    QObject::connect(config.get(), &AppConfig::settingChanged, window.get(), [&writes] { ++writes; });
    open();
    // A write that opening had merely queued would be missed without this.
    test::drainMainQueue();
    EXPECT_EQ(writes, 0) << "opening the window writes nothing";
    EXPECT_EQ(config->stuckThresholdSeconds(), 10);
    EXPECT_EQ(stalled->text(), "Mark stalled after: 10s");
    EXPECT_EQ(config->fontSize(), 13.5);
    // The label and the slider both show 13 while the setting stays 13.5. Writing the slider's
    // position back on opening would lose the half point.
    EXPECT_EQ(row("appearance", "fontSize")->findChild<QLabel*>("fontSizeText")->text(), "13 pt");
    EXPECT_EQ(row("appearance", "fontSize")->findChild<QSlider*>()->value(), 13);
    // The file is read only once the save is confirmed; an earlier read could see old contents.
    ASSERT_TRUE(test::settingsSaved(*config));
    const auto saved = nlohmann::json::parse(readFile(config->configPath()));
    EXPECT_EQ(saved["stuckThresholdSeconds"], 10);
    EXPECT_EQ(saved["fontSize"], 13.5);
    // A plain step would give 10 + 15 = 25, but the result is 30: the first step brings a value
    // from outside the range back into it.
    stalled->stepBy(1);
    EXPECT_EQ(config->stuckThresholdSeconds(), 30);
}

// A stored font that is not among the usual options gets an entry of its own, so that opening the
// window neither hides nor replaces it.
TEST_F(SettingsWindowTest, PickersOfferTheirOptionsAndKeepAnUnknownStoredValue) {
    config->setFontName("Some Retired Font");
    config->setThemeID("snazzy");
    open();
    auto* theme = in<QComboBox>("appearance", "theme");
    ASSERT_EQ(theme->count(), 3);
    EXPECT_EQ(theme->itemText(0), "Zorvik Dark");
    EXPECT_EQ(theme->itemText(2), "Solarized Light");
    EXPECT_EQ(theme->currentText(), "Snazzy");
    auto* font = in<QComboBox>("appearance", "font");
    // Two usual families plus the stored one that is not among them.
    EXPECT_EQ(font->count(), 3);
    EXPECT_EQ(font->currentText(), "Some Retired Font");
    EXPECT_EQ(config->fontName(), "Some Retired Font");
    // Index 1 is Liberation Mono. Once it is stored, the extra entry is dropped and the count
    // falls from three to two.
    font->setCurrentIndex(1);
    emit font->activated(1);
    EXPECT_EQ(config->fontName(), "Liberation Mono");
    EXPECT_EQ(font->count(), 2) << "the extra option leaves once it is no longer stored";

    auto* cursor = in<QComboBox>("appearance", "cursorStyle");
    EXPECT_EQ(cursor->itemText(0), "Block");
    EXPECT_EQ(cursor->itemText(2), "Bar");
    auto* model = in<QComboBox>("sidebarRows", "modelNameStyle");
    ASSERT_EQ(model->count(), 5);
    EXPECT_EQ(model->itemText(0), QString::fromUtf8("Initials — O5"));
    // The label spells out an example of the style, so the user sees the result before choosing
    // it.
    EXPECT_EQ(model->itemText(4), QString::fromUtf8("Model ID — claude-opus-5[1m]"));
    auto* bell = in<QComboBox>("terminal", "bell");
    EXPECT_EQ(bell->itemText(1), "Audible");
}

// A chosen family that is not installed stays the setting, but the picker
// shows the family that draws, and a note says which one is missing.
TEST_F(SettingsWindowTest, FontPickerShowsTheFamilyThatDrawsAndNamesAMissingOne) {
    // Stands in for the font lookup: Liberation Mono draws as itself, and any other family falls
    // back to DejaVu Sans Mono, as a missing one would.
    services.drawnFontFamily = [](const std::string& wanted) {
        return wanted == "Liberation Mono" ? wanted : std::string("DejaVu Sans Mono");
    };
    config->setFontName("MesloLGS NF");
    open();
    auto* font = in<QComboBox>("appearance", "font");
    auto* note = row("appearance", "font")->findChild<QLabel*>("fontMissing");
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(font->currentText(), "DejaVu Sans Mono");
    EXPECT_EQ(font->count(), 2) << "no entry for a family that is not there";
    EXPECT_TRUE(note->isVisibleTo(window.get()));
    EXPECT_EQ(note->text(), QString::fromUtf8("\u201CMesloLGS NF\u201D is not installed, so terminals draw with "
                                              "DejaVu Sans Mono."));
    EXPECT_EQ(config->fontName(), "MesloLGS NF") << "kept until the user picks";

    // Picking the family that draws makes it the setting; the note goes.
    emit font->activated(font->findData("DejaVu Sans Mono"));
    EXPECT_EQ(config->fontName(), "DejaVu Sans Mono");
    EXPECT_FALSE(note->isVisibleTo(window.get()));
    // The index is not set here either, so the text checked below shows that the picker follows
    // the setting.
    emit font->activated(font->findData("Liberation Mono"));
    EXPECT_EQ(config->fontName(), "Liberation Mono");
    EXPECT_EQ(font->currentText(), "Liberation Mono");
    EXPECT_FALSE(note->isVisibleTo(window.get()));
}

// Typed text goes to the config as it stands, while the folder button writes only when the chooser
// returns a folder.
TEST_F(SettingsWindowTest, TextFieldsWriteAsTypedAndChooseWritesTheChosenFolder) {
    config->setDefaultDirectory("~/projects");
    open();
    auto* shell = in<QLineEdit>("terminal", "defaultShell");
    shell->clear();
    test::type(shell, "/no/such/sh");
    // The path does not exist, yet it is stored: the field does not check that the shell is there.
    EXPECT_EQ(config->defaultShell(), "/no/such/sh");

    auto* choose = row("terminal", "defaultDirectory")->findChild<QPushButton*>("chooseDefaultDirectory");
    // An empty optional plays the part of a cancelled chooser.
    chosenFolder.reset();
    choose->click();
    ASSERT_EQ(chooserStarts.size(), 1u);
    // The setting keeps its "~", but the chooser starts in the expanded folder under the test's
    // home.
    EXPECT_EQ(chooserStarts[0], QString::fromStdString((home.path() / "projects").string()));
    EXPECT_EQ(config->defaultDirectory(), "~/projects") << "cancel changes nothing";
    chosenFolder = (home.path() / "work").string();
    choose->click();
    EXPECT_EQ(config->defaultDirectory(), (home.path() / "work").string());
    EXPECT_EQ(in<QLineEdit>("terminal", "defaultDirectory")->text(),
              QString::fromStdString((home.path() / "work").string()));
}

// A pasted escape (or any control character) is refused as the control
// socket refuses it, and said under the field; the field goes back to what
// the setting holds instead of showing text that was never taken.
TEST_F(SettingsWindowTest, APastedControlCharacterIsSaidAtTheFieldAndTheFieldShowsTheSetting) {
    config->setDefaultShell("/bin/bash");
    config->setDefaultDirectory("~/projects");
    open();
    // The setting is a function and not a value, so each check reads what the config holds at that
    // moment.
    struct Case {
        const char* field;
        QString pasted;
        QString said;
        std::function<std::string()> setting;
    };
    const Case cases[] = {
        {"defaultShell", QString::fromUtf8("\x1b[31m/bin/zsh"),
         "The default shell can't hold a control character (U+001B).", [&] { return config->defaultShell(); }},
        {"defaultDirectory", QString::fromUtf8("~/work\x07"),
         "The folder new sessions start in can't hold a control character (U+0007).",
         [&] { return config->defaultDirectory(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        auto* field = in<QLineEdit>("terminal", c.field);
        auto* said = row("terminal", c.field)->findChild<QLabel*>("refusal");
        ASSERT_TRUE(field && said);
        const std::string before = c.setting();
        EXPECT_FALSE(said->isVisibleTo(window.get()));

        // The text goes through the clipboard and Ctrl+V, so it takes the same path as a user's
        // paste; setText() on the field would skip that.
        QGuiApplication::clipboard()->setText(c.pasted);
        field->setFocus();
        // Puts the cursor at the end without selecting anything, so the paste would add to the
        // text and not replace it.
        field->end(false);
        test::key(field, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(c.setting(), before);
        EXPECT_EQ(field->text().toStdString(), before) << "the field shows a text that is not the setting";
        // The restored text leaves the cursor at its end, which the typed "x" below needs in order
        // to be appended.
        EXPECT_EQ(field->cursorPosition(), field->text().size());
        EXPECT_TRUE(said->isVisibleTo(window.get()));
        EXPECT_EQ(said->text(), c.said);
        // As the user sees it, to build/screenshots/.
        test::drainMainQueue();
        const std::filesystem::path shots = std::filesystem::path(ZORVIK_BINARY_DIR) / "screenshots";
        std::filesystem::create_directories(shots);
        // save() returns false when it cannot write the image, so a missing screenshot fails the
        // test. The first one is named settings-refused-defaultShell.png.
        EXPECT_TRUE(section("terminal")->grab().save(
            QString::fromStdString((shots / ("settings-refused-" + std::string(c.field) + ".png")).string())));

        // A text taken again clears it.
        test::type(field, "x");
        // The "x" is added to the value from before the refused paste: "/bin/bash" becomes
        // "/bin/bashx".
        EXPECT_EQ(c.setting(), before + "x");
        EXPECT_FALSE(said->isVisibleTo(window.get()));
    }

    // So does a change made elsewhere.
    auto* shell = in<QLineEdit>("terminal", "defaultShell");
    auto* said = row("terminal", "defaultShell")->findChild<QLabel*>("refusal");
    // A hex escape in a C++ string runs on as long as hex digits follow. The "s" is not one, so
    // this is the escape character followed by "sh".
    QGuiApplication::clipboard()->setText(QString::fromUtf8("/bin/\x1bsh"));
    test::key(shell, Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(said->isVisibleTo(window.get()));
    config->setDefaultShell("/bin/sh");
    EXPECT_EQ(shell->text(), "/bin/sh");
    EXPECT_FALSE(said->isVisibleTo(window.get()));

    // A chosen folder whose name holds one is said the same way.
    chosenFolder = (home.path() / "odd\x1bname").string();
    // The folder comes from the chooser and not the field, but it has to pass the same check and
    // leave the setting alone when refused.
    row("terminal", "defaultDirectory")->findChild<QPushButton*>("chooseDefaultDirectory")->click();
    auto* folderSaid = row("terminal", "defaultDirectory")->findChild<QLabel*>("refusal");
    EXPECT_TRUE(folderSaid->isVisibleTo(window.get()));
    EXPECT_EQ(folderSaid->text(), "The folder new sessions start in can't hold a control character (U+001B).");
    // The trailing "x" was typed in the second case of the loop above, so this is the value from
    // before the refused folder.
    EXPECT_EQ(config->defaultDirectory(), "~/projectsx");
}

// The warning row follows the store's permission while the window is open, and reopening the
// window while it is unavailable asks for the permission again.
TEST_F(SettingsWindowTest, PermissionWarningOnlyWhileNoServiceAnswersAndAsksAgainOnOpening) {
    store.setNotificationPermission(NotificationPermission::allowed);
    open();
    EXPECT_FALSE(shown().count("notifications/notificationPermission"));
    // Opening with the permission allowed asks nothing. The reopening further down, while it is
    // unavailable, asks once.
    EXPECT_EQ(permissionRefreshes, 0);
    store.setNotificationPermission(NotificationPermission::unavailable);
    EXPECT_TRUE(shown().count("notifications/notificationPermission"));
    auto* text = row("notifications", "notificationPermission")->findChild<QLabel*>("permissionWarning");
    EXPECT_EQ(text->text(), "No notification service answers on this desktop's session bus, so Zorvik's "
                            "notifications cannot be shown.");
    // The row offers no button, only the text.
    EXPECT_TRUE(row("notifications", "notificationPermission")->findChildren<QPushButton*>().empty());
    window->close();
    open();
    EXPECT_EQ(permissionRefreshes, 1);
    store.setNotificationPermission(NotificationPermission::allowed);
    EXPECT_FALSE(shown().count("notifications/notificationPermission"));
}

// Follows settings from the controls to the config, into the file, out again through a second
// config, and finally from an edited file back to the open window.
TEST_F(SettingsWindowTest, SettingsMadeInTheWindowRoundTripThroughTheFile) {
    open();
    in<QComboBox>("appearance", "theme")->setCurrentIndex(2);
    emit in<QComboBox>("appearance", "theme")->activated(2);
    auto* slider = row("appearance", "fontSize")->findChild<QSlider*>();
    // Setting the value is enough for the slider, unlike the pickers, which need activated emitted
    // as well.
    slider->setValue(17);
    in<SettingsStepper>("terminal", "scrollback")->stepBy(1);
    in<QCheckBox>("notifications", "bounceDock")->click();
    auto* sound = in<QComboBox>("notifications", "soundStalled");
    sound->setCurrentIndex(sound->findData("Hero"));
    emit sound->activated(sound->currentIndex());
    in<SettingsStepper>("activity", "stuckThreshold")->stepBy(-1);
    // The order matters: pending changes have to reach the config first, or the save below would
    // write the file without them.
    test::drainMainQueue();
    test::saveSettingsNow(*config);

    const auto saved = nlohmann::json::parse(readFile(config->configPath()));
    EXPECT_EQ(saved["themeID"], "solarized-light");
    EXPECT_EQ(saved["fontSize"], 17);
    // One step of 1000 up from a starting value of 10000.
    EXPECT_EQ(saved["scrollbackLines"], 11000);
    EXPECT_EQ(saved["bounceDock"], false);
    EXPECT_EQ(saved["soundStalled"], "Hero");
    // One step of 15 down from a starting value of 90.
    EXPECT_EQ(saved["stuckThresholdSeconds"], 75);

    AppConfig::Options options;
    options.configPath = config->configPath();
    // A second config on the same file holds none of the first one's state, so the values it
    // returns were read from disk.
    AppConfig reread(options);
    EXPECT_EQ(reread.themeID(), "solarized-light");
    EXPECT_EQ(reread.fontSize(), 17);
    EXPECT_EQ(reread.soundStalled(), NotificationSound::hero);

    // An edit of the file on disk shows in the open window.
    nlohmann::json edited = saved;
    edited["fontSize"] = 21;
    edited["bell"] = "audible";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is reloaded.
    std::ofstream(config->configPath()) << edited.dump(2);
    config->reloadFromDisk();
    EXPECT_EQ(slider->value(), 21);
    EXPECT_EQ(in<QComboBox>("terminal", "bell")->currentText(), "Audible");
    // The reload also updates what depends on a setting: with the bell now audible, its sound row
    // is enabled.
    EXPECT_TRUE(row("terminal", "bellSound")->isEnabled());
}

} // namespace
} // namespace zorvik
