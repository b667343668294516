// Throughput of the pseudo-terminal read path: a child floods its terminal
// and every byte is handed to a view that only counts it, through the real
// reader thread, bounded queue and time-sliced main-thread delivery.
#include "terminal/PtyProcess.h"
#include "terminal/PtyFork.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

namespace {

struct CountingView : zorvik::PtyProcessDelegate {
    std::uint64_t bytes = 0;
    int exits = 0;
    zorvik::PtyWindowSize ptyWindowSize() override { return {50, 200, 0, 0}; }
    void ptyDidRead(std::string_view data) override { bytes += data.size(); }
    void ptyDidExit() override { ++exits; }
};

void BM_PtyFlood(benchmark::State& state) {
    const auto total = static_cast<std::uint64_t>(state.range(0));
    for (auto _ : state) {
        zorvik::PtyProcess process;
        CountingView view;
        process.setDelegate(&view);
        zorvik::PtyForkRequest request;
        request.executable = "/bin/sh";
        request.arguments = {"/bin/sh", "-c", "stty raw -echo; head -c " + std::to_string(total) + " /dev/zero"};
        request.environment = {"PATH=/usr/bin:/bin"};
        zorvik::PtyForkResult child = zorvik::forkPty(request);
        if (!child.ok()) {
            state.SkipWithError(child.errorMessage().c_str());
            return;
        }
        process.connect(child.master, child.pid);
        // Block between events as the application's loop does, so the CPU
        // figure is the main thread's real share.
        while (view.bytes < total || view.exits == 0)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (view.bytes != total)
            state.SkipWithError("not every byte arrived");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total));
}
BENCHMARK(BM_PtyFlood)->Arg(64 << 20)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
