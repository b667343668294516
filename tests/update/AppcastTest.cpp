// The update feed against a loopback server and local files: what each
// answer becomes, and a release written back as it was read.
#include "update/Appcast.h"
#include "update/FeedAddresses.h"

#include "FeedTestSupport.h"
#include "LoopbackHttpServer.h"

#include <nlohmann/json.hpp>

#include <QNetworkAccessManager>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>
#include <map>

namespace zorvik {
namespace {

using namespace std::chrono_literals;
using test::LoopbackHttpServer;
using Reply = LoopbackHttpServer::Reply;

const char* const goodFeed =
    R"({"latest":{"version":"1.4.0","url":"https://downloads.zorvik.invalid/Zorvik-1.4.0.tar.gz",)"
    R"("sha256":"ab12","publishedAt":"2025-03-01T12:00:00Z"}})";

std::string describe(const Appcast::Result& result) {
    if (const auto* error = std::get_if<UpdateError>(&result))
        return "error: " + error->description();
    if (const auto* failure = std::get_if<FeedFailure>(&result))
        return "transport: " + failure->message.toStdString();
    return "feed: " + std::get<Appcast>(result).latest.version;
}

std::optional<Appcast::Result> fetched(QNetworkAccessManager& manager, std::optional<QUrl> address) {
    return test::await<Appcast::Result>([&](auto done) { return Appcast::fetch(manager, address, done); });
}

TEST(Appcast, AnswersFromTheServer) {
    struct Case {
        const char* path;
        Reply reply;
        std::string outcome;
    };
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
    QNetworkAccessManager manager;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        server.script(c.path, {c.reply});
        const auto result = fetched(manager, test::qurl(server.url(c.path)));
        ASSERT_TRUE(result);
        EXPECT_EQ(describe(*result), c.outcome);
        const auto requests = server.requests(c.path);
        ASSERT_FALSE(requests.empty());
        EXPECT_EQ(requests.back().method, "GET");
        EXPECT_EQ(requests.back().header("cache-control"), "no-cache");
    }
}

TEST(Appcast, ReleaseKeys) {
    struct Case {
        const char* name;
        std::map<std::string, nlohmann::json> change; // null removes the key
        std::optional<std::string> notes;             // the notes link read, when the feed decodes
        bool decodes;
    };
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
        nlohmann::json release = {{"version", "1.4.0"},
                                  {"url", "https://d.zorvik.invalid/z.tar.gz"},
                                  {"sha256", "ab12"}};
        for (const auto& [key, value] : c.change) {
            if (value.is_null())
                release.erase(key);
            else
                release[key] = value;
        }
        const auto appcast = Appcast::decode(nlohmann::json{{"latest", release}}.dump());
        ASSERT_EQ(appcast.has_value(), c.decodes);
        if (appcast) {
            const auto& notes = appcast->latest.notesURL;
            EXPECT_EQ(notes ? std::optional(notes->toString().toStdString()) : std::nullopt, c.notes);
        }
    }
}

TEST(Appcast, ReleaseWrittenBackReadsTheSame) {
    const auto full = Appcast::decode(
        R"({"latest":{"version":"1.5.0-beta.2","url":"https://d.zorvik.invalid/z%20x.tar.gz?a=1","sha256":"ff",)"
        R"("size":52428800,"minimumSystemVersion":"6.1","publishedAt":"2025-03-01T12:00:00.250+01:00",)"
        R"("notesURL":"https://zorvik.invalid/notes","reportURL":"https://issues.zorvik.invalid/new?template=r.yml"}})");
    ASSERT_TRUE(full);
    EXPECT_EQ(full->latest.size, 52428800);
    const auto again = Appcast::Release::fromJson(full->latest.toJson());
    EXPECT_EQ(again, full->latest);

    const auto bare = Appcast::decode(goodFeed);
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->latest.toJson(),
              nlohmann::json::parse(R"({"version":"1.4.0","url":"https://downloads.zorvik.invalid/Zorvik-1.4.0.tar.gz",)"
                                    R"("sha256":"ab12","publishedAt":"2025-03-01T12:00:00Z"})"))
        << "absent values are left out";
}

TEST(Appcast, FilesNoAddressAndTransport) {
    QTemporaryDir dir;
    const QString path = dir.filePath("appcast.json");
    std::ofstream(path.toStdString()) << goodFeed;
    QNetworkAccessManager manager;

    auto viaFile = fetched(manager, QUrl::fromLocalFile(path));
    ASSERT_TRUE(viaFile);
    EXPECT_EQ(describe(*viaFile), "feed: 1.4.0");

    auto none = fetched(manager, std::nullopt);
    ASSERT_TRUE(none);
    EXPECT_EQ(describe(*none), "error: No update has been published yet.");

    auto missing = fetched(manager, QUrl::fromLocalFile(dir.filePath("nothing.json")));
    ASSERT_TRUE(missing);
    ASSERT_TRUE(std::holds_alternative<FeedFailure>(*missing)) << describe(*missing);

    auto closed = fetched(manager, test::closedPortUrl("/appcast.json"));
    ASSERT_TRUE(closed);
    ASSERT_TRUE(std::holds_alternative<FeedFailure>(*closed)) << describe(*closed);
    EXPECT_FALSE(std::get<FeedFailure>(*closed).message.isEmpty());
    EXPECT_TRUE(std::get<FeedFailure>(*closed).message.contains("refused", Qt::CaseInsensitive))
        << describe(*closed);
}

TEST(Appcast, ACancelledFetchDeliversNothing) {
    LoopbackHttpServer server;
    server.script("/slow.json", {{.body = goodFeed, .delay = 300ms}});
    QNetworkAccessManager manager;
    bool delivered = false;
    FeedFetch fetch = Appcast::fetch(manager, test::qurl(server.url("/slow.json")), [&](auto) { delivered = true; });
    EXPECT_TRUE(fetch.active());
    ASSERT_TRUE(server.waitForRequests(1));
    fetch.cancel();
    EXPECT_FALSE(fetch.active());
    // A second fetch of the same slow answer, waited for to the end: the
    // first one's answer would have come by then.
    const auto second = fetched(manager, test::qurl(server.url("/slow.json")));
    ASSERT_TRUE(second);
    EXPECT_EQ(describe(*second), "feed: 1.4.0");
    test::drainMainQueue();
    EXPECT_FALSE(delivered);

    // Cancelled before its first turn, the no-address answer never comes
    // either; a handle that lives delivers once and is over.
    FeedFetch none = Appcast::fetch(manager, std::nullopt, [&](auto) { delivered = true; });
    none.cancel();
    int count = 0;
    FeedFetch once = Appcast::fetch(manager, std::nullopt, [&](auto) { ++count; });
    ASSERT_TRUE(test::spinUntil([&] { return count == 1; }));
    EXPECT_FALSE(once.active());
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
