// The session store's work on every 2-second tick and every status batch,
// on the main thread: the unchanged save (building the list and comparing
// it with the last one written) and applying a complete status map.
#include "models/Session.h"
#include "models/SessionStore.h"
#include "models/StoreAssembly.h"
#include "models/Housekeeping.h"
#include "models/SessionLifecycle.h"
#include "models/StateFile.h"
#include "models/StatusPolicy.h"
#include "models/StoreServices.h"
#include "catalog/AppConfig.h"

#include <QGuiApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace zorvik;

namespace {

void ensureApp() {
    static int argc = 1;
    static char name[] = "bench_store";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication* app = QCoreApplication::instance() ? nullptr : new QGuiApplication(argc, argv);
    (void)app;
}

struct Bench {
    QTemporaryDir dir;
    std::unique_ptr<AppConfig> config;
    std::unique_ptr<StoreAssembly> parts;
    SessionStore* store = nullptr; // the parts'

    explicit Bench(int sessions) {
        ensureApp();
        qputenv("HOME", dir.path().toUtf8());
        AppConfig::Options options;
        options.configPath = dir.filePath("config.json").toStdString();
        config = std::make_unique<AppConfig>(options);
        config->setRestoreOnLaunch(false);
        StoreServices services;
        parts = std::make_unique<StoreAssembly>(*config, std::move(services));
        store = &parts->store();
        store->setEventRecorder([](const TelemetryEvent&) {});
        parts->housekeeping().stopWatching();
        for (int g = 0; g < 10; ++g)
            store->groups().create("G" + std::to_string(g), std::nullopt);
        for (int i = 0; i < sessions; ++i) {
            Session* s = parts->lifecycle().spawn();
            s->setCustomName("Session " + std::to_string(i));
            if (i % 2)
                s->setGroupID(store->groups().list()[static_cast<std::size_t>(i) % 10].id);
        }
        parts->stateFile().save();
    }
};

void BM_UnchangedSave(benchmark::State& state) {
    Bench b(static_cast<int>(state.range(0)));
    for (auto _ : state)
        b.parts->stateFile().save();
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_UnchangedSave)->Arg(10)->Arg(100);

void BM_ApplyStatus(benchmark::State& state) {
    Bench b(static_cast<int>(state.range(0)));
    std::map<std::string, StatusSnapshot> map;
    long t = 1;
    for (const auto& s : b.store->sessions()) {
        StatusSnapshot st;
        st.state = SessionState::working;
        st.writtenAt = WallTime(std::chrono::seconds(t));
        map[s->id()] = st;
    }
    for (auto _ : state) {
        // Alternate two batches so every session changes each time.
        t += 1;
        for (auto& [id, st] : map) {
            st.state = (t % 2) ? SessionState::working : SessionState::idle;
            st.writtenAt = WallTime(std::chrono::seconds(t));
        }
        b.parts->statusPolicy().applyStatus(map);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ApplyStatus)->Arg(10)->Arg(100);

} // namespace

BENCHMARK_MAIN();
