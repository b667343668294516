// The update feed against a loopback server and local files: what each
// answer becomes, and a release written back as it was read.
#include "update/Appcast.h"
#include "update/FeedAddresses.h"
#include "update/TransferThread.h"

#include "FeedTestSupport.h"
#include "LoopbackHttpServer.h"

#include <nlohmann/json.hpp>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <sys/stat.h>
#include <map>

namespace zorvik {
namespace {

using namespace std::chrono_literals;
using test::LoopbackHttpServer;
using Reply = LoopbackHttpServer::Reply;

// Fetches, decodes and rewrites update feeds, and checks the outcomes as plain text. Scripted
// replies go to a loopback server, Appcast::fetch reads them through a TransferThread, and a
// callback brings back a variant of feed, update error or transport failure. Two helpers carry the
// fetch tests: one waits for that callback, the other flattens the variant into a prefixed
// sentence that a table row can state. The decoding and address tests need neither server nor
// thread. Where a test has both, the server is declared first, so it outlives the thread that
// talks to it.
const char* const goodFeed =
    R"({"latest":{"version":"1.4.0","url":"https://downloads.zorvik.invalid/Zorvik-1.4.0.tar.gz",)"
    R"("sha256":"ab12","publishedAt":"2025-03-01T12:00:00Z"}})";

// The prefix tells the two failure kinds apart, so a row fails if the right sentence arrives as
// the wrong alternative. The final std::get throws on anything but an Appcast, so both checks have
// to come before it.
std::string describe(const Appcast::Result& result) {
    if (const auto* error = std::get_if<UpdateError>(&result))
        return "error: " + error->description();
    if (const auto* failure = std::get_if<FeedFailure>(&result))
        return "transport: " + failure->sentence(FeedFailure::Subject::feed);
    return "feed: " + std::get<Appcast>(result).latest.version;
}

// Turns the callback into a return value by waiting for it. The outer optional is about the wait
// and not the feed: callers assert it before they dereference it. The FeedFetch goes back to the
// waiting helper instead of being dropped inside the lambda.
std::optional<Appcast::Result> fetched(TransferThread& transfers, std::optional<QUrl> address,
                                       TransferLimits limits = UpdateLimits{}.feed) {
    return test::await<Appcast::Result>([&](auto done) { return Appcast::fetch(transfers, address, done, limits); });
}

TEST(Appcast, AnswersFromTheServer) {
    struct Case {
        const char* path;
        Reply reply;
        std::string outcome;
    };
    // A 404 means that nothing is published, while 500 and 304 keep their number in the sentence.
    // Three successful answers with unusable bodies (no sha256, not JSON, no "latest") share one
    // sentence. The last row sends the same feed as the first, but withoutLength, and must decode
    // alike.
    const Case cases[] = {
        {"/ok.json", {.body = goodFeed}, "feed: 1.4.0"},
        {"/missing.json", {.status = 404}, "error: No update has been published yet."},
        {"/broken.json", {.status = 500}, "error: Could not reach the update server (HTTP 500)."},
        {"/moved.json", {.status = 304}, "error: Could not reach the update server (HTTP 304)."},
        {"/nosha.json",
         {.body = R"({"latest":{"version":"1.4.0","url":"https://d.zorvik.invalid/z.tar.gz"}})"},
         "error: The update server returned something Zorvik could not read."},
        {"/html.json", {.body = "<html>maintenance</html>"},
         "error: The update server returned something Zorvik could not read."},
        {"/nolatest.json", {.body = R"({"release":{}})"},
         "error: The update server returned something Zorvik could not read."},
        {"/unbounded.json", {.body = goodFeed, .withoutLength = true}, "feed: 1.4.0"},
    };
    LoopbackHttpServer server;
    TransferThread transfers;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // The path is unique to its row, so the requests looked up below belong to this fetch
        // alone.
        server.script(c.path, {c.reply});
        const auto result = fetched(transfers, test::qurl(server.url(c.path)));
        ASSERT_TRUE(result);
        EXPECT_EQ(describe(*result), c.outcome);
        const auto requests = server.requests(c.path);
        // Fatal on purpose: back() on an empty list is undefined.
        ASSERT_FALSE(requests.empty());
        EXPECT_EQ(requests.back().method, "GET");
        // Checked after failures as well as successes, since the request looks the same whatever
        // the answer turns out to be.
        EXPECT_EQ(requests.back().header("cache-control"), "no-cache");
    }
}

// What Qt warns of while it lives, from any thread.
class QtWarningsHeard {
public:
    // Clears what an earlier instance collected before the new handler goes in. The mutex is held
    // throughout, so a message from another thread waits until the constructor is done.
    QtWarningsHeard() {
        std::lock_guard lock(mutex_);
        said_.clear();
        previous_ = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            std::lock_guard lock(mutex_);
            // Only debug messages are dropped. Info messages count too, so a test that expects
            // silence also fails on those.
            if (type != QtDebugMsg)
                said_ << text;
        });
    }
    // Puts back the handler found at construction, so instances must end in the reverse order of
    // their creation.
    ~QtWarningsHeard() { qInstallMessageHandler(previous_); }
    QStringList said() const {
        // The list is copied under the lock, so a caller can read its copy while other threads
        // still add to the original.
        std::lock_guard lock(mutex_);
        return said_;
    }

private:
    // Qt takes a plain function pointer as its handler, which cannot carry an object, so the lock
    // and the list are static. Two instances alive at once would share them.
    static inline std::mutex mutex_;
    static inline QStringList said_;
    QtMessageHandler previous_ = nullptr;
};

// An answer that is not a success ends the fetch, at its headers for an
// error status. The reply is let go, not aborted: Qt reports the status as
// the reply's error on its own, and an abort on top of it was a second
// error Qt warned about on every such answer.
TEST(Appcast, AnAnswerThatIsNoSuccessEndsTheFetchWithoutASecondErrorOnTheReply) {
    // Declared first, so it listens before the server and the thread are built and is destroyed
    // after both.
    const QtWarningsHeard heard;
    LoopbackHttpServer server;
    TransferThread transfers;
    for (const int status : {404, 500, 304, 403}) {
        SCOPED_TRACE(status);
        const std::string path = "/status-" + std::to_string(status) + ".json";
        server.script(path, {{.status = status}});
        const auto result = fetched(transfers, test::qurl(server.url(path)));
        ASSERT_TRUE(result);
        EXPECT_TRUE(std::holds_alternative<UpdateError>(*result)) << describe(*result);
    }
    // What Qt had queued for the replies runs before a turn of the
    // transfers' thread posted after them.
    std::atomic<bool> turned = false;
    transfers.run([&](QNetworkAccessManager&) { turned = true; });
    // Without this wait the list could be read before a late warning had been written to it, and
    // the test would pass too early.
    EXPECT_TRUE(test::spinUntil([&] { return turned.load(); }));
    EXPECT_TRUE(heard.said().isEmpty()) << heard.said().join('\n').toStdString();
}

TEST(Appcast, ReleaseKeys) {
    struct Case {
        const char* name;
        std::map<std::string, nlohmann::json> change; // null removes the key
        std::optional<std::string> notes;             // the notes link read, when the feed decodes
        bool decodes;
    };
    // The two links are held to different rules. An image address with a file: or ftp: scheme
    // fails the whole feed, while a notes link with an unwanted scheme is only dropped and the
    // release still decodes. Notes that are no address, or no string, do fail it. Numbers are not
    // coerced: a size of "12" or 1.5 is refused.
    const Case cases[] = {
        {"unknown keys", {{"channel", "stable"}, {"x", {{"y", 1}}}}, std::nullopt, true},
        {"image over file:", {{"url", "file:///x"}}, std::nullopt, false},
        {"image over ftp", {{"url", "ftp://d.zorvik.invalid/z.tar.gz"}}, std::nullopt, false},
        {"image not an address", {{"url", "http://exa mple.invalid/"}}, std::nullopt, false},
        {"notes over javascript:", {{"notesURL", "javascript:alert(1)"}}, std::nullopt, true},
        {"notes over file:", {{"notesURL", "file:///etc/passwd"}}, std::nullopt, true},
        {"notes over https", {{"notesURL", "https://zorvik.invalid/notes/1.4.0"}}, "https://zorvik.invalid/notes/1.4.0",
         true},
        {"notes not an address", {{"notesURL", "https://a b"}}, std::nullopt, false},
        {"notes not a string", {{"notesURL", 7}}, std::nullopt, false},
        {"size as text", {{"size", "12"}}, std::nullopt, false},
        {"size as fraction", {{"size", 1.5}}, std::nullopt, false},
        {"version as number", {{"version", 1}}, std::nullopt, false},
        {"no version", {{"version", nullptr}}, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // This base decodes as it stands, so the row's one change decides the result.
        nlohmann::json release = {{"version", "1.4.0"},
                                  {"url", "https://d.zorvik.invalid/z.tar.gz"},
                                  {"sha256", "ab12"}};
        for (const auto& [key, value] : c.change) {
            // Null is a marker in the table and never reaches the decoder: "no version" tests a
            // missing key, not a key holding null.
            if (value.is_null())
                release.erase(key);
            else
                release[key] = value;
        }
        const auto appcast = Appcast::decode(nlohmann::json{{"latest", release}}.dump());
        ASSERT_EQ(appcast.has_value(), c.decodes);
        if (appcast) {
            const auto& notes = appcast->latest.notesURL;
            // Both sides are optional strings, so a dropped link must equal nullopt and cannot
            // pass as an empty string.
            EXPECT_EQ(notes ? std::optional(notes->toString().toStdString()) : std::nullopt, c.notes);
        }
    }
}

TEST(Appcast, ReleaseWrittenBackReadsTheSame) {
    // Fills in the optional keys with values that are easy to damage on the way: an escaped space
    // and a query in the address, a beta version, and a time with milliseconds and an offset.
    const auto full = Appcast::decode(
        R"({"latest":{"version":"1.5.0-beta.2","url":"https://d.zorvik.invalid/z%20x.tar.gz?a=1","sha256":"ff",)"
        R"("size":52428800,"minimumSystemVersion":"6.1","publishedAt":"2025-03-01T12:00:00.250+01:00",)"
        R"("notesURL":"https://zorvik.invalid/notes","reportURL":"https://issues.zorvik.invalid/new?template=r.yml"}})");
    ASSERT_TRUE(full);
    EXPECT_EQ(full->latest.size, 52428800);
    // toJson and fromJson work on the release object alone, whereas decode expects it wrapped in
    // "latest".
    const auto again = Appcast::Release::fromJson(full->latest.toJson());
    EXPECT_EQ(again, full->latest);

    const auto bare = Appcast::decode(goodFeed);
    ASSERT_TRUE(bare);
    // Compared as JSON and not as a Release, because a missing size written out as null would read
    // back the same yet differ here.
    EXPECT_EQ(bare->latest.toJson(),
              nlohmann::json::parse(R"({"version":"1.4.0","url":"https://downloads.zorvik.invalid/Zorvik-1.4.0.tar.gz",)"
                                    R"("sha256":"ab12","publishedAt":"2025-03-01T12:00:00Z"})"))
        << "absent values are left out";
}

TEST(Appcast, FilesNoAddressAndTransport) {
    QTemporaryDir dir;
    const QString path = dir.filePath("appcast.json");
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the fetch opens the file.
    std::ofstream(path.toStdString()) << goodFeed;
    TransferThread transfers;

    auto viaFile = fetched(transfers, QUrl::fromLocalFile(path));
    ASSERT_TRUE(viaFile);
    EXPECT_EQ(describe(*viaFile), "feed: 1.4.0");

    // Having no address gives the same sentence as a 404 from the server.
    auto none = fetched(transfers, std::nullopt);
    ASSERT_TRUE(none);
    EXPECT_EQ(describe(*none), "error: No update has been published yet.");

    // A missing file is a transport failure, unlike a 404. Only the kind is checked, not the
    // sentence.
    auto missing = fetched(transfers, QUrl::fromLocalFile(dir.filePath("nothing.json")));
    ASSERT_TRUE(missing);
    ASSERT_TRUE(std::holds_alternative<FeedFailure>(*missing)) << describe(*missing);

    auto closed = fetched(transfers, test::closedPortUrl("/appcast.json"));
    ASSERT_TRUE(closed);
    EXPECT_EQ(describe(*closed), "transport: Zorvik could not connect to the update server.");
    // The user's sentence is fixed, so the cause must survive in detail. Case is ignored because
    // only the word matters.
    EXPECT_TRUE(std::get<FeedFailure>(*closed).detail.contains("refused", Qt::CaseInsensitive))
        << "the transport's words stay for the log";

    // A FIFO in the feed's place neither hangs the reader nor is read.
    const QString fifo = dir.filePath("fifo.json");
    // Nothing ever opens this FIFO for writing, so an ordinary blocking open for reading would
    // wait forever.
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    auto pipe = fetched(transfers, QUrl::fromLocalFile(fifo));
    ASSERT_TRUE(pipe);
    EXPECT_EQ(describe(*pipe), "transport: The update server's answer could not be read.");
}

// Hostile servers: a body that never ends, one that announces a huge
// length, one that trickles a byte at a time, a redirect to a scheme the
// updater does not speak. Each ends within its cap or its deadline, with a
// sentence of our own.
TEST(Appcast, HostileAnswersEndWithinTheirLimits) {
    struct Case {
        const char* path;
        Reply reply;
        std::string outcome;
        // The trickle and the silent server meet a short one; the others
        // have the feed's own, which a loaded machine never nears.
        std::chrono::milliseconds deadline = UpdateLimits{}.feed.deadline;
    };
    const std::string tooLarge =
        "transport: The update server sent more than 64 KB, more than an update feed holds, so Zorvik stopped reading.";
    // Each row leaves one limit to end it. The spaces follow a valid JSON start and run to
    // 3,000,000,000 bytes, past a signed 32-bit count. The announced length alone is refused,
    // though the body is small. One byte every 50 ms makes about 20 in a second, far below 64 KB,
    // so the deadline must cover the whole transfer and not just idle time. The cut answer
    // declares 5000 bytes and sends 9. With a 503 the status wins over the endless body.
    const Case cases[] = {
        {"/endless.json", {.stream = "[", .streamBytes = -1}, tooLarge},
        {"/spaces.json",
         {.body = "{\"latest\":", .withoutLength = true, .stream = " ", .streamBytes = 3'000'000'000},
         tooLarge},
        {"/announced.json", {.body = goodFeed, .declaredLength = 400'000'000}, tooLarge},
        {"/trickle.json", {.stream = " ", .streamBytes = -1, .pieceBytes = 1, .pieceEvery = 50ms},
         "transport: The update server did not answer within 1 second.", 1s},
        {"/silent.json", {.body = goodFeed, .delay = 60s}, "transport: The update server did not answer within 1 second.",
         1s},
        {"/ftp.json", {.status = 302, .headers = {{"Location", "ftp://downloads.zorvik.invalid/appcast.json"}}},
         "transport: The update server's answer could not be read."},
        {"/reset.json", {.reset = true},
         "transport: The update server closed the connection before it finished answering."},
        {"/cut.json", {.body = "{\"latest\"", .withoutLength = true, .declaredLength = 5000},
         "transport: The update server closed the connection before it finished answering."},
        {"/error-with-endless-body.json", {.status = 503, .stream = "x", .streamBytes = -1},
         "error: Could not reach the update server (HTTP 503)."},
    };
    LoopbackHttpServer server;
    TransferThread transfers;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        server.script(c.path, {c.reply});
        // Only the deadline is replaced, so the size cap stays the feed's own in the short rows
        // too.
        TransferLimits limits = UpdateLimits{}.feed;
        limits.deadline = c.deadline;
        const auto result = fetched(transfers, test::qurl(server.url(c.path)), limits);
        ASSERT_TRUE(result);
        EXPECT_EQ(describe(*result), c.outcome);
    }
}

TEST(Appcast, ACancelledFetchDeliversNothing) {
    LoopbackHttpServer server;
    server.script("/slow.json", {{.body = goodFeed, .delay = 300ms}});
    TransferThread transfers;
    bool delivered = false;
    FeedFetch fetch = Appcast::fetch(transfers, test::qurl(server.url("/slow.json")), [&](auto) { delivered = true; });
    EXPECT_TRUE(fetch.active());
    // The request has reached the server before the cancel, so this stops a transfer under way and
    // not one still waiting to start.
    ASSERT_TRUE(server.waitForRequests(1));
    fetch.cancel();
    EXPECT_FALSE(fetch.active());
    // A second fetch of the same slow answer, waited for to the end: the
    // first one's answer would have come by then.
    const auto second = fetched(transfers, test::qurl(server.url("/slow.json")));
    ASSERT_TRUE(second);
    EXPECT_EQ(describe(*second), "feed: 1.4.0");
    // An answer already queued for the main thread would run here and set the flag.
    test::drainMainQueue();
    EXPECT_FALSE(delivered);

    // Cancelled before its first turn, the no-address answer never comes
    // either; a handle that lives delivers once and is over.
    FeedFetch none = Appcast::fetch(transfers, std::nullopt, [&](auto) { delivered = true; });
    none.cancel();
    int count = 0;
    FeedFetch once = Appcast::fetch(transfers, std::nullopt, [&](auto) { ++count; });
    ASSERT_TRUE(test::spinUntil([&] { return count == 1; }));
    EXPECT_FALSE(once.active());
    // Gives a second delivery the chance to show before the count is checked.
    test::drainMainQueue();
    EXPECT_FALSE(delivered);
    EXPECT_EQ(count, 1);
}

TEST(FeedAddresses, OverridesThatAreAddressesWin) {
    const std::string builtIn = "https://downloads.zorvik.invalid/appcast.json";
    struct Case {
        std::optional<std::string> env;
        std::string builtIn;
        std::optional<std::string> chosen;
    };
    // An override counts only if it is a usable address. Empty text, a wrong scheme or an https
    // address without a host falls back to the built-in one, while file: needs no host. With an
    // empty built-in address as well, the result is no address.
    const Case cases[] = {
        {std::nullopt, builtIn, builtIn},
        {"http://127.0.0.1:8080/feed.json", builtIn, "http://127.0.0.1:8080/feed.json"},
        {"file:///tmp/feed.json", builtIn, "file:///tmp/feed.json"},
        {"not a url", builtIn, builtIn},
        {"", builtIn, builtIn},
        {"ftp://downloads.zorvik.invalid/appcast.json", builtIn, builtIn},
        {"https:///appcast.json", builtIn, builtIn},
        {std::nullopt, "", std::nullopt},
        {"not a url", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.env.value_or("(unset)"));
        // The table runs once per variable. The lookup answers only for the name under test and
        // leaves the other unset, which catches the two being mixed up.
        for (const char* name : {"ZORVIK_APPCAST_URL", "ZORVIK_ROLLOUT_URL"}) {
            const auto addresses = FeedAddresses::from(
                [&](const char* asked) -> std::optional<std::string> {
                    return std::string(asked) == name ? c.env : std::nullopt;
                },
                c.builtIn, c.builtIn);
            const auto& url = std::string(name) == "ZORVIK_APPCAST_URL" ? addresses.appcast : addresses.rollout;
            EXPECT_EQ(url ? std::optional(url->toString().toStdString()) : std::nullopt, c.chosen) << name;
        }
    }
}

} // namespace
} // namespace zorvik
