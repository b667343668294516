#include "status/ResourceSampling.h"

#include <algorithm>

namespace zorvik::ResourceSampling {

std::map<int32_t, double> cpuPercents(const std::vector<ProcessInfo>& processes, CpuClock& clock, double now,
                                      long ticksPerSecond) {
    std::map<int32_t, double> out;
    std::map<int32_t, std::pair<uint64_t, uint64_t>> next;
    const double elapsed = now - clock.at;
    for (const auto& p : processes) {
        next[p.pid] = {p.startTicks, p.cpuTicks};
        double pct = 0;
        auto it = clock.ticks.find(p.pid);
        if (elapsed > 0 && ticksPerSecond > 0) {
            const double tps = double(ticksPerSecond);
            if (it != clock.ticks.end() && it->second.first == p.startTicks) {
                if (p.cpuTicks >= it->second.second)
                    pct = double(p.cpuTicks - it->second.second) / tps / elapsed * 100.0;
            } else if (clock.at > 0 && double(p.startTicks) / tps > clock.at) {
                // Started since the last sample: all its time falls in this
                // interval. Its rate over its own life shows a busy newcomer
                // at once instead of a sample later; a very young process is
                // averaged over a floor so a few ticks do not read as a spike.
                const double age = now - double(p.startTicks) / tps;
                const double window = std::clamp(age, kNewcomerFloor, elapsed);
                pct = double(p.cpuTicks) / tps / window * 100.0;
            }
        }
        out[p.pid] = pct;
    }
    clock.ticks = std::move(next);
    clock.at = now;
    return out;
}

std::map<int32_t, std::pair<uint64_t, uint64_t>> netDeltas(const std::map<int32_t, SocketBytes>& earlier,
                                                           const std::map<int32_t, SocketBytes>& later) {
    std::map<int32_t, std::pair<uint64_t, uint64_t>> out;
    for (const auto& [pid, now] : later) {
        auto it = earlier.find(pid);
        if (it == earlier.end())
            continue;
        const uint64_t in = now.received >= it->second.received ? now.received - it->second.received : 0;
        const uint64_t outBytes = now.sent >= it->second.sent ? now.sent - it->second.sent : 0;
        out[pid] = {in, outBytes};
    }
    return out;
}

} // namespace zorvik::ResourceSampling
