// The update checker staging a 50 MB image from a loopback feed: the whole
// check (fetch, rollout, download, verification on its worker thread,
// staging), and the longest wait of any main-queue turn meanwhile (goal:
// no turn waits longer than 16 ms), reported as the counter max_turn_ms.
// Beside it, what the main thread itself spent on its longest event, in
// wall time (max_event_ms) and in its own CPU time (max_event_cpu_ms): on
// a machine whose other work keeps the main thread waiting for a core,
// the gap grows while these two show what the updater asked of it.
// And what the store's 2-second tick costs the checker when nothing is
// staged (goal: under 20 µs).
#include "update/CodeSignature.h"
#include "update/Crypto.h"
#include "update/ImageSignature.h"
#include "update/UpdateChecker.h"
#include "handoff/LiveUpdateStarter.h"
#include "handoff/UpdateWithoutQuitting.h"

#include "catalog/AppConfig.h"
#include "models/SessionStore.h"
#include "models/StoreAssembly.h"
#include "platform/ProgramRunner.h"

#include "LoopbackHttpServer.h"

#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include "../tests/update/BundleFixture.h"

#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>

using namespace zorvik;
namespace fs = std::filesystem;

namespace {

// Times every event the main thread handles while `timing` is set.
class TimedApplication : public QCoreApplication {
public:
    using QCoreApplication::QCoreApplication;

    bool notify(QObject* receiver, QEvent* event) override {
        if (!timing)
            return QCoreApplication::notify(receiver, event);
        const double wall0 = now(CLOCK_MONOTONIC);
        const double cpu0 = now(CLOCK_THREAD_CPUTIME_ID);
        const bool handled = QCoreApplication::notify(receiver, event);
        longestWall = std::max(longestWall, now(CLOCK_MONOTONIC) - wall0);
        longestCpu = std::max(longestCpu, now(CLOCK_THREAD_CPUTIME_ID) - cpu0);
        return handled;
    }

    static double now(clockid_t clock) {
        timespec t{};
        clock_gettime(clock, &t);
        return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
    }

    bool timing = false;
    double longestWall = 0; // ms
    double longestCpu = 0;  // ms
};

TimedApplication* timedApp() { return static_cast<TimedApplication*>(QCoreApplication::instance()); }

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

void BM_CheckStages50MB(benchmark::State& state) {
    QTemporaryDir dir;
    const fs::path root = dir.path().toStdString();
    const auto developer = Crypto::generateKey();
    const auto notary = Crypto::generateKey();
    const std::string id = "com.zorvik.terminal.test";
    auto bundle = [&](const fs::path& app, const std::string& version, std::size_t payload) {
        test::payloadBundle(app, id, version, payload);
        CodeSignature::sign(app, id, developer.privateKey);
    };
    bundle(root / "running/Zorvik.app", "1.3.0", 1024);
    bundle(root / "content/Zorvik.app", "1.4.0", 50u << 20);
    const fs::path image = root / "Zorvik-1.4.0.tar.gz";
    ProgramRunner::run("/bin/tar", {"tar", "--create", "--gzip", "-f", image.string(), "-C",
                                    (root / "content").string(), "Zorvik.app"});
    const std::string digest = Crypto::hex(*Crypto::sha256OfFile(image));
    test::writeFile(root / "notary-keys.json", "[\"" + Crypto::base64(notary.publicKey) + "\"]");

    test::LoopbackHttpServer server;
    server.script("/Zorvik-1.4.0.tar.gz", {{.body = readFile(image)}});
    server.script("/Zorvik-1.4.0.tar.gz.sig", {{.body = ImageSignature::make(notary.privateKey, digest)}});
    server.script("/appcast.json",
                  {{.body = nlohmann::json{{"latest",
                                            {{"version", "1.4.0"},
                                             {"url", server.url("/Zorvik-1.4.0.tar.gz")},
                                             {"sha256", digest}}}}
                                .dump()}});
    server.script("/rollout.json", {{.status = 404}});

    AppConfig::Options o;
    o.configPath = root / "config.json";
    o.write = [](std::string_view, const fs::path&, const PrivateFile::StillCurrent&) {};
    AppConfig config(o);
    config.setUpdatesInstallAutomatically(true);

    double worstMs = 0;
    timedApp()->longestWall = timedApp()->longestCpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(root / "Updates");
        UpdateChecker::Services services;
        services.appcast = QUrl(QString::fromStdString(server.url("/appcast.json")));
        services.rollout = QUrl(QString::fromStdString(server.url("/rollout.json")));
        services.runningVersion = "1.3.0";
        services.installer = UpdateInstaller::Options{root / "Updates", root / "running/Zorvik.app",
                                                      root / "notary-keys.json"};
        UpdateChecker checker(services, UpdateEligibility{UpdateEligibility::Kind::eligible, ""});
        checker.configure(&config);
        // A turn of the main queue every millisecond: the gap between two
        // is how long the queue was held.
        QTimer beat;
        beat.setTimerType(Qt::PreciseTimer);
        QElapsedTimer clock;
        qint64 last = -1;
        double worst = 0;
        QObject::connect(&beat, &QTimer::timeout, [&] {
            const qint64 t = clock.nsecsElapsed();
            if (last >= 0)
                worst = std::max(worst, double(t - last) / 1e6 - 1.0);
            last = t;
        });
        state.ResumeTiming();
        clock.start();
        beat.start(1);
        timedApp()->timing = true;
        checker.check(true);
        // Until the banner no longer says checking or downloading.
        while (checker.phase().kind == UpdatePhase::Kind::checking ||
               checker.phase().kind == UpdatePhase::Kind::downloading)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        timedApp()->timing = false;
        beat.stop();
        if (checker.phase().kind != UpdatePhase::Kind::ready)
            state.SkipWithError(("not staged: " + checker.phase().message).c_str());
        worstMs = std::max(worstMs, worst);
    }
    state.counters["max_turn_ms"] = worstMs;
    state.counters["max_event_ms"] = timedApp()->longestWall;
    state.counters["max_event_cpu_ms"] = timedApp()->longestCpu;
}
BENCHMARK(BM_CheckStages50MB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_TickWithNothingStaged(benchmark::State& state) {
    QTemporaryDir dir;
    const fs::path root = dir.path().toStdString();
    AppConfig::Options o;
    o.configPath = root / "config.json";
    o.write = [](std::string_view, const fs::path&, const PrivateFile::StillCurrent&) {};
    AppConfig config(o);
    config.setUpdatesInstallAutomatically(true);
    StoreAssembly parts(config);
    SessionStore& store = parts.store();
    UpdateChecker::Services services;
    services.runningVersion = "1.3.0";
    services.installer = UpdateInstaller::Options{root / "Updates", root / "running/Zorvik.app", std::nullopt};
    UpdateChecker checker(services, UpdateEligibility{UpdateEligibility::Kind::eligible, ""});
    LiveUpdateStarter starter({checker, nullptr, nullptr, [](GivingHandoff::Request, GivingHandoff::Completion) {}});
    checker.configure(&config);
    for (auto _ : state)
        UpdateWithoutQuitting::consider(starter, parts.handoff(), {});
    if (checker.handingOver())
        state.SkipWithError("a handoff started");
}
BENCHMARK(BM_TickWithNothingStaged)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    TimedApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
