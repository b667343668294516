#pragma once

#include "platform/ProcessTable.h"
#include "status/TcpTraffic.h"

#include <cstdint>
#include <map>
#include <vector>

namespace zorvik {

// The pure arithmetic of resource sampling, kept apart from the reading
// so it can be checked on fixed tables.
namespace ResourceSampling {

// CPU use of each process, in percent of one core, from the change of its
// user+system ticks since the previous sample. `now` is seconds since boot
// (the clock the start ticks count on). On the first sample everything
// counts 0; later, a process started since the previous sample counts its
// ticks over its age (at least kNewcomerFloor), and one that was already
// running but not seen before (or a pid reused) counts 0 this time.
inline constexpr double kNewcomerFloor = 0.2;
struct CpuClock {
    std::map<int32_t, std::pair<uint64_t, uint64_t>> ticks; // pid → (start ticks, cpu ticks)
    double at = 0;                                          // seconds since boot; 0 before the first sample
};
std::map<int32_t, double> cpuPercents(const std::vector<ProcessInfo>& processes, CpuClock& clock, double now,
                                      long ticksPerSecond);

// Bytes per second between two counter samples taken one second apart,
// for every process present in both; a counter that went backwards gives 0.
std::map<int32_t, std::pair<uint64_t, uint64_t>> netDeltas(const std::map<int32_t, SocketBytes>& earlier,
                                                           const std::map<int32_t, SocketBytes>& later);

} // namespace ResourceSampling
} // namespace zorvik
