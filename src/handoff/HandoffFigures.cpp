#include "handoff/HandoffFigures.h"

#include "platform/Log.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <time.h>

namespace zorvik::HandoffFigures {

bool wanted() {
    static const bool asked = [] {
        const char* value = std::getenv(std::string(variable).c_str());
        return value && *value;
    }();
    return asked;
}

namespace {

// How long the main thread has been ready to run but waited for a
// processor, in milliseconds: the second figure of the scheduler's
// statistics of the process's first thread. Nothing where the kernel keeps
// none.
std::optional<double> mainThreadWaitedMs() {
    std::FILE* file = std::fopen("/proc/self/schedstat", "r");
    if (!file)
        return std::nullopt;
    unsigned long long running = 0, waiting = 0;
    const bool read = std::fscanf(file, "%llu %llu", &running, &waiting) == 2;
    std::fclose(file);
    if (!read)
        return std::nullopt;
    return double(waiting) / 1e6;
}

} // namespace

void stage(std::string_view name) {
    if (!wanted())
        return;
    auto milliseconds = [](clockid_t clock) {
        timespec t{};
        ::clock_gettime(clock, &t);
        return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
    };
    char figures[96];
    int length = std::snprintf(figures, sizeof figures, " at %.1f ms, cpu %.1f ms", milliseconds(CLOCK_MONOTONIC),
                               milliseconds(CLOCK_PROCESS_CPUTIME_ID));
    if (const std::optional<double> waited = mainThreadWaitedMs(); waited && length > 0)
        std::snprintf(figures + length, sizeof figures - std::size_t(length), ", waited %.1f ms", *waited);
    std::string line = "stage ";
    line.append(name).append(figures);
    Log::write("handoff", line);
}

} // namespace zorvik::HandoffFigures
