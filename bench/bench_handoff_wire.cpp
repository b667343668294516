// The live-update socket over a socket pair: frames of 1 KiB with 64
// descriptors each way (goal: 20,000 frames per second or more) and one
// 16 MiB screen snapshot through encode, write, read and decode (goal:
// 40 ms or less).
#include "handoff/HandoffMessage.h"
#include "handoff/HandoffWire.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace zorvik;

namespace {

// Received descriptors take the lowest free numbers, so they mostly form
// runs: each run is closed with one call instead of one per descriptor.
void closeAll(std::vector<int> fds) {
    std::sort(fds.begin(), fds.end());
    for (std::size_t i = 0; i < fds.size();) {
        std::size_t j = i + 1;
        while (j < fds.size() && fds[j] == fds[j - 1] + 1)
            ++j;
        ::close_range(unsigned(fds[i]), unsigned(fds[j - 1]), 0);
        i = j;
    }
}

// Each iteration: one frame there and one back, 64 descriptors each.
void BM_FramesWith64Descriptors(benchmark::State& state) {
    int pair[2];
    ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair);
    int pipeEnds[2];
    ::pipe2(pipeEnds, O_CLOEXEC);
    const std::vector<int> descriptors(64, pipeEnds[0]);
    const std::string payload(1024, 'p');
    std::thread echo([&] {
        try {
            for (;;) {
                const HandoffWire::Frame frame = HandoffWire::receive(pair[1]);
                closeAll(frame.descriptors);
                HandoffWire::send(pair[1], payload, descriptors);
            }
        } catch (const HandoffWire::Failure&) {
        }
    });
    for (auto _ : state) {
        HandoffWire::send(pair[0], payload, descriptors);
        const HandoffWire::Frame back = HandoffWire::receive(pair[0]);
        closeAll(back.descriptors);
    }
    ::shutdown(pair[0], SHUT_RDWR);
    echo.join();
    closeAll({pair[0], pair[1], pipeEnds[0], pipeEnds[1]});
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()) * 2, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FramesWith64Descriptors)->UseRealTime();

void BM_SnapshotFrame16MiB(benchmark::State& state) {
    std::string data(16u << 20, '\0');
    std::mt19937_64 random(7);
    for (std::size_t i = 0; i + 8 <= data.size(); i += 8) {
        const std::uint64_t v = random();
        std::memcpy(data.data() + i, &v, 8);
    }
    const HandoffMessage message = HandoffMessages::Snapshot{"A1B2C3D4-0000-4000-8000-000000000001", data};
    int pair[2];
    ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair);
    for (auto _ : state) {
        std::thread writer([&] { HandoffWire::send(pair[0], HandoffMessageJson::encode(message)); });
        const HandoffMessage read = HandoffMessageJson::decode(HandoffWire::receive(pair[1]).payload);
        writer.join();
        if (std::get<HandoffMessages::Snapshot>(read).data.size() != data.size())
            state.SkipWithError("the snapshot changed on the way");
    }
    closeAll({pair[0], pair[1]});
}
BENCHMARK(BM_SnapshotFrame16MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
