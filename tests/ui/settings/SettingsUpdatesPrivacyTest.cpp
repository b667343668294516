/*
 * Drives the Updates and Privacy sections through clicks and setting changes, then checks the rows
 * as well as what reached the config, the ledger file or the recorded service calls. Two small
 * fixtures add readers for the rolled-back list and the install ID. Cases that need other services
 * reset the window first, so open() builds a new one; tests of rereading the ledger close and
 * reopen the same window instead.
 */
#include "SettingsTestSupport.h"

#include <QCheckBox>
#include <QPushButton>

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace zorvik {
namespace {

struct SettingsUpdatesTest : test::SettingsFixture {
    // Finds the labels whether or not they are visible, so an empty result does not prove that the
    // row is hidden; tests ask shown() for that.
    std::vector<std::string> rolledBackTexts() {
        std::vector<std::string> out;
        for (QLabel* l : row("updates", "rolledBack")->findChildren<QLabel*>("rolledBackText"))
            out.push_back(l->text().toStdString());
        return out;
    }
    // Looked up afresh on each call, because Allow Again changes the list: the same index can then
    // mean another version. The index must be within the current list.
    QWidget* entry(int i) { return row("updates", "rolledBack")->findChildren<QWidget*>("rolledBack").at(i); }
};

TEST_F(SettingsUpdatesTest, EligibilityDecidesTheRowsAndTheStandInGreysCheckNow) {
    struct Case {
        UpdateEligibility::Kind kind;
        const char* reason;
        bool installRows;
        bool checks; // the automatic check is on and may be switched
    };
    // notifyOnly loses the two install rows but still checks by itself; disabled loses both
    // abilities. Only the eligible case has no reason to show, so its eligibility row is hidden.
    const Case cases[] = {
        {UpdateEligibility::Kind::eligible, "", true, true},
        {UpdateEligibility::Kind::notifyOnly, "Prerelease builds install alongside the release version.", false, true},
        {UpdateEligibility::Kind::disabled, "Local builds are updated by rebuilding them.", false, false},
    };
    // The setting has to start as on, or an unticked switch in the disabled case would prove
    // nothing about eligibility overriding it.
    ASSERT_TRUE(config->updatesCheckAutomatically());
    for (const Case& c : cases) {
        window.reset();
        // The case is captured by copy, since services belongs to the fixture and outlives the
        // table in this test body.
        services.updates.eligibility = [c] { return UpdateEligibility{c.kind, c.reason}; };
        open();
        const auto all = shown();
        EXPECT_EQ(all.count("updates/updatesInstallAutomatically"), c.installRows ? 1u : 0u) << c.reason;
        EXPECT_EQ(all.count("updates/updatesWithoutQuitting"), c.installRows ? 1u : 0u) << c.reason;
        EXPECT_TRUE(all.count("updates/updatesCheckAutomatically"));
        EXPECT_EQ(all.count("updates/eligibility"), c.installRows ? 0u : 1u);
        if (!c.installRows) {
            EXPECT_EQ(in<QLabel>("updates", "eligibility")->text(), c.reason);
        }
        // A build that takes no updates never checks: its switch says so,
        // greyed, and the setting keeps the user's choice.
        auto* checks = in<QCheckBox>("updates", "updatesCheckAutomatically");
        EXPECT_EQ(checks->isChecked(), c.checks) << c.reason;
        EXPECT_EQ(checks->isEnabled(), c.checks) << c.reason;
        EXPECT_TRUE(config->updatesCheckAutomatically());
    }
    // Without a checker: Check Now is greyed and the status says why.
    window.reset();
    // With no eligibility callback there is no reason text to pass on, so the texts expected below
    // come from the window itself.
    services.updates.eligibility = nullptr;
    open();
    EXPECT_EQ(in<QLabel>("updates", "eligibility")->text(), "Updates apply to an installed Zorvik release, not to a build folder.");
    EXPECT_FALSE(in<QPushButton>("updates", "checkNow")->isEnabled());
    EXPECT_EQ(row("updates", "checkNow")->findChild<QLabel*>("updateStatus")->text(), "Updates are off for this build.");
    EXPECT_FALSE(in<QCheckBox>("updates", "updatesCheckAutomatically")->isChecked())
        << "not ticked beside \"Updates are off for this build\"";
    EXPECT_FALSE(in<QCheckBox>("updates", "updatesCheckAutomatically")->isEnabled());
}

TEST_F(SettingsUpdatesTest, LiveUpdateCaptionFollowsTheSetting) {
    // Only an eligible build shows the row that holds this caption.
    services.updates.eligibility = [] { return UpdateEligibility{UpdateEligibility::Kind::eligible, ""}; };
    open();
    // The same label is read after both changes, so the caption has to be rewritten in place,
    // without the window being reopened.
    auto* note = row("updates", "updatesWithoutQuitting")->findChild<QLabel*>("updatesWithoutQuittingNote");
    config->setUpdatesWithoutQuitting(true);
    EXPECT_TRUE(note->text().startsWith("A new version takes over your running sessions"));
    config->setUpdatesWithoutQuitting(false);
    EXPECT_EQ(note->text(),
              "Updates wait for you to restart or quit Zorvik, and every session closes when they install.");
}

TEST_F(SettingsUpdatesTest, SkippedVersionShowsUntilUnskipped) {
    open();
    EXPECT_FALSE(shown().count("updates/skipped"));
    // Set while the window is open: the row has to appear from the config change alone.
    config->setUpdatesSkippedVersion("1.3.0");
    EXPECT_TRUE(shown().count("updates/skipped"));
    EXPECT_EQ(row("updates", "skipped")->findChild<QLabel*>("skippedVersion")->text(), "1.3.0");
    row("updates", "skipped")->findChild<QPushButton*>("unskip")->click();
    // Unskipping leaves the setting without a value rather than with an empty string, and the row
    // goes away with it.
    EXPECT_EQ(config->updatesSkippedVersion(), std::nullopt);
    EXPECT_FALSE(shown().count("updates/skipped"));
}

TEST_F(SettingsUpdatesTest, RolledBackVersionsComeFromTheLedgerOnEachOpening) {
    // The three entries differ in reason and in report address: a web one, none, and a file: one.
    // Reasons are stored as keys and shown as words, so mainThreadHung reads "stopped responding".
    writeLedger(R"([
      {"version":"1.4.0","fromVersion":"1.3.2","reason":"crashed","at":"2026-11-02T10:00:00Z",
       "reportURL":"https://issues.zorvik.example/new?labels=update&title=Update"},
      {"version":"1.5.0","fromVersion":"1.3.2","reason":"mainThreadHung","at":"2026-11-09T10:00:00Z"},
      {"version":"1.6.0","fromVersion":"1.3.2","reason":"handoffFailed","at":"2026-11-10T10:00:00Z",
       "reportURL":"file:///etc/passwd"}
    ])");
    open();
    EXPECT_EQ(rolledBackTexts(),
              (std::vector<std::string>{"1.4.0 (crashed)", "1.5.0 (stopped responding)", "1.6.0 (handoff failed)"}));
    // "Report…" only with a web address.
    EXPECT_NE(entry(0)->findChild<QPushButton*>("report"), nullptr);
    EXPECT_EQ(entry(1)->findChild<QPushButton*>("report"), nullptr);
    EXPECT_EQ(entry(2)->findChild<QPushButton*>("report"), nullptr);
    entry(0)->findChild<QPushButton*>("report")->click();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].host(), "issues.zorvik.example");

    // Allow Again goes through the checker's hook, then the list is read anew.
    services.updates.allowAgain = [this](const std::string& v) {
        allowedAgain.push_back(v);
        RollbackLedger::allow(v, updates);
    };
    // The window open until now was built before the hook was set, so a new one is needed.
    window.reset();
    open();
    entry(1)->findChild<QPushButton*>("allowAgain")->click();
    EXPECT_EQ(allowedAgain, std::vector<std::string>{"1.5.0"});
    EXPECT_EQ(rolledBackTexts(), (std::vector<std::string>{"1.4.0 (crashed)", "1.6.0 (handoff failed)"}));

    // A ledger written while the window is closed shows at the next opening;
    // a malformed one lists nothing.
    window->close();
    writeLedger("{ not json");
    open();
    EXPECT_TRUE(rolledBackTexts().empty());
    EXPECT_NE(row("updates", "rolledBack")->findChild<QLabel*>("rolledBackProblem")->text().indexOf(
                  "it does not hold a list of rollbacks"),
              -1);
    window->close();
    std::filesystem::remove(updates / RollbackLedger::fileName);
    open();
    // A missing ledger is no problem to report, so the row is hidden rather than shown with an
    // explanation.
    EXPECT_FALSE(shown().count("updates/rolledBack"));
}

// No allowAgain hook is set, so the window itself has to edit the ledger. Removing the sole entry
// also hides the row.
TEST_F(SettingsUpdatesTest, AllowAgainWithoutACheckerDropsTheVersionFromTheLedger) {
    writeLedger(R"([{"version":"1.4.0","fromVersion":"1.3.2","reason":"crashed","at":"2026-11-02T10:00:00Z"}])");
    open();
    entry(0)->findChild<QPushButton*>("allowAgain")->click();
    EXPECT_TRUE(RollbackLedger::entries(updates).empty());
    EXPECT_FALSE(shown().count("updates/rolledBack"));
}

TEST_F(SettingsUpdatesTest, ALongLedgerShowsItsNewestAndAnUnreadableOneSaysWhy) {
    // Records are one second apart, so the order of writing is also the order in time. Of 0 to 59
    // the newest 20 are 40 to 59, shown oldest first.
    for (int i = 0; i < 60; ++i)
        RollbackLedger::record({"1.4." + std::to_string(i), "1.3.2", RollbackReason::crashed,
                                std::chrono::sys_seconds(std::chrono::seconds(1'800'000'000 + i)), std::nullopt},
                               updates);
    open();
    const auto texts = rolledBackTexts();
    // Stops the test here on a wrong count, since front() and back() need a list that is not
    // empty.
    ASSERT_EQ(texts.size(), 20u);
    EXPECT_EQ(texts.front(), "1.4.40 (crashed)");
    EXPECT_EQ(texts.back(), "1.4.59 (crashed)");
    EXPECT_EQ(row("updates", "rolledBack")->findChild<QLabel*>("rolledBackCount")->text(),
              "Showing the 20 most recent of 60 rolled-back versions.");
    // Allow Again on a shown one reads the list again.
    entry(19)->findChild<QPushButton*>("allowAgain")->click();
    // Index 19 was 1.4.59. With 59 left, the list still has older versions to draw on, and its
    // last line becomes 1.4.58.
    EXPECT_EQ(rolledBackTexts().back(), "1.4.58 (crashed)");
    EXPECT_EQ(row("updates", "rolledBack")->findChild<QLabel*>("rolledBackCount")->text(),
              "Showing the 20 most recent of 59 rolled-back versions.");

    // A FIFO in the ledger's place neither hangs the window nor hides: the
    // section says why the list is empty.
    window->close();
    // mkfifo() fails if the path already exists, so the real ledger has to go first.
    std::filesystem::remove(updates / RollbackLedger::fileName);
    // Opening a FIFO for reading normally blocks until a writer comes, and none does here. Mode
    // 0600 lets the owner read it, so the refusal has to come from the file type, not from
    // permissions.
    ASSERT_EQ(::mkfifo((updates / RollbackLedger::fileName).c_str(), 0600), 0);
    open();
    EXPECT_TRUE(rolledBackTexts().empty());
    EXPECT_TRUE(shown().count("updates/rolledBack"));
    EXPECT_EQ(row("updates", "rolledBack")->findChild<QLabel*>("rolledBackProblem")->text().toStdString(),
              "Zorvik could not read its list of rolled-back versions \u201c" +
                  (updates / RollbackLedger::fileName).string() +
                  "\u201d (it is not a regular file), so a version rolled back before may be offered again.");
}

struct SettingsPrivacyTest : test::SettingsFixture {
    // Looks the label up on each call, so it gives the text as it stands after the latest click.
    QString installID() { return row("privacy", "installID")->findChild<QLabel*>("installID")->text(); }
};

TEST_F(SettingsPrivacyTest, InstallIDFollowsTheSwitch) {
    // Set before opening, so the test starts from off whatever the default is.
    config->setTelemetryEnabled(false);
    open();
    auto* share = in<QCheckBox>("privacy", "telemetry");
    EXPECT_TRUE(share->isEnabled());
    EXPECT_FALSE(share->isChecked());
    EXPECT_EQ(installID(), "none");
    EXPECT_EQ(row("privacy", "telemetry")->findChild<QLabel*>("environmentOptOut"), nullptr);
    share->click();
    // The ID is created by switching on. The check also guards the dereference below.
    ASSERT_TRUE(config->telemetryInstallID().has_value());
    // The size is checked apart from the text because substr(0, 8) of a shorter ID would return
    // all of it and still match.
    EXPECT_EQ(installID().size(), 8);
    EXPECT_EQ(installID().toStdString(), config->telemetryInstallID()->substr(0, 8));
    share->click();
    // Switching off erases the ID itself, not just its display.
    EXPECT_EQ(config->telemetryInstallID(), std::nullopt);
    EXPECT_EQ(installID(), "none");
}

TEST_F(SettingsPrivacyTest, EnvironmentOptOutGreysTheSwitchAndSaysWhy) {
    config->setTelemetryEnabled(true);
    services.telemetryDisabledByEnvironment = true;
    open();
    auto* share = in<QCheckBox>("privacy", "telemetry");
    EXPECT_FALSE(share->isEnabled());
    // Unlike the automatic update check, which is shown unticked when the build cannot check, this
    // switch keeps showing the stored choice and is only greyed.
    EXPECT_TRUE(share->isChecked()) << "the stored value still shows";
    auto* note = row("privacy", "telemetry")->findChild<QLabel*>("environmentOptOut");
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(note->text().startsWith("Switched off for this launch by DO_NOT_TRACK"));
}

// The caption under the switch says what this build does: on or off from
// the start, and whether reports can leave the computer at all.
TEST_F(SettingsPrivacyTest, ReportingNoteSaysWhatThisBuildDoes) {
    struct Case {
        bool onByDefault, hasDestination;
        const char* starts;
        bool saysNothingLeaves;
    };
    // The four cases are the full set of flag pairs. The default decides how the note starts, and
    // the destination alone decides whether it says that nothing leaves. The first and last notes
    // both start with "On by default.", so that second check tells them apart.
    const Case cases[] = {
        {true, true, "On by default. Zorvik reports which features get used", false},
        {false, true, "Off by default in this build. Switched on, Zorvik reports which features get used", false},
        {false, false, "Off by default in this build.", true},
        {true, false, "On by default.", true},
    };
    for (const Case& c : cases) {
        // Names the case in each failure below, as most of these checks print no case of their
        // own.
        SCOPED_TRACE(c.starts);
        window.reset();
        services.telemetryOnByDefault = c.onByDefault;
        services.telemetryHasDestination = c.hasDestination;
        open();
        auto* note = row("privacy", "telemetry")->findChild<QLabel*>("reportingNote");
        ASSERT_NE(note, nullptr);
        EXPECT_TRUE(note->text().startsWith(c.starts)) << note->text().toStdString();
        EXPECT_EQ(note->text().contains("nothing leaves this computer"), c.saysNothingLeaves);
        EXPECT_EQ(note->text().contains("On by default"), c.onByDefault);
        EXPECT_TRUE(note->text().contains("It never sends terminal output"));
    }
}

TEST_F(SettingsPrivacyTest, LegalLinksOpenOnlyWebAddresses) {
    struct Case {
        const char* privacy;
        const char* terms;
        std::vector<QString> buttons;
    };
    // Plain http counts as a web address, while javascript: gets no button. One refused address
    // does not take the other link's button away.
    const Case cases[] = {
        {"", "", {}},
        {"https://zorvik.example/privacy", "", {"Privacy Policy"}},
        {"javascript:alert(1)", "http://zorvik.example/terms", {"Terms of Use"}},
        {"https://zorvik.example/privacy", "https://zorvik.example/terms", {"Privacy Policy", "Terms of Use"}},
    };
    for (const Case& c : cases) {
        window.reset();
        services.privacyPolicyUrl = QUrl(c.privacy);
        services.termsOfUseUrl = QUrl(c.terms);
        open();
        std::vector<QString> buttons;
        // With no links the row may be absent or merely empty; both leave the list of buttons
        // empty.
        if (QWidget* legal = row("privacy", "legal"))
            for (QPushButton* b : legal->findChildren<QPushButton*>())
                buttons.push_back(b->text());
        EXPECT_EQ(buttons, c.buttons) << c.privacy << " " << c.terms;
    }
    // Uses the window left by the last case, which has both links, so button 1 is Terms of Use.
    // Clearing the record makes the count below stand for this click alone.
    opened.clear();
    row("privacy", "legal")->findChildren<QPushButton*>()[1]->click();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QUrl("https://zorvik.example/terms"));
}

} // namespace
} // namespace zorvik
