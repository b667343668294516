// Downloading and staging update images through a loopback server: what
// is staged, what is refused with which sentence, and what is left behind.
#include "update/CodeSignature.h"
#include "update/ImageSignature.h"
#include "update/SemanticVersion.h"
#include "update/TransferThread.h"
#include "update/UpdateInstaller.h"

#include "BundleFixture.h"
#include "EventLoop.h"
#include "FeedTestSupport.h"
#include "LoopbackHttpServer.h"
#include "ProgramRuns.h"

#include <nlohmann/json.hpp>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <sys/stat.h>
#include <thread>
#include "TestFiles.h"

namespace zorvik {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::LoopbackHttpServer;

// Both the running bundle and the good downloads carry this identifier; a download with another
// one is refused by name.
const std::string stagedIdentifier = "com.zorvik.terminal.test";

using zorvik::test::readFile;
using zorvik::test::runToEnd;

// Sorted because a directory iterator gives no fixed order. With the error code, a folder that
// does not exist gives an empty list instead of throwing, so an empty result means "empty or
// absent".
std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Keys, the running bundle, its notary keys and an updates folder.
struct StagingUpdater {
    // Declared first because root is built from it and updates from root: members are initialised
    // in the order they are declared. It is also destroyed last, after the installer that works
    // inside it.
    QTemporaryDir dir;
    // One level down, so that "beside the root" is still this test's own
    // folder and not the shared temporary folder.
    fs::path root = fs::path(dir.path().toStdString()) / "root";
    // The developer signs apps and the notary signs images. The stranger's key is neither in the
    // notary file nor used on the running bundle, so whatever it signs has to be refused.
    Crypto::KeyPair developer = Crypto::generateKey();
    Crypto::KeyPair notary = Crypto::generateKey();
    Crypto::KeyPair stranger = Crypto::generateKey();
    fs::path running;
    fs::path updates = root / "Updates";
    // Only a placeholder: the real options need the running bundle and the key file, which the
    // constructor body has yet to write.
    UpdateInstaller installer{UpdateInstaller::Options{}};

    // The bundle is complete before it is signed, since a file changed after signing breaks the
    // signature. The installer comes last, when the paths it is given for the bundle and the keys
    // lead to something.
    StagingUpdater() {
        fs::create_directories(root);
        running = test::smallBundle(root / "installed", stagedIdentifier, "1.3.0");
        CodeSignature::sign(running, stagedIdentifier, developer.privateKey);
        // The key file is a JSON array of base64 public keys, here with the notary's as its one
        // entry.
        test::writeFile(root / "notary-keys.json", "[\"" + Crypto::base64(notary.publicKey) + "\"]");
        installer = UpdateInstaller({updates, running, root / "notary-keys.json"});
    }

    // A gzip tar of what `fill` puts into a fresh folder.
    std::string image(const std::function<void(const fs::path&)>& fill) {
        // Shared by all fixtures in the process and counted up on each call, so one fixture never
        // packs into a folder that still holds an earlier image's files. The first call uses
        // content-1 and image-1.tar.gz.
        static int count = 0;
        const fs::path content = root / ("content-" + std::to_string(++count));
        fs::create_directories(content);
        fill(content);
        const fs::path archive = root / ("image-" + std::to_string(count) + ".tar.gz");
        // Changing into the folder and packing "." keeps member names relative, so an app lands at
        // the top of the image as ./Zorvik.app. The first argument is the program's own name,
        // argv[0].
        const auto packed =
            runToEnd("/bin/tar", {"tar", "--create", "--gzip", "-f", archive.string(), "-C", content.string(), "."});
        EXPECT_EQ(packed.status, 0) << packed.output;
        return readFile(archive);
    }

    // A bundle of `version` signed with `key` (none: unsigned).
    std::function<void(const fs::path&)> app(const std::string& version, const Crypto::KeyPair* key,
                                             const std::string& id = stagedIdentifier, const std::string& name = "Zorvik.app") {
        // The strings are copied into the closure, but the key only as a pointer, so the key pair
        // must outlive it. The fixture's own keys do.
        return [=](const fs::path& folder) {
            const fs::path app = test::smallBundle(folder, id, version, name);
            // Signing comes after the whole bundle is written. A null key skips it, which gives
            // the unsigned app of the image table.
            if (key)
                CodeSignature::sign(app, id, key->privateKey);
        };
    }

    // What is signed is the hex text of the image's SHA-256 and not the image itself, so the
    // signature fits exactly one sequence of bytes.
    std::string signature(const std::string& bytes, const Crypto::KeyPair& key) {
        return ImageSignature::make(key.privateKey, Crypto::hex(Crypto::sha256(bytes)));
    }
};

// At most one of staged and error is filled in. If the download never reports back, both stay
// empty, and a test that expects either one fails.
struct StagingOutcome {
    std::optional<UpdateInstaller::Staged> staged;
    std::string error; // the sentence, when it failed
    std::vector<double> progress;
};

// Downloads from the server and, when that worked, stages on a thread of
// its own, as the checker does.
StagingOutcome fetchAndStage(StagingUpdater& u, LoopbackHttpServer& server, const std::string& path, Appcast::Release release,
                             UpdateLimits limits = {}) {
    // The fetch further down is declared after the transfer thread and after the variables its
    // callbacks write to, so it is destroyed before them.
    TransferThread transfers;
    // Overwrites the address in this function's own copy of the release, which is why callers
    // leave it empty. The tests script the signature at the same path with ".sig" added.
    release.url = test::qurl(server.url(path));
    StagingOutcome outcome;
    std::optional<UpdateInstaller::DownloadResult> downloaded;
    FeedFetch fetch = u.installer.download(
        transfers, release, [&](double p) { outcome.progress.push_back(p); },
        [&](UpdateInstaller::DownloadResult r) { downloaded = std::move(r); }, limits);
    // The result comes through a callback, so the event loop has to turn while the test waits.
    // EXPECT records a timeout, and the check below then returns the empty outcome.
    EXPECT_TRUE(test::spinUntil([&] { return downloaded.has_value(); }));
    if (!downloaded)
        return outcome;
    // Failures come in two kinds. An UpdateError covers an answer that was not accepted, such as
    // HTTP 404 or a signature file that is too large; its sentence is passed on unchanged.
    if (auto* error = std::get_if<UpdateError>(&*downloaded)) {
        outcome.error = error->description();
        return outcome;
    }
    // The prefix is added here, not by the installer, so that a table can tell a transfer that
    // broke off or hit a limit from an answer that was refused.
    if (auto* failure = std::get_if<FeedFailure>(&*downloaded)) {
        outcome.error = "transport: " + failure->sentence(FeedFailure::Subject::download);
        return outcome;
    }
    const fs::path image = std::get<fs::path>(*downloaded);
    // The image gets this fixed name whatever the served path was, here mostly one ending in
    // .tar.gz.
    EXPECT_EQ(image, u.updates / "download.dmg");
    std::optional<std::variant<UpdateInstaller::Staged, UpdateError>> staged;
    // The worker writes to a local variable that is read only after join(), so no lock is needed.
    // The event loop does not turn meanwhile, so staging must not depend on it.
    std::thread worker([&] { staged = u.installer.verifyAndStage(image, release); });
    worker.join();
    if (auto* error = std::get_if<UpdateError>(&*staged))
        outcome.error = error->description();
    else
        outcome.staged = std::get<UpdateInstaller::Staged>(*staged);
    return outcome;
}

// Runs each image through download and staging with one fixture and one server. A row normally
// departs from a good image in one respect, so its sentence can be traced to that one check.
TEST(Staging, ImagesAndWhatBecomesOfThem) {
    StagingUpdater u;
    LoopbackHttpServer server;
    const std::string signatureRefused = "The download's signature was not accepted, so it was discarded. ";

    struct Case {
        const char* name;
        std::function<void(const fs::path&)> content;
        // A row that says nothing gets the notary's signature. The kinds with a body are made from
        // the bytes actually served, except the garbled one, which is a fixed text.
        enum { notarySigned, noSignature, garbled, foreignKey } signature = notarySigned;
        std::string version = "1.4.0";
        std::optional<std::string> sha256 = std::nullopt; // none: the image's own
        bool uppercaseSha = false;
        std::string outcome; // "staged <name>" or the sentence
    };
    const Case cases[] = {
        {"a good image", u.app("1.4.0", &u.developer), Case::notarySigned, "1.4.0", std::nullopt, false,
         "staged Zorvik.app"},
        {"upper-case digest in the feed", u.app("1.4.0", &u.developer), Case::notarySigned, "1.4.0", std::nullopt, true,
         "staged Zorvik.app"},
        {"a text file beside an app under another name",
         [&](const fs::path& f) {
             test::writeFile(f / "README.txt", "read me");
             u.app("1.4.0", &u.developer, stagedIdentifier, "Zorvik Terminal.app")(f);
         },
         Case::notarySigned, "1.4.0", std::nullopt, false, "staged Zorvik Terminal.app"},
        {"two apps: the first by name",
         [&](const fs::path& f) {
             // B is written before A, so the expected A.app cannot be explained by the order in
             // which the folders were made.
             u.app("1.4.0", &u.developer, stagedIdentifier, "B.app")(f);
             u.app("1.4.0", &u.developer, stagedIdentifier, "A.app")(f);
         },
         Case::notarySigned, "1.4.0", std::nullopt, false, "staged A.app"},
        {"a digest that differs", u.app("1.4.0", &u.developer), Case::notarySigned, "1.4.0", std::string(64, '0'),
         false, "The downloaded file did not match the checksum the update server published. It was discarded."},
        {"no signature", u.app("1.4.0", &u.developer), Case::noSignature, "1.4.0", std::nullopt, false,
         signatureRefused + "It came without a signature."},
        {"a garbled signature", u.app("1.4.0", &u.developer), Case::garbled, "1.4.0", std::nullopt, false,
         signatureRefused + "No key this build trusts signed it."},
        {"a foreign key's signature", u.app("1.4.0", &u.developer), Case::foreignKey, "1.4.0", std::nullopt, false,
         signatureRefused + "No key this build trusts signed it."},
        {"no app", [](const fs::path& f) { test::writeFile(f / "README.txt", "x"); }, Case::notarySigned, "1.4.0",
         std::nullopt, false, "The downloaded disk image did not contain an application."},
        {"unsigned app", u.app("1.4.0", nullptr), Case::notarySigned, "1.4.0", std::nullopt, false,
         "The downloaded app is signed by a different developer (unsigned, not " +
             CodeSignature::teamIdentifier(u.developer.publicKey) + "). It was discarded."},
        {"another developer", u.app("1.4.0", &u.stranger), Case::notarySigned, "1.4.0", std::nullopt, false,
         "The downloaded app is signed by a different developer (" +
             CodeSignature::teamIdentifier(u.stranger.publicKey) + ", not " +
             CodeSignature::teamIdentifier(u.developer.publicKey) + "). It was discarded."},
        {"another application", u.app("1.4.0", &u.developer, "com.zorvik.other"), Case::notarySigned, "1.4.0",
         std::nullopt, false, "The downloaded app is com.zorvik.other, not " + stagedIdentifier + ". It was discarded."},
        {"a release candidate promised", u.app("1.4.0", &u.developer), Case::notarySigned, "1.4.0-rc.1", std::nullopt,
         false,
         "The downloaded app is version 1.4.0, but the update server advertised 1.4.0-rc.1. It was discarded."},
        {"a changed app",
         [&](const fs::path& f) {
             u.app("1.4.0", &u.developer)(f);
             // Overwrites a file that the signature already covers. The identity and version still
             // fit, so what is left to object to is the content of this one path.
             test::writeFile(f / "Zorvik.app/Contents/bin/zorvik", "tampered");
         },
         Case::notarySigned, "1.4.0", std::nullopt, false,
         "The downloaded app's code signature could not be verified: Contents/bin/zorvik was changed after signing"},
        {"a version that cannot name a folder", u.app("1.4.0", &u.developer), Case::notarySigned, "1.4.0-a/b",
         std::nullopt, false, "The update server offered a version Zorvik cannot parse (1.4.0-a/b)."},
        // The feed's text is read as a version; the folder is named by its
        // canonical form.
        {"build metadata in the feed's version", u.app("1.4.0", &u.developer), Case::notarySigned, "1.4.0+build.7",
         std::nullopt, false, "staged Zorvik.app"},
        {"leading zeros in the feed's version", u.app("1.4.0", &u.developer), Case::notarySigned, "01.4.0",
         std::nullopt, false, "staged Zorvik.app"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A path of its own for each row keeps one row's scripted answers from being served to
        // another: the first uses /image-1.tar.gz and /image-1.tar.gz.sig.
        const std::string path = "/image-" + std::to_string(++n) + ".tar.gz";
        const std::string bytes = u.image(c.content);
        server.script(path, {{.body = bytes}});
        // The signature is made over the served bytes even in the row with a wrong digest, so
        // there the checksum alone is at fault. The garbled and the foreign signature are expected
        // to give the same sentence.
        switch (c.signature) {
        case Case::notarySigned: server.script(path + ".sig", {{.body = u.signature(bytes, u.notary)}}); break;
        case Case::noSignature: server.script(path + ".sig", {{.status = 404}}); break;
        case Case::garbled: server.script(path + ".sig", {{.body = "c2lnbmF0dXJl\n"}}); break;
        case Case::foreignKey: server.script(path + ".sig", {{.body = u.signature(bytes, u.stranger)}}); break;
        }
        std::string sha = c.sha256.value_or(Crypto::hex(Crypto::sha256(bytes)));
        // Only the letters a to f change. The image must still be accepted, so the digest has to
        // be compared without regard to case.
        if (c.uppercaseSha)
            std::transform(sha.begin(), sha.end(), sha.begin(), ::toupper);
        const Appcast::Release release{c.version, {}, sha};

        const StagingOutcome outcome = fetchAndStage(u, server, path, release);
        if (outcome.staged) {
            // The folder follows the canonical form of the feed's version: both "01.4.0" and
            // "1.4.0+build.7" are staged under staged/1.4.0.
            const std::string folder = SemanticVersion::parse(c.version)->description();
            EXPECT_EQ("staged " + outcome.staged->app.filename().string(), c.outcome);
            EXPECT_EQ(outcome.staged->app, u.updates / "staged" / folder / outcome.staged->app.filename());
            EXPECT_EQ(outcome.staged->version, folder);
            // Reads the signature again from the staged copy, to show that unpacking and moving
            // the bundle left it intact.
            EXPECT_TRUE(std::holds_alternative<CodeSignature::Identity>(CodeSignature::read(outcome.staged->app)));
            // The rows share one updates folder, so earlier successes have already staged
            // something here; a new one has to take its place.
            EXPECT_EQ(entries(u.updates / "staged"), std::vector<std::string>{folder}) << "only one version staged";
            const auto written = Appcast::Release::fromJson(
                nlohmann::json::parse(readFile(u.updates / "staged" / folder / "release.json")));
            ASSERT_TRUE(written);
            // release.json keeps the feed's own wording while the folder does not: for "01.4.0"
            // the file says 01.4.0 inside a folder named 1.4.0. An upper-case digest stays
            // upper-case as well.
            EXPECT_EQ(written->version, release.version);
            EXPECT_EQ(written->sha256, release.sha256);
            // Compared with the path because the local release has an empty address; fetchAndStage
            // filled in only its own copy.
            EXPECT_EQ(written->url.path().toStdString(), path);
        } else {
            EXPECT_EQ(outcome.error, c.outcome);
        }
        // Neither the image, its signature nor an extraction stays.
        for (const auto& name : entries(u.updates))
            EXPECT_TRUE(name == "staged") << name << " was left behind";
        // This holds for the refused rows too: the image arrives in full before anything about it
        // is turned down.
        EXPECT_FALSE(outcome.progress.empty()) << "the server gave the length";
        // The check for empty comes first because back() on an empty vector is undefined; 0.0 then
        // fails the comparison.
        EXPECT_EQ(outcome.progress.empty() ? 0.0 : outcome.progress.back(), 1.0);
    }
}

// Three answers that differ in the transfer itself: an HTTP error, a body without a length, and no
// server at all. The first and last must leave no image file behind.
TEST(Staging, DownloadAnswers) {
    StagingUpdater u;
    LoopbackHttpServer server;
    const std::string bytes = u.image(u.app("1.4.0", &u.developer));
    server.script("/missing.tar.gz", {{.status = 404}});
    // Without a length no fraction can be worked out, so the image must be staged with either no
    // progress report or a single 1.0.
    server.script("/unbounded.tar.gz", {{.body = bytes, .withoutLength = true}});
    server.script("/unbounded.tar.gz.sig", {{.body = u.signature(bytes, u.notary)}});
    const Appcast::Release release{"1.4.0", {}, Crypto::hex(Crypto::sha256(bytes))};

    const StagingOutcome missing = fetchAndStage(u, server, "/missing.tar.gz", release);
    EXPECT_EQ(missing.error, "The download failed (HTTP 404).");
    EXPECT_FALSE(fs::exists(u.updates / "download.dmg"));

    const StagingOutcome unbounded = fetchAndStage(u, server, "/unbounded.tar.gz", release);
    EXPECT_TRUE(unbounded.staged) << unbounded.error;
    // No length, no progress until the end.
    EXPECT_LE(unbounded.progress.size(), 1u);
    for (double p : unbounded.progress)
        EXPECT_EQ(p, 1.0);

    // Calls the installer directly, since fetchAndStage would replace the closed port with the
    // loopback server's address. It also passes an empty progress callback, which download() has
    // to accept.
    auto closedRelease = release;
    TransferThread transfers;
    closedRelease.url = test::closedPortUrl("/image.tar.gz");
    std::optional<UpdateInstaller::DownloadResult> result;
    FeedFetch fetch = u.installer.download(transfers, closedRelease, {}, [&](auto r) { result = std::move(r); });
    // ASSERT, because the lines below read the optional and would have nothing to read after a
    // timeout.
    ASSERT_TRUE(test::spinUntil([&] { return result.has_value(); }));
    ASSERT_TRUE(std::holds_alternative<FeedFailure>(*result));
    EXPECT_EQ(std::get<FeedFailure>(*result).sentence(FeedFailure::Subject::download),
              "Zorvik could not connect to the download server.");
    EXPECT_FALSE(fs::exists(u.updates / "download.dmg"));
}

// Servers that send more than an update may be, or take for ever: the
// image stops at the feed's "size" (or the ceiling without one), the
// signature at its own cap, a trickle at the deadline; nothing is left in
// the updates folder, and the sentence says what happened.
TEST(Staging, DownloadsStopAtTheirLimits) {
    StagingUpdater u;
    LoopbackHttpServer server;
    const std::string bytes = u.image(u.app("1.4.0", &u.developer));
    const std::string digest = Crypto::hex(Crypto::sha256(bytes));
    server.script("/image.tar.gz", {{.body = bytes}});
    server.script("/image.tar.gz.sig", {{.body = u.signature(bytes, u.notary)}});
    // This body has no relation to the digest in the release. That does not matter, because the
    // transfer has to be stopped before there is a whole file to check.
    server.script("/endless.tar.gz", {{.stream = "z", .streamBytes = -1}});
    server.script("/huge-signature.tar.gz", {{.body = bytes}});
    // Both oversized signatures come with a good image, so the signature is the only thing to
    // refuse. The second has no length to go by, so the cap has to hold while the bytes arrive.
    server.script("/huge-signature.tar.gz.sig", {{.stream = "A", .streamBytes = 300'000'000}});
    server.script("/endless-signature.tar.gz", {{.body = bytes}});
    server.script("/endless-signature.tar.gz.sig", {{.withoutLength = true, .stream = "A", .streamBytes = -1}});
    // One byte every 50 ms is about 20 bytes in the 1 second allowed. Bytes keep coming, so the
    // transfer is never idle for long, and the deadline is what ends it.
    server.script("/trickle.tar.gz", {{.stream = "z", .streamBytes = -1, .pieceBytes = 1, .pieceEvery = 50ms}});
    // Nothing is sent for 60 seconds, far beyond the 1 second of idle time its row allows.
    server.script("/silent.tar.gz", {{.body = bytes, .delay = 60s}});

    // Each of the three sets changes a single limit and leaves the rest at their defaults, so the
    // sentence shows which one took effect. The small ceiling is 1048576 bytes, reported as 1 MB.
    UpdateLimits small;
    small.image.maxBody = 1 << 20;
    UpdateLimits quick;
    quick.image.deadline = 1s;
    UpdateLimits idle;
    idle.image.idle = 1s;
    const std::string signatureRefused = "The download's signature was not accepted, so it was discarded. ";
    struct Case {
        const char* path;
        std::optional<std::int64_t> size; // the feed's
        UpdateLimits limits;
        std::string outcome;
    };
    // The first two rows mark the edge: an image of exactly the feed's size passes, and the same
    // image is stopped when the feed says one byte less. The sentence gives the limit and not the
    // amount received.
    const Case cases[] = {
        {"/image.tar.gz", std::int64_t(bytes.size()), {}, "staged"},
        {"/image.tar.gz", std::int64_t(bytes.size() - 1), {},
         "transport: The download went past " + std::to_string(bytes.size() - 1) +
             " bytes, more than this update may be, so Zorvik stopped it."},
        {"/endless.tar.gz", std::nullopt, small,
         "transport: The download went past 1 MB, more than this update may be, so Zorvik stopped it."},
        {"/endless.tar.gz", std::int64_t(5000), {},
         "transport: The download went past 5000 bytes, more than this update may be, so Zorvik stopped it."},
        {"/huge-signature.tar.gz", std::nullopt, {}, signatureRefused + "Its signature file is larger than 4 KB, so it was not read."},
        {"/endless-signature.tar.gz", std::nullopt, {}, signatureRefused + "Its signature file is larger than 4 KB, so it was not read."},
        {"/trickle.tar.gz", std::nullopt, quick, "transport: The download did not finish within 1 second."},
        {"/silent.tar.gz", std::nullopt, idle, "transport: The download stalled: nothing arrived for 1 second."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + (c.size ? std::to_string(*c.size) : "(no size)"));
        Appcast::Release release{"1.4.0", {}, digest};
        // Without a size the ceiling in the limits applies; with one, the image is held to it even
        // under default limits, as in the 5000-byte row.
        release.size = c.size;
        const StagingOutcome outcome = fetchAndStage(u, server, c.path, release, c.limits);
        EXPECT_EQ(outcome.staged ? "staged" : outcome.error, c.outcome);
        for (const auto& name : entries(u.updates))
            EXPECT_TRUE(name == "staged") << name << " was left behind";
    }
}

// Stages two versions in turn with one installer. The second must push out the first, so the
// staged folder holds one version at a time.
TEST(Staging, AnotherVersionReplacesTheStagedOne) {
    StagingUpdater u;
    LoopbackHttpServer server;
    for (const std::string version : {"1.4.0", "1.4.1"}) {
        // The app inside is built with the same version as the release, since staging refuses an
        // app whose version differs from the advertised one.
        const std::string bytes = u.image(u.app(version, &u.developer));
        server.script("/" + version, {{.body = bytes}});
        server.script("/" + version + ".sig", {{.body = u.signature(bytes, u.notary)}});
        const StagingOutcome outcome =
            fetchAndStage(u, server, "/" + version, {version, {}, Crypto::hex(Crypto::sha256(bytes))});
        EXPECT_TRUE(outcome.staged) << outcome.error;
    }
    EXPECT_EQ(entries(u.updates / "staged"), std::vector<std::string>{"1.4.1"});
    // Takes away the whole staged folder and not just the version in it.
    u.installer.discardStaged();
    EXPECT_FALSE(fs::exists(u.updates / "staged"));
}

TEST(Staging, MembersOutsideTheImageWriteNothing) {
    StagingUpdater u;
    // Python's tar module writes what GNU tar will not: "../x", an absolute
    // name, and a link followed by a file through it.
    struct Case {
        const char* name;
        // These statements end up inside a "with" block of the program below, so a row with
        // several separates them by newlines and leaves out the indentation.
        const char* members; // python statements adding to tar `t`
        std::string sentence;
    };
    const std::string unopened = "The downloaded disk image could not be opened. ";
    // The first two rows are refused for the member's name. In the third, the names look ordinary
    // and the link leads out of the folder; there tar itself fails to write through it, and its
    // complaint is quoted.
    const Case cases[] = {
        {"a ../x member", "add(t, '../x', b'outside')", unopened + "It holds ../x, which lies outside it."},
        {"an absolute member", "add(t, '/tmp/zorvik-staging-absolute', b'outside')",
         unopened + "It holds /tmp/zorvik-staging-absolute, which lies outside it."},
        {"through a link",
         "i = tarfile.TarInfo('Zorvik.app/out'); i.type = tarfile.SYMTYPE; i.linkname = '../../..'; t.addfile(i)\n"
         "add(t, 'Zorvik.app/out/x', b'outside')",
         unopened + "tar: Zorvik.app/out/x: Cannot open: Not a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path archive = u.root / "evil.tar.gz";
        // The program opens the archive as t and ends its text with four spaces, which indent the
        // first statement. The replacement adds four after each newline, so the link row's second
        // statement stays in the same block.
        const std::string program = std::string("import io, sys, tarfile\n"
                                                "def add(t, name, data):\n"
                                                "    i = tarfile.TarInfo(name); i.size = len(data); t.addfile(i, io.BytesIO(data))\n"
                                                "with tarfile.open(sys.argv[1], 'w:gz') as t:\n    ") +
                                    std::regex_replace(std::string(c.members), std::regex("\n"), "\n    ") + "\n";
        // With -c, Python puts "-c" in sys.argv[0], so the archive path arrives as sys.argv[1].
        const auto made = runToEnd("/usr/bin/python3", {"python3", "-c", program, archive.string()});
        ASSERT_EQ(made.status, 0) << made.output;
        const std::string bytes = readFile(archive);
        // This test skips the download, and copy_file does not create missing folders, so the
        // updates folder has to be there first.
        fs::create_directories(u.updates);
        fs::copy_file(archive, u.updates / "download.dmg", fs::copy_options::overwrite_existing);
        // Signature and digest both fit the archive, so the refusal can only come from what is
        // inside it.
        test::writeFile(u.updates / "download.dmg.sig", u.signature(bytes, u.notary));
        const auto result =
            u.installer.verifyAndStage(u.updates / "download.dmg", {"1.4.0", {}, Crypto::hex(Crypto::sha256(bytes))});
        ASSERT_TRUE(std::holds_alternative<UpdateError>(result));
        EXPECT_EQ(std::get<UpdateError>(result).description(), c.sentence);
        // Where "../x" would land depends on the folder tar runs in, so the root, the updates
        // folder and the folder above the root are all looked at. The last is still inside this
        // test's temporary folder.
        EXPECT_FALSE(fs::exists(u.root / "x"));
        EXPECT_FALSE(fs::exists(u.updates / "x"));
        EXPECT_FALSE(fs::exists(u.root.parent_path() / "x"));
        EXPECT_FALSE(fs::exists("/tmp/zorvik-staging-absolute"));
        EXPECT_EQ(entries(u.updates), std::vector<std::string>{}) << "nothing left in the updates folder";
    }
}

// Puts `bytes` where a download leaves an image, signed by the notary, and
// stages it as release `version`.
std::variant<UpdateInstaller::Staged, UpdateError> stageImage(StagingUpdater& u, const std::string& bytes,
                                                               const std::string& version = "1.4.0") {
    // The signature belongs beside the image under the same name plus ".sig". Both it and the
    // digest are worked out from the bytes given, so even a damaged image gets past those checks
    // and is judged by its content.
    test::writeFile(u.updates / "download.dmg", bytes);
    test::writeFile(u.updates / "download.dmg.sig", u.signature(bytes, u.notary));
    return u.installer.verifyAndStage(u.updates / "download.dmg", {version, {}, Crypto::hex(Crypto::sha256(bytes))});
}

// The app is looked at after extraction without following links: an
// image whose Zorvik.app leads to a signed bundle elsewhere (on this disk,
// or in another folder of the image) is refused, and nothing is staged.
TEST(Staging, TheAppMustBeAFolderOfTheImageItself) {
    StagingUpdater u;
    // Has the right identifier, version and developer, so it would pass as an app. What remains to
    // refuse is that the image only links to it.
    const fs::path elsewhere = test::smallBundle(u.root / "elsewhere", stagedIdentifier, "1.4.0");
    CodeSignature::sign(elsewhere, stagedIdentifier, u.developer.privateKey);
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> content;
    };
    const Case cases[] = {
        {"a link to a bundle on this disk",
         [&](const fs::path& f) { fs::create_directory_symlink(elsewhere, f / "Zorvik.app"); }},
        {"a link to a bundle in another folder of the image",
         [&](const fs::path& f) {
             // The link's target is relative and so resolves from the folder the link is in. It
             // leads to the real bundle wherever the image is unpacked, yet the app must still be
             // refused.
             u.app("1.4.0", &u.developer)(f / "Real");
             fs::create_directory_symlink("Real/Zorvik.app", f / "Zorvik.app");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = stageImage(u, u.image(c.content));
        ASSERT_TRUE(std::holds_alternative<UpdateError>(result));
        EXPECT_EQ(std::get<UpdateError>(result).description(),
                  "The update could not be prepared: in the image, Zorvik.app is a link, not a folder.");
        EXPECT_FALSE(fs::exists(u.updates / "staged"));
        EXPECT_EQ(entries(u.updates), std::vector<std::string>{}) << "nothing left in the updates folder";
    }

    // A copy staged properly and then swapped for a link is refused when it
    // is looked at again (before an install), and discarded.
    const auto staged = stageImage(u, u.image(u.app("1.4.0", &u.developer)));
    ASSERT_TRUE(std::holds_alternative<UpdateInstaller::Staged>(staged));
    const auto copy = std::get<UpdateInstaller::Staged>(staged);
    // recheck() gives nullopt when nothing is wrong. This first call shows that the copy was good,
    // so the refusal further down is due to the swap.
    EXPECT_EQ(u.installer.recheck(copy), std::nullopt);
    // The folder has to go first, because a link cannot be created over an existing path.
    fs::remove_all(copy.app);
    fs::create_directory_symlink(elsewhere, copy.app);
    const auto again = u.installer.recheck(copy);
    ASSERT_TRUE(again);
    // The wording lacks "in the image", which tells this later look at the staged copy from the
    // one made right after extraction.
    EXPECT_EQ(again->description(), "The update could not be prepared: Zorvik.app is a link, not a folder.");
    EXPECT_FALSE(fs::exists(u.updates / "staged"));
}

// Only the signature the download wrote is read: one put in its place that
// is a FIFO, a link or larger than any signature is refused at once with a
// sentence saying why, and nothing is staged.
TEST(Staging, ASignaturePutInPlaceOfTheDownloadedOneIsRefusedAtOnce) {
    StagingUpdater u;
    const std::string bytes = u.image(u.app("1.4.0", &u.developer));
    // The name verifyAndStage looks for beside download.dmg; planting something here stands in for
    // a change made after the download.
    const fs::path sig = u.updates / "download.dmg.sig";
    const std::string refused = "The download's signature was not accepted, so it was discarded. ";
    struct Case {
        const char* name;
        std::function<void()> plant;
        std::string sentence;
    };
    // Opening a FIFO for reading normally waits for a writer, and /dev/zero has no end, so a plain
    // read would hang on either. The link to a good signature shows that being a link is enough to
    // refuse. The last row is a valid signature followed by 8192 newlines, well past 4096 bytes.
    const Case cases[] = {
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(sig.c_str(), 0600), 0); },
         refused + "Its signature cannot be read: it is not a regular file."},
        {"a link to a device", [&] { fs::create_symlink("/dev/zero", sig); },
         refused + "Its signature cannot be read: it is a link."},
        {"a link to a good signature elsewhere",
         [&] {
             test::writeFile(u.root / "elsewhere.sig", u.signature(bytes, u.notary));
             fs::create_symlink(u.root / "elsewhere.sig", sig);
         },
         refused + "Its signature cannot be read: it is a link."},
        {"larger than a signature", [&] { test::writeFile(sig, u.signature(bytes, u.notary) + std::string(8192, '\n')); },
         refused + "Its signature cannot be read: it is larger than 4 KiB."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::writeFile(u.updates / "download.dmg", bytes);
        // Clears what an earlier row may have left, since mkfifo and create_symlink fail on an
        // existing name. For a link this removes the link and not its target, and a missing file
        // is no error.
        fs::remove(sig);
        c.plant();
        const auto result =
            u.installer.verifyAndStage(u.updates / "download.dmg", {"1.4.0", {}, Crypto::hex(Crypto::sha256(bytes))});
        ASSERT_TRUE(std::holds_alternative<UpdateError>(result));
        EXPECT_EQ(std::get<UpdateError>(result).description(), c.sentence);
        EXPECT_FALSE(fs::exists(u.updates / "staged"));
    }
    // The signature as the download writes it is still taken.
    EXPECT_TRUE(std::holds_alternative<UpdateInstaller::Staged>(stageImage(u, bytes)));
}

// A signed image cut short: tar lists hundreds of members before it
// fails. The sentence names the failure in one short line; the listing
// goes to the log only.
TEST(Staging, ABrokenImageIsNamedInOneShortSentence) {
    StagingUpdater u;
    const std::string whole = u.image([&](const fs::path& f) {
        // The app is signed before the extra members are added, so its signature would no longer
        // fit. The test does not get that far, because the image cannot be opened.
        u.app("1.4.0", &u.developer)(f);
        // 300 files of 2000 random bytes come to about 600 KB that hardly compresses, so the cut
        // below falls well inside the members and tar has read many of them by then.
        for (int i = 0; i < 300; ++i)
            test::writeFile(f / "Zorvik.app/Contents/share/zorvik/resources" / ("member-" + std::to_string(i) + ".bin"),
                            test::randomBytes(2000, unsigned(i)));
    });
    // Keeps the first two thirds of the file. stageImage signs the shortened bytes, so digest and
    // signature fit, and unpacking is the step that fails.
    const auto result = stageImage(u, whole.substr(0, whole.size() * 2 / 3));
    ASSERT_TRUE(std::holds_alternative<UpdateError>(result));
    const std::string sentence = std::get<UpdateError>(result).description();
    const std::string opening = "The downloaded disk image could not be opened. ";
    EXPECT_TRUE(sentence.starts_with(opening)) << sentence;
    // The fixed opening is left out of the count, so the bound applies to the quoted complaint
    // alone.
    EXPECT_LE(sentence.size(), opening.size() + UpdateError::longExcerpt * 3) << sentence;
    EXPECT_EQ(sentence.find('\n'), std::string::npos) << sentence;
    EXPECT_EQ(sentence.find("member-"), std::string::npos) << "the listing is not quoted: " << sentence;
    // Either tool may be the one that is quoted: gzip about the cut-off data, or tar about the
    // archive it was reading.
    EXPECT_TRUE(sentence.find("gzip: ") != std::string::npos || sentence.find("tar: ") != std::string::npos)
        << "the tool's own complaint: " << sentence;
}

} // namespace
} // namespace zorvik
