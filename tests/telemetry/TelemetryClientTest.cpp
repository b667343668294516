// The telemetry client against a real HTTP server on the loopback
// interface, with its environment, clock and retry delays given.
#include "telemetry/Telemetry.h"

#include "EventLoop.h"
#include "LoopbackHttpServer.h"
#include "ManualScheduler.h"
#include "TelemetryTestSupport.h"
#include "platform/AppVersion.h"

#include <QSysInfo>
#include <QUuid>
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <map>
#include <regex>

namespace zorvik {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;
using E = TelemetryEvent;
using test::LoopbackHttpServer;
using test::spinUntil;
using Clock = Telemetry::Clock;
using test::FakeSettings;

// The network sender, noting when it is handed each request: one attempt
// of the client each. (Qt's network layer itself may send a request again
// on a fresh connection when one is reset before any answer, so the server
// can see more requests than the client made attempts.)
class CountingSender : public TelemetrySender {
public:
    // The list belongs to the fixture and is held by reference, so it has to outlive the client
    // that owns this sender. The clients are locals of the tests, which end before the fixture
    // does.
    explicit CountingSender(std::vector<std::chrono::steady_clock::time_point>& posts) : posts_(posts) {}
    void post(const QUrl& url, const QByteArray& body, Done done) override {
        // The time is taken before the request is handed on, so the gap between two entries is the
        // gap between two attempts of the client, whatever the network does with them.
        posts_.push_back(std::chrono::steady_clock::now());
        network_.post(url, body, std::move(done));
    }
    // The waiting and counting calls are passed through, so the client's view of unanswered
    // requests stays that of the real sender.
    std::size_t inFlight() const override { return network_.inFlight(); }
    void waitForReplies(std::chrono::milliseconds limit) override { network_.waitForReplies(limit); }

private:
    std::vector<std::chrono::steady_clock::time_point>& posts_;
    NetworkTelemetrySender network_;
};

struct TelemetryClient : ::testing::Test {
    LoopbackHttpServer server;
    FakeSettings settings;
    // The clock starts at nine in the morning and moves only when a test advances it. A minute
    // therefore stays within the day and 24 hours lead into the next one.
    std::shared_ptr<test::ManualScheduler> clock =
        std::make_shared<test::ManualScheduler>(std::chrono::sys_days(std::chrono::year(2026) / 12 / 12) + 9h);
    std::vector<std::chrono::steady_clock::time_point> attempts;
    std::size_t posts() const { return attempts.size(); }

    // Builds a client on the real network sender with the fixture's clock and settings. Tests vary
    // the environment, the built-in address and the retry delays; what they leave out is filled in
    // here or stays at the default.
    std::unique_ptr<Telemetry> client(std::map<std::string, std::string> vars = {},
                                      std::string builtIn = "",
                                      std::vector<std::chrono::milliseconds> delays = {}) {
        // The server's address is put in only when the test gave neither an override nor a
        // built-in address. Otherwise it would hide the very choice that the endpoint test looks
        // at.
        if (!vars.count("ZORVIK_TELEMETRY_ENDPOINT") && builtIn.empty())
            vars["ZORVIK_TELEMETRY_ENDPOINT"] = server.url("/base");
        Telemetry::Parts parts;
        parts.environment = TelemetryEnvironment::from(
            [vars](const char* name) -> std::optional<std::string> {
                auto it = vars.find(name);
                return it == vars.end() ? std::nullopt : std::optional(it->second);
            },
            builtIn);
        parts.clock = clock;
        parts.sender = std::make_unique<CountingSender>(attempts);
        // An empty list means that the client's own delays stay in force, not that there are no
        // retries.
        if (!delays.empty())
            parts.retryDelays = delays;
        auto t = std::make_unique<Telemetry>(std::move(parts));
        t->configure(&settings);
        return t;
    }

    static json body(const LoopbackHttpServer::Request& r) { return json::parse(r.body); }
    static std::vector<json> events(const LoopbackHttpServer::Request& r) { return body(r)["events"]; }
};

TEST_F(TelemetryClient, OneBatchUnderTheBasePathWithTheEventsOldestFirst) {
    auto t = client();
    const std::vector<TelemetryEvent> recorded = {E::AppLaunched{bucket(1)}, E::FeatureUsed{Feature::quickTerminal},
                                                  E::SessionSpawned{bucket(2)}};
    for (const auto& e : recorded)
        t->record(e);
    EXPECT_TRUE(server.requests().empty()) << "nothing leaves before a flush";
    t->flush();
    ASSERT_TRUE(server.waitForRequests(1));
    const auto r = server.requests().at(0);
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, "/base/e");
    EXPECT_EQ(r.header("content-type"), "application/json");
    const json b = body(r);
    // The exact count guards against a further field slipping in: version, install, app, os, arch
    // and events make six.
    EXPECT_EQ(b.size(), 6u) << b;
    EXPECT_EQ(b["v"], 1);
    EXPECT_TRUE(std::regex_match(b["install"].get<std::string>(), std::regex("[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}")))
        << b["install"];
    EXPECT_EQ(b["app"], appVersion());
    EXPECT_TRUE(std::regex_match(b["os"].get<std::string>(), std::regex("[0-9]+\\.[0-9]+"))) << b["os"];
    EXPECT_EQ(b["arch"], QSysInfo::currentCpuArchitecture().toStdString());
    std::vector<json> expected;
    for (const auto& e : recorded)
        expected.push_back(e.wire());
    EXPECT_EQ(events(r), expected);
    EXPECT_EQ(t->queuedCount(), 0u);

    t->flush();
    ASSERT_TRUE(spinUntil([&] { return t->idle(); }));
    // Attempts are counted rather than the server's requests, because the network layer may repeat
    // a request on its own.
    EXPECT_EQ(posts(), 1u) << "an empty queue sends nothing";
}

TEST_F(TelemetryClient, TheFlushTimerSendsOnItsOwn) {
    Telemetry::Parts parts;
    // No variable is set at all, so the built-in address is used, and as it has no base path the
    // batch goes to "/e".
    parts.environment = TelemetryEnvironment::from([](const char*) { return std::nullopt; }, server.url());
    parts.clock = clock;
    // The test never calls flush(). The manual clock is not moved either, so the interval has to
    // run in real time and not on that clock.
    parts.flushInterval = 50ms;
    Telemetry t(std::move(parts));
    t.configure(&settings);
    t.record(E::UpdateOffered{});
    ASSERT_TRUE(server.waitForRequests(1));
    EXPECT_EQ(server.requests().at(0).path, "/e");
}

TEST_F(TelemetryClient, EndpointPathsAndAMalformedOverride) {
    struct Case { std::map<std::string, std::string> vars; std::string builtIn; std::string path; };
    // A base path that ends in a slash gives "/a/b/e" without doubling it. The two malformed
    // overrides are ignored as a whole: their "/wrong" path must not turn up either.
    const Case cases[] = {
        {{{"ZORVIK_TELEMETRY_ENDPOINT", server.url("/a/b/")}}, "", "/a/b/e"},
        {{{"ZORVIK_TELEMETRY_ENDPOINT", server.url()}}, "", "/e"},
        // Without scheme, or without host, the built-in address holds.
        {{{"ZORVIK_TELEMETRY_ENDPOINT", "127.0.0.1:1/wrong"}}, server.url("/built-in"), "/built-in/e"},
        {{{"ZORVIK_TELEMETRY_ENDPOINT", "http:///wrong"}}, server.url("/built-in"), "/built-in/e"},
    };
    // The server is shared by the cases and keeps earlier requests, so the number to wait for
    // grows by one each time and the newest request is the one to look at.
    std::size_t n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto t = client(c.vars, c.builtIn);
        t->record(E::UpdateOffered{});
        t->flush();
        ASSERT_TRUE(server.waitForRequests(++n));
        EXPECT_EQ(server.requests().back().path, c.path);
    }
}

TEST_F(TelemetryClient, TheEnvironmentOptOutHoldsWhateverTheSettingsSay) {
    struct Case { std::map<std::string, std::string> vars; bool sends; };
    // The values are read without regard to case or surrounding blanks, and "0" does not count as
    // opting out. In the second row one variable permits and the other forbids, and the one that
    // forbids wins.
    const Case cases[] = {
        {{{"DO_NOT_TRACK", " Yes\t"}}, false},
        {{{"DO_NOT_TRACK", "0"}, {"ZORVIK_NO_TELEMETRY", "TRUE"}}, false},
        {{{"DO_NOT_TRACK", "0"}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.vars));
        // The attempts gather over the whole test, so they are cleared for each case; the server's
        // own list is not, and is checked once after the loop.
        attempts.clear();
        auto t = client(c.vars);
        for (int i = 0; i < 40; ++i) // past the queue's size, which flushes on its own
            t->record(E::FeatureUsed{Feature::commandPalette});
        t->flush();
        t->sendNow(E::UpdateOffered{}, "/rollback");
        EXPECT_EQ(t->mayTransmit(), c.sends);
        // The three posts are the batch of 32 that a full queue sends by itself, the remaining 8
        // events sent by flush(), and the one from sendNow(). An opted-out client makes none, not
        // even for sendNow().
        EXPECT_EQ(posts(), c.sends ? 3u : 0u);
        ASSERT_TRUE(spinUntil([&] { return t->idle(); }));
    }
    // Only the client that may send reached the server.
    ASSERT_TRUE(server.waitForRequests(3));
    EXPECT_EQ(server.requests("/base/e").size(), 2u);
    EXPECT_EQ(server.requests("/base/rollback").size(), 1u);
}

TEST_F(TelemetryClient, BeforeOnboardingTheNewestEventsWaitForItsEnd) {
    settings.seen = false;
    auto t = client();
    for (int page = 1; page <= 33; ++page)
        t->record(E::OnboardingSkipped{page});
    // The 32nd event's flush kept the queue; the 33rd pushed out the first.
    EXPECT_EQ(t->queuedCount(), 32u);
    EXPECT_EQ(posts(), 0u);
    settings.seen = true;
    // Ending the onboarding is followed by an explicit flush, which now sends what had been held
    // back: pages 2 to 33, which is 32 events.
    t->flush();
    ASSERT_TRUE(server.waitForRequests(1));
    const auto sent = events(server.requests().at(0));
    ASSERT_EQ(sent.size(), 32u);
    EXPECT_EQ(sent.front()["d"]["page"], 2);
    EXPECT_EQ(sent.back()["d"]["page"], 33);
}

TEST_F(TelemetryClient, AQueueFromAnEarlierDayIsDropped) {
    auto t = client();
    t->record(E::FeatureUsed{Feature::groupWalked});
    t->record(E::FeatureUsed{Feature::sessionWalked});
    // From nine o'clock on one day to nine on the next: the two events now belong to an earlier
    // day, and the flush throws them away instead of sending them.
    clock->advance(24h);
    t->flush();
    EXPECT_EQ(t->queuedCount(), 0u);
    EXPECT_EQ(posts(), 0u);
    t->record(E::FeatureUsed{Feature::quickSwitcher});
    t->flush();
    ASSERT_TRUE(server.waitForRequests(1));
    // Comparing the whole list shows that the new day's event goes out and that neither of the old
    // ones came along with it.
    EXPECT_EQ(events(server.requests().at(0)), std::vector<json>{E(E::FeatureUsed{Feature::quickSwitcher}).wire()});
}

TEST_F(TelemetryClient, SwitchedOffSettingsDropTheQueue) {
    auto t = client();
    t->record(E::FeatureUsed{Feature::groupWalked});
    // The setting changes without its signal here, so the client has to notice by itself on a
    // later call that reporting is off.
    settings.enabled = false;
    t->record(E::FeatureUsed{Feature::sessionWalked});
    t->flush();
    EXPECT_EQ(t->queuedCount(), 0u);
    settings.enabled = true;
    t->record(E::FeatureUsed{Feature::quickSwitcher});
    // This time the setting still says on and the signal comes alone. The queue has to be empty
    // right after it, before any flush.
    emit settings.reportingSwitchedOff();
    EXPECT_EQ(t->queuedCount(), 0u);
    t->flush();
    EXPECT_EQ(posts(), 0u);
}

TEST_F(TelemetryClient, SendNowRetriesOnlyServerFailuresAfterEachDelay) {
    const std::vector<std::chrono::milliseconds> delays = {150ms, 600ms};
    // The three failures use up the first attempt and one retry for each of the two delays. After
    // the third the client gives up, and the event is not put in the queue.
    server.script("/base/rollback", {{.status = 503}, {.reset = true}, {.status = 503}});
    auto t = client({}, "", delays);
    const TelemetryEvent rolledBack =
        E::UpdateRolledBack{RollbackReason::crashed, 2, 4, 1, trialElapsed(45), bucket(3), true, true};
    t->sendNow(rolledBack, "/rollback");
    EXPECT_EQ(t->queuedCount(), 0u) << "outside the queue";
    // The client must not count as idle while a retry is still waiting for its delay; otherwise
    // this would return after the first failure and the count below would be short.
    ASSERT_TRUE(spinUntil([&] { return t->idle(); }, 20000));
    ASSERT_EQ(attempts.size(), 3u);
    EXPECT_GE(attempts[1] - attempts[0], delays[0]);
    EXPECT_GE(attempts[2] - attempts[1], delays[1]);
    const auto received = server.requests("/base/rollback");
    // The count is a minimum because the network layer may have sent the reset request again,
    // which the client does not see as an attempt of its own.
    ASSERT_GE(received.size(), 3u);
    EXPECT_EQ(events(received.back()), std::vector<json>{rolledBack.wire()});

    // Every connection reset: a transport failure each time, tried again.
    server.script("/base/gone", {{.reset = true}});
    t->sendNow(rolledBack, "/gone");
    ASSERT_TRUE(spinUntil([&] { return t->idle(); }, 20000));
    // Three attempts from before and three for this event, so a reset connection is retried just
    // as often as a 503.
    EXPECT_EQ(attempts.size(), 6u);

    server.script("/base/once", {{.status = 400}});
    t->sendNow(rolledBack, "/once");
    ASSERT_TRUE(spinUntil([&] { return t->idle(); }, 20000));
    // One more attempt and no retry: a 400 says that the request itself was refused, and sending
    // it again would not change that.
    EXPECT_EQ(attempts.size(), 7u);
    EXPECT_EQ(server.requests("/base/once").size(), 1u);

    // An event for sendNow() that meets a shut gate is dropped. It is neither sent nor kept in the
    // queue for the end of onboarding.
    settings.seen = false;
    const std::size_t before = posts();
    t->sendNow(rolledBack, "/rollback");
    EXPECT_EQ(posts(), before);
    EXPECT_EQ(t->queuedCount(), 0u);
}

// The quit path waits for the last batch, but only so long.
TEST_F(TelemetryClient, WaitingForRepliesEndsWithTheAnswerOrTheLimit) {
    server.script("/base/e", {{.delay = 150ms}, {.delay = 30s}});
    auto t = client();
    t->record(E::AppQuit{t->uptime(), bucket(0)});
    t->flush();
    // The limit is far above the 150 ms the answer takes, so an idle client shows that the wait
    // ended with the answer.
    t->waitForReplies(60s);
    EXPECT_TRUE(t->idle()) << "returned once answered";

    t->record(E::AppQuit{t->uptime(), bucket(0)});
    t->flush();
    // Here the answer takes 30 seconds and the limit is 200 ms, so the wait has to give up while
    // the request is still open.
    t->waitForReplies(200ms);
    EXPECT_FALSE(t->idle()) << "returned at the limit, the answer still out";
}

TEST_F(TelemetryClient, UptimeAndSessionCount) {
    auto t = client();
    EXPECT_EQ(t->uptime(), DurationBucket::underMinute);
    // Exactly 60 seconds already belong to the next range, so the upper bound of "under a minute"
    // is not part of it.
    clock->advance(60s);
    EXPECT_EQ(t->uptime(), DurationBucket::underTenMinutes);
    // Without a function to ask, the count is 0; once one is set, its result is what the client
    // gives.
    EXPECT_EQ(t->sessionCount(), 0);
    t->setSessionCount([] { return 5; });
    EXPECT_EQ(t->sessionCount(), 5);
}

} // namespace
} // namespace zorvik
