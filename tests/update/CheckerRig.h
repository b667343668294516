/*
 * Gives a test one update checker whose surroundings are all under the test's control. The
 * constructor lays out a signed bundle, a notary key file and a settings object, and fills
 * `services`; `make` then builds the checker from them, so changes to `services` belong between
 * the two. `offer` and `rollout` script what the loopback server answers, while `stageOnDisk` and
 * `ledger` leave traces of an earlier run on disk. After a check is started, `settle` drives the
 * timers and the event loop until it ends, and the test reads the result from `phase`, `events`,
 * `sentNow` and `terminations`.
 */
#pragma once

// A running bundle, an updates folder, a loopback feed with throwaway-signed
// images and a clock driven by hand, around one update checker.
#include "update/CodeSignature.h"
#include "update/Crypto.h"
#include "update/ImageSignature.h"
#include "update/RollbackLedger.h"
#include "update/UpdateChecker.h"

#include "catalog/AppConfig.h"
#include "telemetry/TelemetryEvent.h"

#include "BundleFixture.h"
#include "EventLoop.h"
#include "LoopbackHttpServer.h"
#include "ManualScheduler.h"
#include "ProgramRuns.h"

#include <nlohmann/json.hpp>

#include <QNetworkAccessManager>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>

namespace zorvik::test {

// "update_staged succeeded=1" and the like.
inline std::string describe(const TelemetryEvent& event) {
    std::string out(event.name());
    // A tag is printed bare, right after the name, while a field is printed as name=value.
    if (auto tag = event.tag())
        out += " " + std::string(*tag);
    for (const auto& [name, value] : event.fields()) {
        out += " " + std::string(name) + "=";
        // The type held decides the text: a bool true and an integer 1 both print as "1", and
        // anything that is neither prints as the word "class", whatever its value.
        if (const auto* b = std::get_if<bool>(&value))
            out += *b ? "1" : "0";
        else if (const auto* n = std::get_if<std::int64_t>(&value))
            out += std::to_string(*n);
        else
            out += "class";
    }
    return out;
}

inline std::string describe(const UpdatePhase& p) {
    // The blank is part of `v`, so a phase without a release prints as plain "available" with no
    // trailing blank.
    const std::string v = p.release ? " " + p.release->version : "";
    switch (p.kind) {
    case UpdatePhase::Kind::idle: return "idle";
    case UpdatePhase::Kind::checking: return "checking";
    case UpdatePhase::Kind::available: return "available" + v;
    case UpdatePhase::Kind::downloading: return "downloading";
    case UpdatePhase::Kind::ready: return "ready" + v;
    // Any reason other than `paused` prints as "rolledBack".
    case UpdatePhase::Kind::held: return "held" + v + (p.reason == HoldReason::paused ? " paused" : " rolledBack");
    case UpdatePhase::Kind::failed: return "failed: " + p.message;
    case UpdatePhase::Kind::upToDate: return "upToDate";
    }
    return "?";
}

// Default initializers run in declaration order, and several read an earlier member: `root` needs
// `dir`, `updates` needs `root`, and `timers` needs `t0`. Destruction runs backwards, so the
// checker goes before the services, settings, scheduler and server declared above it. The lambdas
// in `services` hold `this`, so a rig has to stay where it was built.
struct CheckerRig {
    static constexpr const char* identifier = "com.zorvik.terminal.test";
    using Time = std::chrono::system_clock::time_point;

    QTemporaryDir dir;
    std::filesystem::path root = dir.path().toStdString();
    Crypto::KeyPair developer = Crypto::generateKey();
    Crypto::KeyPair notary = Crypto::generateKey();
    std::filesystem::path running;
    std::filesystem::path updates = root / "Updates";
    LoopbackHttpServer server;
    // 2026-01-10T00:00:00Z
    Time t0 = std::chrono::sys_days(std::chrono::year(2026) / 1 / 10);
    // Shared with the checker's services, so that `settle` advances the same clock the checker was
    // given.
    std::shared_ptr<ManualScheduler> timers = std::make_shared<ManualScheduler>(t0);
    std::unique_ptr<AppConfig> config;
    std::vector<std::string> events;
    std::vector<std::pair<std::string, std::string>> sentNow;
    // Looked up through a lambda at each call, so a test can change it even after `make`.
    HandoffRole role = HandoffRole::none;
    int terminations = 0;
    std::string runningVersion;
    UpdateChecker::Services services;
    // Null until `make` is called; `busy`, `settle` and `phase` must not be used before that.
    std::unique_ptr<UpdateChecker> checker;
    int images = 0;
    std::unique_ptr<QProcess> standIn; // see installWaitsForAStandIn

    explicit CheckerRig(std::string version = "1.3.0") : runningVersion(std::move(version)) {
        // A "dev" run still needs a bundle with a real version, so the bundle says 1.3.0 while
        // `runningVersion` stays "dev".
        running = smallBundle(root / "installed", identifier, runningVersion == "dev" ? "1.3.0" : runningVersion);
        // The same key signs the apps made by `image`, so by default the running bundle and an
        // offered one share a team identifier.
        CodeSignature::sign(running, identifier, developer.privateKey);
        writeFile(root / "notary-keys.json", "[\"" + Crypto::base64(notary.publicKey) + "\"]");
        AppConfig::Options o;
        o.configPath = root / "config" / "config.json";
        o.variant = AppVariant::test;
        // This writer does nothing, so the two settings switched on below are not saved through
        // it.
        o.write = [](std::string_view, const std::filesystem::path&, const PrivateFile::StillCurrent&) {};
        config = std::make_unique<AppConfig>(o);
        config->setUpdatesCheckAutomatically(true);
        config->setUpdatesInstallAutomatically(true);
        services.scheduler = timers;
        services.appcast = QUrl(QString::fromStdString(server.url("/appcast.json")));
        services.rollout = QUrl(QString::fromStdString(server.url("/rollout.json")));
        // Each call gives 5000, whatever the argument, so a test steers a rollout by the
        // percentage it serves and not by chance.
        services.bucket = [](std::optional<std::int64_t>) { return std::int64_t(5000); };
        services.runningVersion = runningVersion;
        services.installer = UpdateInstaller::Options{updates, running, root / "notary-keys.json"};
        services.record = [this](const TelemetryEvent& e) { events.push_back(describe(e)); };
        // The path arrives as a view, so it is copied into a string that can outlive the call.
        services.sendNow = [this](const TelemetryEvent& e, std::string_view path) {
            sentNow.emplace_back(describe(e), std::string(path));
        };
        services.handoffRole = [this] { return role; };
        // Only counted: the test process has to live on to check the result.
        services.terminate = [this] { ++terminations; };
        services.osVersion = "6.1";
        services.architecture = "x86_64";
        // No rollout document: everybody proceeds.
        server.script("/rollout.json", {{.status = 404}});
    }

    void make(UpdateEligibility eligibility = {UpdateEligibility::Kind::eligible, ""}) {
        // On a second call the new checker is built before the old one is destroyed, so both exist
        // for a moment.
        checker = std::make_unique<UpdateChecker>(services, eligibility);
    }

    std::string publishedAt() const { return "2026-01-09T00:00:00Z"; }

    // A gzip tar holding Zorvik.app of `version`, signed by the developer,
    // with `padding` bytes that do not compress in a file of their own.
    std::string image(const std::string& version, std::size_t padding = 0) {
        // Counting up first gives the folder and the archive the same new number, so two images of
        // one version do not share files.
        const auto content = root / ("content-" + std::to_string(++images));
        const auto app = smallBundle(content, identifier, version);
        if (padding)
            writeFile(app / "Contents" / "share" / "zorvik" / "padding", randomBytes(padding));
        // Signing comes after the padding is written; otherwise the padding would read back as a
        // file added after signing.
        CodeSignature::sign(app, identifier, developer.privateKey);
        const auto archive = root / ("image-" + std::to_string(images) + ".tar.gz");
        const auto packed = runToEnd(
            "/bin/tar", {"tar", "--create", "--gzip", "-f", archive.string(), "-C", content.string(), "."});
        // An ASSERT would need a void function, so a failed tar is recorded here and the function
        // goes on.
        EXPECT_EQ(packed.status, 0) << packed.output;
        std::ifstream in(archive, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }

    // The feed offers `version`; its image (and signature) are served too.
    nlohmann::json offer(const std::string& version, nlohmann::json extra = nlohmann::json::object(),
                         std::size_t padding = 0) {
        const std::string path = "/Zorvik-" + version + ".tar.gz";
        std::string bytes = image(version, padding);
        const std::string digest = Crypto::hex(Crypto::sha256(bytes));
        server.script(path, {{.body = bytes}});
        server.script(path + ".sig", {{.body = ImageSignature::make(notary.privateKey, digest)}});
        nlohmann::json release = {{"version", version},
                                  {"url", server.url(path)},
                                  {"sha256", digest},
                                  {"publishedAt", publishedAt()}};
        // Keys in `extra` replace the ones above. The image and its signature are already being
        // served by then, so a test can pass a different "sha256" and have the feed disagree with
        // them.
        release.update(extra);
        server.script("/appcast.json", {{.body = nlohmann::json{{"latest", release}}.dump()}});
        return release;
    }

    void rollout(const std::string& version, double percent, bool paused) {
        // The single stage began on 2026-01-01, nine days before `t0`, so `percent` already
        // applies on the rig's clock.
        nlohmann::json doc = {
            {"releases",
             {{version, {{"stages", {{{"at", "2026-01-01T00:00:00Z"}, {"percent", percent}}}}, {"paused", paused}}}}}};
        server.script("/rollout.json", {{.body = doc.dump()}});
    }
    // An error answer, as opposed to the 404 of the constructor, which says that there is no
    // document.
    void rolloutUnreachable() { server.script("/rollout.json", {{.status = 503}}); }

    // A copy of `version` staged by an earlier run, optionally with the
    // release it came from.
    std::filesystem::path stageOnDisk(const std::string& version, std::optional<nlohmann::json> release = {},
                                      const Crypto::KeyPair* signer = nullptr) {
        const auto folder = updates / "staged" / version;
        const auto app = smallBundle(folder, identifier, version);
        // Passing another `signer` gives a copy whose signature is valid but whose team differs
        // from the running bundle's.
        CodeSignature::sign(app, identifier, (signer ? *signer : developer).privateKey);
        // Written beside the app and not inside it, so the signature just made still holds.
        if (release)
            writeFile(folder / "release.json", release->dump());
        return folder;
    }

    void ledger(const std::string& version) {
        RollbackLedger::Entry e;
        e.version = version;
        e.fromVersion = runningVersion;
        e.reason = RollbackReason::crashed;
        e.at = std::chrono::floor<std::chrono::seconds>(t0);
        RollbackLedger::record(e, updates);
    }

    // A check or an install runs: the banner says it is checking or
    // downloading.
    bool busy() const {
        const auto kind = checker->phase().kind;
        return kind == UpdatePhase::Kind::checking || kind == UpdatePhase::Kind::downloading;
    }
    // Runs the event loop, and the staging off the main thread, until no
    // check or install runs.
    bool settle() {
        // Advancing by zero gives the timers a turn without moving the time. A checker that has
        // not started anything counts as settled at once, so start the check first.
        return spinUntil([&] {
            timers->advance(std::chrono::milliseconds(0));
            return !busy();
        });
    }

    // The install at quit waits for a stand-in process of the rig's
    // instead of this one (set before `make`); `quitStandIn` ends it and
    // waits until the install script says the swap is done.
    void installWaitsForAStandIn() {
        standIn = std::make_unique<QProcess>();
        standIn->start("/bin/sleep", {"600"});
        // The process id read below is only meaningful once the process has started. A failed
        // ASSERT leaves this helper only, not the test that called it.
        ASSERT_TRUE(standIn->waitForStarted());
        services.installWaitsFor = pid_t(standIn->processId());
    }
    bool quitStandIn() {
        standIn->kill();
        // Waiting also reaps the killed child, so its process id does not linger as a zombie.
        standIn->waitForFinished();
        return spinUntil([&] {
            // Opened afresh on each turn, since the script is still writing; a log that does not
            // exist yet reads as empty and the wait goes on.
            std::ifstream in(updates / "install.log");
            const std::string text((std::istreambuf_iterator<char>(in)), {});
            return text.find("    installed") != std::string::npos;
        });
    }
    std::string phase() const { return describe(checker->phase()); }
    std::size_t feedRequests() const { return server.requests("/appcast.json").size(); }
    bool exists(const std::filesystem::path& p) const { return std::filesystem::exists(p); }
};

} // namespace zorvik::test
