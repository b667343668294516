// The telemetry client on the main thread: one record() with every gate
// open (the settings' day id looked up each time), and one flush that
// builds a 32-event batch and hands it to the sender. The sender here
// keeps nothing, so the figures are the client's own. Goals: a record
// under 5 µs (median and 99th percentile reported), a batch under 100 µs.
#include "catalog/AppConfig.h"
#include "telemetry/Telemetry.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

using namespace zorvik;

namespace {

class DiscardingSender : public TelemetrySender {
public:
    void post(const QUrl&, const QByteArray& json, Done) override { bytes += std::size_t(json.size()); }
    std::size_t inFlight() const override { return 0; }
    void waitForReplies(std::chrono::milliseconds) override {}
    std::size_t bytes = 0;
};

struct Setup {
    QTemporaryDir dir;
    std::unique_ptr<AppConfig> config;
    std::unique_ptr<Telemetry> client;
    DiscardingSender* sender = nullptr;

    Setup() {
        AppConfig::Options o;
        o.configPath = dir.filePath("config.json").toStdString();
        o.variant = AppVariant::release;
        o.write = [](std::string_view, const std::filesystem::path&, const PrivateFile::StillCurrent&) {};
        config = std::make_unique<AppConfig>(std::move(o));
        config->setOnboardingSeen(true);
        Telemetry::Parts parts;
        parts.environment = TelemetryEnvironment::from([](const char*) { return std::nullopt; },
                                                       "https://reports.zorvik.invalid");
        auto s = std::make_unique<DiscardingSender>();
        sender = s.get();
        parts.sender = std::move(s);
        client = std::make_unique<Telemetry>(std::move(parts));
        client->configure(config.get());
    }
};

void BM_Record(benchmark::State& state) {
    Setup setup;
    const TelemetryEvent event = TelemetryEvent::SessionEnded{SessionEndReason::userClosed, durationBucket(75)};
    std::vector<double> micros;
    micros.reserve(1 << 20);
    for (auto _ : state) {
        if (setup.client->queuedCount() == TelemetryQueue::capacity - 1) {
            // The next record would send the batch: that is the other benchmark.
            state.PauseTiming();
            setup.client->flush();
            state.ResumeTiming();
        }
        const auto start = std::chrono::steady_clock::now();
        setup.client->record(event);
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(micros.begin(), micros.end());
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
}
BENCHMARK(BM_Record);

void BM_Batch32(benchmark::State& state) {
    Setup setup;
    const TelemetryEvent event = TelemetryEvent::UpdateRolledBack{
        RollbackReason::crashed, 2, 4, 1, trialElapsed(45), bucket(3), true, true};
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < 31; ++i)
            setup.client->record(event);
        state.ResumeTiming();
        setup.client->record(event); // the 32nd: builds the batch and hands it over
    }
    state.counters["batch_bytes"] = double(setup.sender->bytes) / double(state.iterations());
}
BENCHMARK(BM_Batch32)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
