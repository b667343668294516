// Which answers the network sender reports as worth another try, against
// the loopback server's scripted replies.
#include "telemetry/TelemetrySender.h"

#include "EventLoop.h"
#include "LoopbackHttpServer.h"

#include <gtest/gtest.h>

#include <optional>

namespace zorvik {
namespace {

using namespace std::chrono_literals;
using test::LoopbackHttpServer;

TEST(TelemetrySender, RetryableAnswers) {
    using Reply = LoopbackHttpServer::Reply;
    struct Case {
        const char* path;
        Reply reply;
        bool retryable;
    };
    const Case cases[] = {
        {"/ok", {.status = 200, .body = "{}"}, false},
        {"/late", {.status = 204, .delay = 100ms}, false},
        {"/missing", {.status = 404}, false},
        {"/moved", {.status = 302, .headers = {{"Location", "/elsewhere"}}}, false},
        {"/unbounded", {.status = 200, .body = "no length", .withoutLength = true}, false},
        {"/broken", {.status = 500}, true},
        {"/busy", {.status = 503, .body = "try later", .withoutLength = true}, true},
        {"/reset", {.reset = true}, true},
    };
    LoopbackHttpServer server;
    NetworkTelemetrySender sender;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        server.script(c.path, {c.reply});
        std::optional<bool> retryable;
        sender.post(QUrl(QString::fromStdString(server.url(c.path))), R"({"v":1})",
                    [&](bool r) { retryable = r; });
        EXPECT_EQ(sender.inFlight(), 1u);
        ASSERT_TRUE(test::spinUntil([&] { return retryable.has_value(); }, 20000));
        EXPECT_EQ(*retryable, c.retryable);
        EXPECT_EQ(sender.inFlight(), 0u);
        const auto received = server.requests(c.path);
        ASSERT_FALSE(received.empty());
        EXPECT_EQ(received.back().method, "POST");
        EXPECT_EQ(received.back().header("content-type"), "application/json");
        EXPECT_EQ(received.back().body, R"({"v":1})");
    }
    EXPECT_TRUE(server.requests("/elsewhere").empty()) << "redirects are not followed";
}

// Only a reply's status counts: a body that never ends, or one sent a byte
// at a time, is cut off at the cap or the deadline and the post ends, its
// status kept (before, the endless one grew memory without end and the
// post never ended).
TEST(TelemetrySender, RepliesThatNeverEndAreCutOff) {
    using Reply = LoopbackHttpServer::Reply;
    struct Case {
        const char* path;
        Reply reply;
        bool retryable;
    };
    const Case cases[] = {
        {"/endless", {.status = 200, .stream = "x", .streamBytes = -1}, false},
        {"/endless-error", {.status = 502, .stream = "x", .streamBytes = -1}, true},
        {"/announced", {.status = 200, .body = "{}", .declaredLength = 4'000'000'000}, false},
        {"/trickle", {.status = 200, .stream = "x", .streamBytes = -1, .pieceBytes = 1, .pieceEvery = 50ms}, false},
        {"/silent", {.status = 200, .delay = 60s}, true},
    };
    LoopbackHttpServer server;
    NetworkTelemetrySender sender({.maxReply = 16 * 1024, .deadline = 1s});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        server.script(c.path, {c.reply});
        std::optional<bool> retryable;
        sender.post(QUrl(QString::fromStdString(server.url(c.path))), R"({"v":1})",
                    [&](bool r) { retryable = r; });
        ASSERT_TRUE(test::spinUntil([&] { return retryable.has_value(); }));
        EXPECT_EQ(*retryable, c.retryable);
        EXPECT_EQ(sender.inFlight(), 0u);
    }
}

} // namespace
} // namespace zorvik
