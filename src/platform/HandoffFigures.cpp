#include "platform/HandoffFigures.h"

#include "platform/Log.h"

#include <cstdio>
#include <cstdlib>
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

void stage(std::string_view name) {
    if (!wanted())
        return;
    auto milliseconds = [](clockid_t clock) {
        timespec t{};
        ::clock_gettime(clock, &t);
        return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
    };
    char figures[64];
    std::snprintf(figures, sizeof figures, " at %.1f ms, cpu %.1f ms", milliseconds(CLOCK_MONOTONIC),
                  milliseconds(CLOCK_PROCESS_CPUTIME_ID));
    std::string line = "stage ";
    line.append(name).append(figures);
    Log::write("handoff", line);
}

} // namespace zorvik::HandoffFigures
