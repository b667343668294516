/*
 * Calls the replacement a caller has set, and otherwise falls back to the running process itself.
 */
#include "handoff/HandoffProcessSeams.h"

#include "platform/MainBundle.h"

#include <unistd.h>

#include <cstdio>

namespace zorvik {

std::filesystem::path HandoffProcessSeams::bundleLocation() const {
    return bundle ? bundle() : MainBundle::current().location;
}

void HandoffProcessSeams::exitProcess(int status) const {
    if (exit) {
        exit(status);
        return;
    }
    // _exit does not write out buffered output, so it would be lost.
    std::fflush(nullptr);
    ::_exit(status);
}

} // namespace zorvik
