// The staged rollout: the feed's fetch, the percentage in force, the
// decision with fixed times, the bucket, asking again after a deferral,
// and the last verdict's hold on the install at quit.
#include "update/RollbackLedger.h"
#include "update/RolloutDecision.h"
#include "update/TransferThread.h"

#include "telemetry/TelemetryEvent.h"

#include "FeedTestSupport.h"
#include "LoopbackHttpServer.h"
#include "ManualScheduler.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>
#include <map>

namespace zorvik {

// Must stay outside the unnamed namespace so that GoogleTest finds it by argument-dependent
// lookup.
void PrintTo(const RolloutVerdict& v, std::ostream* os) {
    // Indexed by the enum's value, so the names must keep the order of RolloutVerdict::Kind. A
    // kind added there needs a name here, or the index runs past the array.
    static const char* names[] = {"proceed", "notYet", "paused", "rolledBackHere", "deferred"};
    *os << names[int(v.kind)];
    if (v.kind == RolloutVerdict::Kind::notYet)
        *os << "(" << v.percent << ")";
}

namespace {

using namespace std::chrono;
using namespace std::chrono_literals;
using test::LoopbackHttpServer;
using Reply = LoopbackHttpServer::Reply;
using Kind = RolloutFetch::Kind;
using V = RolloutVerdict;
using Time = system_clock::time_point;

// The same instant as the first stage in goodRollout, so the stage at 5 % has just begun at t0.
const Time t0 = sys_days(2025y / March / 1) + 12h;

// The note and generatedBy keys are not part of what is read; the feed must load in spite of them.
// The second stage has a fraction and an offset to show that stage times accept both.
const char* const goodRollout =
    R"({"releases":{"1.4.0":{"stages":[{"at":"2025-03-01T12:00:00Z","percent":5},)"
    R"({"at":"2025-03-03T12:00:00.250+01:00","percent":50}],"paused":false,"note":"x"}},"generatedBy":"ci"})";

// Dereferences without a check, so it may only be given text that parses.
SemanticVersion version(const char* text) { return *SemanticVersion::parse(text); }

// Builds a fetch result by hand, so the decision can be tested without a server.
RolloutFetch loaded(std::map<std::string, Rollout::Entry> releases) { return {Kind::loaded, {std::move(releases)}}; }

TEST(Rollout, FetchOutcomes) {
    struct Case {
        const char* path;
        Reply reply;
        Kind kind;
    };
    // The three failures matter because the gate treats them differently. Only a 404 means there
    // is no rollout; other error statuses and a broken connection mean it could not be reached. A
    // body that was received but cannot be used is malformed, and one bad stage spoils the whole
    // feed. An entry with no fields is still valid.
    const Case cases[] = {
        {"/ok.json", {.body = goodRollout}, Kind::loaded},
        {"/missing.json", {.status = 404}, Kind::absent},
        {"/busy.json", {.status = 503}, Kind::unreachable},
        {"/teapot.json", {.status = 418}, Kind::unreachable},
        {"/reset.json", {.reset = true}, Kind::unreachable},
        {"/endless.json", {.stream = "{", .streamBytes = -1}, Kind::malformed},
        {"/bad-at.json", {.body = R"({"releases":{"1.4.0":{"stages":[{"at":"soon","percent":5}]}}})"}, Kind::malformed},
        {"/zoneless.json", {.body = R"({"releases":{"1.4.0":{"stages":[{"at":"2025-03-01T12:00:00","percent":5}]}}})"},
         Kind::malformed},
        {"/no-percent.json", {.body = R"({"releases":{"1.4.0":{"stages":[{"at":"2025-03-01T12:00:00Z"}]}}})"},
         Kind::malformed},
        {"/paused-text.json", {.body = R"({"releases":{"1.4.0":{"paused":"yes"}}})"}, Kind::malformed},
        {"/no-releases.json", {.body = R"({"1.4.0":{}})"}, Kind::malformed},
        {"/empty-entry.json", {.body = R"({"releases":{"1.4.0":{}}})"}, Kind::loaded},
    };
    LoopbackHttpServer server;
    TransferThread transfers;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        server.script(c.path, {c.reply});
        const auto result = test::await<RolloutFetch>(
            [&](auto done) { return RolloutFetch::fetch(transfers, test::qurl(server.url(c.path)), done); });
        ASSERT_TRUE(result);
        EXPECT_EQ(result->kind, c.kind);
        // A cached rollout could hide a pause, so each request has to ask for a fresh copy.
        EXPECT_EQ(server.requests(c.path).at(0).header("cache-control"), "no-cache");
    }

    const auto ok = test::await<RolloutFetch>(
        [&](auto done) { return RolloutFetch::fetch(transfers, test::qurl(server.url("/ok.json")), done); });
    ASSERT_TRUE(ok && ok->kind == Kind::loaded);
    // The second stage is 12:00:00.250 at +01:00 two days later, that is 11:00:00.250 UTC, or t0 +
    // 48h - 1h + 250ms.
    EXPECT_EQ(ok->rollout.releases.at("1.4.0"),
              (Rollout::Entry{{{t0, 5}, {t0 + 48h - 1h + 250ms, 50}}, false}));

    QTemporaryDir dir;
    std::ofstream(dir.filePath("rollout.json").toStdString()) << goodRollout;
    struct Local {
        const char* name;
        std::optional<QUrl> address;
        Kind kind;
    };
    // Addresses that are not served by the test server map to the same kinds: a missing file
    // counts as absent, like a 404, and so does having no address, while a port nobody listens on
    // is unreachable.
    const Local locals[] = {
        {"file", QUrl::fromLocalFile(dir.filePath("rollout.json")), Kind::loaded},
        {"missing file", QUrl::fromLocalFile(dir.filePath("none.json")), Kind::absent},
        {"no address", std::nullopt, Kind::absent},
        {"dead port", test::closedPortUrl("/rollout.json"), Kind::unreachable},
    };
    for (const auto& c : locals) {
        SCOPED_TRACE(c.name);
        const auto result =
            test::await<RolloutFetch>([&](auto done) { return RolloutFetch::fetch(transfers, c.address, done); });
        ASSERT_TRUE(result);
        EXPECT_EQ(result->kind, c.kind);
    }
}

TEST(Rollout, PercentInForce) {
    struct Case {
        const char* name;
        std::vector<Rollout::Stage> stages;
        Time at;
        double percent;
    };
    // The stage in force is the one with the latest start that is not after the given time,
    // wherever it stands in the list; of equal starts the later listed wins. With 50 % from t0 +
    // 1h and 5 % from t0, half an hour in gives 5 and the full hour gives 50. Before any stage the
    // answer is 0, and results are held between 0 and 100.
    const Case cases[] = {
        {"out of order", {{t0 + 1h, 50}, {t0, 5}}, t0 + 30min, 5},
        {"out of order, later", {{t0 + 1h, 50}, {t0, 5}}, t0 + 1h, 50},
        {"equal starts: the later listed", {{t0, 20}, {t0, 30}}, t0, 30},
        {"equal starts, other order", {{t0, 30}, {t0, 20}}, t0 + 1s, 20},
        {"above 100", {{t0, 150}}, t0, 100},
        {"below 0", {{t0, -5}}, t0, 0},
        {"not reached", {{t0 + 1s, 50}}, t0, 0},
        {"no stages", {}, t0, 0},
        {"a fraction", {{t0, 0.01}}, t0 + 24h, 0.01},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The outer parentheses are needed: the preprocessor does not treat braces as grouping, so
        // the comma inside them would split the macro's arguments.
        EXPECT_DOUBLE_EQ((Rollout::Entry{c.stages, false}.percent(c.at)), c.percent);
    }
}

// The rows fix the order of the checks. The ledger comes first and holds even when the user asked.
// A feed that is absent or malformed lets the update through, and an unreachable one may defer it.
// A pause also binds the user, but a percentage does not.
TEST(Rollout, Gate) {
    const auto day = 24h;
    // Half of the 10,000 buckets are admitted, used by the rows on either side of the boundary.
    const auto at50 = loaded({{"1.4.0", {{{t0, 50}}, false}}});
    struct Case {
        const char* name;
        const char* offered;
        std::optional<Time> publishedAt;
        RolloutFetch rollout;
        std::int64_t bucket;
        std::set<std::string> rolledBack;
        bool user;
        V verdict;
    };
    // A bucket is admitted when it is below the percentage times 100: 50 % admits 0 to 4999, and
    // 0.01 % admits bucket 0 alone. An unreachable feed defers for up to 604800 s after
    // publication, that second included; one second more proceeds. Without a publication date
    // there is nothing to measure from, so it proceeds. The feed is searched by the version's
    // text, so an entry under 01.4.0 does not apply to 1.4.0, not even its pause.
    const Case cases[] = {
        {"rolled back, everybody admitted", "1.4.0", t0, loaded({{"1.4.0", {{{t0, 100}}, false}}}), 0, {"1.4.0"}, false,
         {V::Kind::rolledBackHere}},
        {"rolled back, the user asked", "1.4.0", t0, {}, 0, {"1.4.0"}, true, {V::Kind::rolledBackHere}},
        {"another version rolled back", "1.4.0", t0, {}, 0, {"1.3.0"}, false, {V::Kind::proceed}},
        {"absent", "1.4.0", t0, {Kind::absent}, 9999, {}, false, {V::Kind::proceed}},
        {"malformed", "1.4.0", t0, {Kind::malformed}, 9999, {}, false, {V::Kind::proceed}},
        {"unreachable, 3 days", "1.4.0", t0 - 3 * day, {Kind::unreachable}, 0, {}, false, {V::Kind::deferred}},
        {"unreachable, 8 days", "1.4.0", t0 - 8 * day, {Kind::unreachable}, 0, {}, false, {V::Kind::proceed}},
        {"unreachable, exactly 7 days", "1.4.0", t0 - 604800s, {Kind::unreachable}, 0, {}, false, {V::Kind::deferred}},
        {"unreachable, 7 days and a second", "1.4.0", t0 - 604801s, {Kind::unreachable}, 0, {}, false,
         {V::Kind::proceed}},
        {"unreachable, published later", "1.4.0", t0 + day, {Kind::unreachable}, 0, {}, false, {V::Kind::deferred}},
        {"unreachable, no publication", "1.4.0", std::nullopt, {Kind::unreachable}, 0, {}, false, {V::Kind::proceed}},
        {"unreachable, the user asked", "1.4.0", t0 - 3 * day, {Kind::unreachable}, 0, {}, true, {V::Kind::proceed}},
        {"not listed", "1.5.0", t0, at50, 9999, {}, false, {V::Kind::proceed}},
        {"listed another way", "1.4.0", t0, loaded({{"01.4.0", {{{t0, 0}}, true}}}), 0, {}, false, {V::Kind::proceed}},
        {"paused, the user asked", "1.4.0", t0, loaded({{"1.4.0", {{{t0, 100}}, true}}}), 0, {}, true,
         {V::Kind::paused}},
        {"0 %, the user asked", "1.4.0", t0, loaded({{"1.4.0", {{{t0, 0}}, false}}}), 0, {}, true, {V::Kind::proceed}},
        {"0 %, bucket 0", "1.4.0", t0, loaded({{"1.4.0", {{{t0, 0}}, false}}}), 0, {}, false, {V::Kind::notYet, 0}},
        {"0.01 %, bucket 0", "1.4.0", t0, loaded({{"1.4.0", {{{t0, 0.01}}, false}}}), 0, {}, false, {V::Kind::proceed}},
        {"0.01 %, bucket 1", "1.4.0", t0, loaded({{"1.4.0", {{{t0, 0.01}}, false}}}), 1, {}, false,
         {V::Kind::notYet, 0.01}},
        {"100 %, bucket 9999", "1.4.0", t0, loaded({{"1.4.0", {{{t0, 100}}, false}}}), 9999, {}, false,
         {V::Kind::proceed}},
        {"150 %, bucket 9999", "1.4.0", t0, loaded({{"1.4.0", {{{t0, 150}}, false}}}), 9999, {}, false,
         {V::Kind::proceed}},
        {"-5 %, bucket 0", "1.4.0", t0, loaded({{"1.4.0", {{{t0, -5}}, false}}}), 0, {}, false, {V::Kind::notYet, 0}},
        {"50 %, bucket 4999", "1.4.0", t0, at50, 4999, {}, false, {V::Kind::proceed}},
        {"50 %, bucket 5000", "1.4.0", t0, at50, 5000, {}, false, {V::Kind::notYet, 50}},
        {"no stage reached", "1.4.0", t0, loaded({{"1.4.0", {{{t0 + 1s, 50}}, false}}}), 0, {}, false,
         {V::Kind::notYet, 0}},
        {"out of order at half an hour", "1.4.0", t0, loaded({{"1.4.0", {{{t0 + 1h, 50}, {t0 - 30min, 5}}, false}}}),
         499, {}, false, {V::Kind::proceed}},
        {"prerelease listed by its text", "1.5.0-beta.2", t0, loaded({{"1.5.0-beta.2", {{{t0, 10}}, false}}}), 1000, {},
         false, {V::Kind::notYet, 10}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The time and the length of the window are passed in, so the rows at the edge of the
        // window do not depend on the real clock.
        EXPECT_EQ(RolloutDecision::gate(version(c.offered), c.publishedAt, c.rollout, c.bucket, c.rolledBack, c.user, t0,
                                        RolloutDecision::deferralWindow),
                  c.verdict);
    }
}

TEST(Rollout, BucketFromTheEnvironment) {
    struct Case {
        std::optional<std::string> env;
        std::optional<std::int64_t> configured;
        std::int64_t bucket;
    };
    // The whole text must be a number from 0 to 9999; leading zeros and a plus sign are allowed,
    // so 0042 is 42. Anything else, including spaces at either end, is passed over in favour of
    // the configured bucket, and without one the result is 0, the first bucket to be admitted.
    const Case cases[] = {
        {"0042", 7, 42},    {"0", 7, 0},         {"9999", 7, 9999}, {"+12", 7, 12},
        {"10000", 7, 7},    {"-1", 7, 7},        {"half", 7, 7},    {"", 7, 7},
        {" 42", 7, 7},      {"42 ", 7, 7},       {"4.2", 7, 7},     {std::nullopt, 7, 7},
        {std::nullopt, std::nullopt, 0},         {"seven", std::nullopt, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.env.value_or("(unset)"));
        // Answers to this one name only. Code that asked for another variable would get nothing
        // and fall back to 7, failing the rows whose text is valid.
        const auto lookup = [&](const char* name) -> std::optional<std::string> {
            return std::string(name) == "ZORVIK_ROLLOUT_BUCKET" ? c.env : std::nullopt;
        };
        EXPECT_EQ(RolloutDecision::rolloutBucket(lookup, c.configured), c.bucket);
    }
}

TEST(Rollout, MayAskAgainAfterADeferral) {
    const Time ten = sys_days(2025y / March / 1) + 10h;
    const HandoffDeferral deferral{"1.4.0", ten};
    struct Case {
        const char* name;
        std::optional<HandoffDeferral> deferred;
        const char* version;
        std::optional<Time> lastCheck;
        bool may;
    };
    // After a deferral the same version may be asked about only once a check has happened strictly
    // later than the deferral. A check in the same instant does not count, and neither does having
    // none. Another version is not held at all.
    const Case cases[] = {
        {"nothing deferred", std::nullopt, "1.4.0", std::nullopt, true},
        {"checked at 09:59", deferral, "1.4.0", ten - 1min, false},
        {"checked at 10:00", deferral, "1.4.0", ten, false},
        {"checked at 10:01", deferral, "1.4.0", ten + 1min, true},
        {"never checked", deferral, "1.4.0", std::nullopt, false},
        {"another version", deferral, "1.5.0", ten - 1min, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RolloutDecision::mayAskRolloutAgain(c.deferred, c.version, c.lastCheck), c.may);
    }
}

// The install at quit: never a version rolled back here; a verdict that
// held the version back holds its install for 21600 s, and only its own.
TEST(Rollout, TheLastVerdictHoldsTheInstallAtQuitForSixHours) {
    // The four records differ only in their verdict, so a difference between the rows below comes
    // from the kind, the version, the ledger or the time.
    const RolloutRecord paused{"1.5.0", {V::Kind::paused}, t0};
    const RolloutRecord rolledBack{"1.5.0", {V::Kind::rolledBackHere}, t0};
    const RolloutRecord notYet{"1.5.0", {V::Kind::notYet, 10}, t0};
    const RolloutRecord deferred{"1.5.0", {V::Kind::deferred}, t0};
    struct Case {
        const char* name;
        std::optional<RolloutRecord> last;
        const char* version;
        std::set<std::string> ledger;
        Time now;
        bool may;
    };
    // Of the verdicts, paused and rolledBackHere hold the install, for their own version and while
    // less than 21600 s have passed: 21599 is held, 21600 is free. The notYet and deferred rows
    // are free at once. The ledger is a separate bar without a time limit, so it still refuses
    // after the hold has run out. The rolledBackHere row has an empty ledger to show that the
    // verdict holds by itself.
    const Case cases[] = {
        {"no verdict", std::nullopt, "1.5.0", {}, t0, true},
        {"no verdict, in the ledger", std::nullopt, "1.5.0", {"1.5.0"}, t0, false},
        {"another version in the ledger", std::nullopt, "1.5.0", {"1.4.0"}, t0, true},
        {"paused, at once", paused, "1.5.0", {}, t0, false},
        {"paused, 21599 s later", paused, "1.5.0", {}, t0 + 21599s, false},
        {"paused, 21600 s later", paused, "1.5.0", {}, t0 + 21600s, true},
        {"paused, another version", paused, "1.4.0", {}, t0, true},
        {"rolled back here, 21599 s later", rolledBack, "1.5.0", {}, t0 + 21599s, false},
        {"not yet", notYet, "1.5.0", {}, t0, true},
        {"deferred", deferred, "1.5.0", {}, t0, true},
        {"not yet, in the ledger", notYet, "1.5.0", {"1.5.0"}, t0, false},
        {"paused, 21600 s later, in the ledger", paused, "1.5.0", {"1.5.0"}, t0 + 21600s, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RolloutDecision::mayInstallAtQuit(c.last, c.version, c.ledger, c.now), c.may);
    }
}

// The whole verdict: feed, ledger, bucket and clock from the caller; an
// unreadable feed reported once.
TEST(Rollout, VerdictForARelease) {
    LoopbackHttpServer server;
    server.script("/good.json", {{.body = goodRollout}});
    server.script("/bad-at.json", {{.body = R"({"releases":{"1.4.0":{"stages":[{"at":"2025-03-01","percent":5}]}}})"}});
    server.script("/busy.json", {{.status = 503}});
    QTemporaryDir updates;
    // Ledger entries carry whole seconds while t0 has the system clock's finer type, so it must be
    // rounded down explicitly. This entry is what makes 1.3.0 a version rolled back here.
    RollbackLedger::record({"1.3.0", "1.2.0", RollbackReason::crashed, floor<seconds>(t0), std::nullopt},
                           updates.path().toStdString());
    TransferThread transfers;

    struct Case {
        const char* name;
        const char* path;
        const char* version;
        std::optional<std::string> publishedAt;
        std::int64_t bucket;
        bool user;
        V verdict;
        bool recorded;
        int unreadableEvents;
    };
    // The feed is at 5 %, so bucket 499 is in and 500 is out. The publication of 26 February is
    // three days old and defers; the same time without a zone does not parse, counts as no date
    // and proceeds. The text 1.4 is not a full version, so it proceeds with no record to keep.
    const Case cases[] = {
        {"at 5 %, bucket 499", "/good.json", "1.4.0", std::nullopt, 499, false, {V::Kind::proceed}, true, 0},
        {"at 5 %, bucket 500", "/good.json", "1.4.0", std::nullopt, 500, false, {V::Kind::notYet, 5}, true, 0},
        {"rolled back here", "/good.json", "1.3.0", std::nullopt, 0, true, {V::Kind::rolledBackHere}, true, 0},
        {"unreadable feed", "/bad-at.json", "1.4.0", std::nullopt, 9999, false, {V::Kind::proceed}, true, 1},
        {"unreachable, 3 days", "/busy.json", "1.4.0", "2025-02-26T12:00:00Z", 0, false, {V::Kind::deferred}, true,
         0},
        {"unreachable, fractional publication", "/busy.json", "1.4.0", "2025-02-21T12:00:00.5+00:00", 0, false,
         {V::Kind::proceed}, true, 0},
        {"unreachable, zoneless publication", "/busy.json", "1.4.0", "2025-02-26T12:00:00", 0, false,
         {V::Kind::proceed}, true, 0},
        {"version that does not parse", "/good.json", "1.4", std::nullopt, 0, false, {V::Kind::proceed}, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The server is shared by all cases, so requests are counted from here.
        const std::size_t before = server.requests().size();
        std::vector<TelemetryEvent> events;
        // Everything the decision depends on comes in through the context: the feed's address, the
        // ledger's folder, the bucket, the clock and the event sink. The clock stands at t0 + 10s,
        // just inside the first stage.
        RolloutDecision::Context context{&transfers,
                                         test::qurl(server.url(c.path)),
                                         updates.path().toStdString(),
                                         [&] { return c.bucket; },
                                         std::make_shared<test::ManualScheduler>(t0 + 10s),
                                         [&](const TelemetryEvent& e) { events.push_back(e); }};
        Appcast::Release release{c.version, test::qurl("https://d.zorvik.invalid/z.tar.gz"), "ff"};
        release.publishedAt = c.publishedAt;
        std::optional<std::pair<V, std::optional<RolloutRecord>>> outcome;
        FeedFetch fetch = RolloutDecision::rolloutVerdict(release, c.user, context, [&](V v, auto record) {
            outcome.emplace(v, record);
        });
        // The answer may arrive after the call has returned, so the test waits for it before
        // looking at the outcome. A timeout stops the test here instead of reading an empty
        // optional.
        ASSERT_TRUE(test::spinUntil([&] { return outcome.has_value(); }));
        EXPECT_EQ(outcome->first, c.verdict);
        ASSERT_EQ(outcome->second.has_value(), c.recorded);
        if (c.recorded) {
            EXPECT_EQ(outcome->second->version, c.version);
            EXPECT_EQ(outcome->second->verdict, c.verdict);
            // The record is stamped by the scheduler's clock, the time from which the hold at quit
            // is measured.
            EXPECT_EQ(outcome->second->at, t0 + 10s);
        }
        // A version rolled back here still costs one fetch; only the text that does not parse is
        // answered without asking the server.
        EXPECT_EQ(server.requests().size() - before, c.recorded ? 1u : 0u) << "a fetch only for a version";
        // Only the malformed feed is reported. An unreachable one is not, whether the update is
        // deferred or goes ahead.
        EXPECT_EQ(events.size(), std::size_t(c.unreadableEvents));
        for (const auto& e : events)
            EXPECT_EQ(e.name(), "update_rollout_unreadable");
    }
}

} // namespace
} // namespace zorvik
