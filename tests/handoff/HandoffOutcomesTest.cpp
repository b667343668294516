// What the live handoff's outcome does to the updater, through the live
// update starter: a rollback the giving side reports (ledger, the
// immediate usage report, the hold and its notice, checking again), a
// commit, and the old version stepping aside.
#include "../update/CheckerRig.h"

#include "handoff/AppChrome.h"
#include "handoff/GivingHandoff.h"
#include "handoff/HandoffState.h"
#include "handoff/LiveUpdateStarter.h"
#include "telemetry/Telemetry.h"
#include "telemetry/TelemetrySender.h"

#include <QUrlQuery>

#include <gtest/gtest.h>

namespace zorvik {
namespace {

using namespace std::chrono_literals;
// The checker with a starter over the application's giving side, whose
// outcome signals are sent by hand: nothing is ever begun.
struct OutcomeRig : test::CheckerRig {
    using test::CheckerRig::CheckerRig;
    HandoffState state{HandoffRole::none};
    AppChrome chrome{true};
    std::shared_ptr<GivingHandoff> giving = GivingHandoff::make(state, chrome, timers);
    std::unique_ptr<LiveUpdateStarter> starter;

    void make() {
        starter.reset();
        test::CheckerRig::make();
        starter = std::make_unique<LiveUpdateStarter>(LiveUpdateStarter::Parts{*checker, giving.get(), nullptr, {}});
    }
    void rolledBack(Appcast::Release release, RollbackReason reason, double trial, int sessions, bool bundleRestored) {
        emit giving->rolledBack(HandoffRollbackReport{std::move(release), reason, trial, sessions, true,
                                                      bundleRestored});
    }
};

// Telemetry that may send, with a fixed install id.
class OpenSettings : public TelemetrySettings {
public:
    bool telemetryEnabled() const override { return true; }
    bool onboardingSeen() const override { return true; }
    std::optional<std::string> telemetryInstallIDForToday(std::chrono::system_clock::time_point) override {
        return "00000000-0000-4000-8000-000000000000";
    }
};

std::unique_ptr<Telemetry> telemetryTo(const std::string& base, TelemetrySettings& settings) {
    Telemetry::Parts parts;
    parts.environment = TelemetryEnvironment::from(
        [base](const char* name) -> std::optional<std::string> {
            if (std::string_view(name) == "ZORVIK_TELEMETRY_ENDPOINT")
                return base;
            return std::nullopt;
        },
        "");
    auto t = std::make_unique<Telemetry>(std::move(parts));
    t->configure(&settings);
    return t;
}

TEST(HandoffOutcomes, ARollbackIsRecordedReportedShownAndCheckedAgain) {
    OutcomeRig r;
    OpenSettings settings;
    auto telemetry = telemetryTo(r.server.url("/t"), settings);
    r.services.sendNow = [&](const TelemetryEvent& e, std::string_view path) { telemetry->sendNow(e, path); };
    const auto release = r.offer("1.5.0", {{"reportURL", "https://example.invalid/issues/new?labels=update"}});
    r.stageOnDisk("1.5.0");
    r.make();
    r.checker->configure(r.config.get());
    ASSERT_EQ(r.phase(), "ready 1.5.0");
    // The last fetch is old enough for the next automatic check to run.
    r.checker->setBannerDismissed(true);

    r.rolledBack(*Appcast::Release::fromJson(release), RollbackReason::crashed, 45, 3, true);

    EXPECT_EQ(r.phase(), "held 1.5.0 rolledBack");
    EXPECT_FALSE(r.checker->bannerDismissed());
    EXPECT_FALSE(r.checker->willInstallOnQuit());
    EXPECT_FALSE(r.exists(r.updates / "staged"));
    const auto entries = RollbackLedger::entries(r.updates);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].version, "1.5.0");
    EXPECT_EQ(entries[0].fromVersion, "1.3.0");
    EXPECT_EQ(entries[0].reason, RollbackReason::crashed);
    EXPECT_EQ(entries[0].reportURL, QUrl("https://example.invalid/issues/new?labels=update"));

    const auto notice = r.checker->handoffNotice();
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->kind, HandoffNotice::Kind::rolledBack);
    EXPECT_EQ(notice->version, "1.5.0");
    EXPECT_EQ(notice->reason, RollbackReason::crashed);
    ASSERT_TRUE(notice->reportURL);
    const QUrlQuery query(*notice->reportURL);
    EXPECT_EQ(query.queryItemValue("target-version"), "1.5.0");
    EXPECT_EQ(query.queryItemValue("zorvik-version"), "1.3.0");
    EXPECT_TRUE(query.queryItemValue("reason").startsWith("crashed"));

    ASSERT_TRUE(test::spinUntil([&] { return r.server.requests("/t/rollback").size() == 1; }));
    const auto body = nlohmann::json::parse(r.server.requests("/t/rollback")[0].body);
    ASSERT_EQ(body["events"].size(), 1u);
    EXPECT_EQ(body["events"][0]["n"], "update_rolled_back");
    EXPECT_EQ(body["events"][0]["t"], "crashed");

    // The timer runs again and a check follows 20 s later: 1.5.0 is rolled
    // back here, so that check is up to date, and the notice stays.
    EXPECT_TRUE(r.checker->timerRunning());
    r.timers->advance(19s);
    EXPECT_EQ(r.feedRequests(), 0u);
    r.timers->advance(1s);
    ASSERT_TRUE(r.settle());
    EXPECT_EQ(r.feedRequests(), 1u);
    EXPECT_EQ(r.phase(), "upToDate");
    EXPECT_EQ(r.checker->handoffNotice(), notice);
    EXPECT_TRUE(r.events.empty());
}

TEST(HandoffOutcomes, ARollbackOfAnUnparsableVersionHasNoLinkAndSendsNothing) {
    OutcomeRig r;
    r.make();
    Appcast::Release release;
    release.version = "next";
    release.url = QUrl("https://example.invalid/x.tar.gz");
    release.reportURL = QUrl("https://example.invalid/issues/new");
    r.rolledBack(release, RollbackReason::neverConfirmed, 5, 1, false);
    EXPECT_TRUE(r.sentNow.empty());
    ASSERT_TRUE(r.checker->handoffNotice());
    EXPECT_EQ(r.checker->handoffNotice()->reportURL, std::nullopt);
    EXPECT_EQ(RollbackLedger::versions(r.updates), std::set<std::string>{"next"});
    EXPECT_EQ(r.phase(), "held next rolledBack");
    // No settings were given: no check is scheduled.
    EXPECT_FALSE(r.checker->timerRunning());
}

TEST(HandoffOutcomes, ACommitRecordsTheInstallAndShowsTheSessionsCarriedOver) {
    OutcomeRig r("1.5.0");
    r.make();
    r.checker->configure(r.config.get());
    r.checker->setBannerDismissed(true);
    r.starter->handoffCompleted(4, "1.6.0");
    EXPECT_EQ(r.events, std::vector<std::string>{"update_installed on_restart=0"});
    EXPECT_FALSE(r.checker->bannerDismissed());
    EXPECT_EQ(r.checker->handoffNotice(), HandoffNotice::updated("1.5.0", 4, "1.6.0"));
    // Screens that came without some lines are counted in the notice.
    r.starter->handoffCompleted(4, "1.6.0", 2);
    EXPECT_EQ(r.checker->handoffNotice(), HandoffNotice::updated("1.5.0", 4, "1.6.0", 2));
}

TEST(HandoffOutcomes, SteppingAsideLeavesNoTimerTaskOrStagedCopy) {
    OutcomeRig r;
    r.offer("1.5.0");
    r.stageOnDisk("1.5.0");
    r.server.script("/appcast.json", {{.body = "{}", .delay = 30s}});
    r.make();
    r.checker->configure(r.config.get());
    r.checker->check(true);
    ASSERT_TRUE(r.busy());
    emit r.giving->steppedAside();
    EXPECT_FALSE(r.checker->timerRunning());
    EXPECT_FALSE(r.busy());
    EXPECT_EQ(r.phase(), "idle");
    EXPECT_FALSE(r.checker->willInstallOnQuit());
    EXPECT_EQ(r.timers->pending(), 0u);
    // The folder stays for the new version; nothing is installed at quit.
    EXPECT_TRUE(r.exists(r.updates / "staged" / "1.5.0"));
    r.checker->installIfStaged();
    EXPECT_FALSE(r.exists(r.updates / "install.sh"));
}

} // namespace
} // namespace zorvik
