#include "platform/AppVersion.h"

#include "platform/MainBundle.h"

#ifndef ZORVIK_VERSION
#define ZORVIK_VERSION "dev"
#endif

namespace zorvik {

const std::string& appVersion() {
    // A packaged bundle says which version it is, so one build can pack
    // bundles of other versions.
    static const std::string version = MainBundle::current().version.value_or(ZORVIK_VERSION);
    return version;
}

} // namespace zorvik
