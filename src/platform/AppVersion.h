#pragma once

#include <string>

namespace zorvik {

// The application's version text ("0.1.0"): the bundle's
// CFBundleShortVersionString when it runs from one, else the build's
// project version. Stamped into the agent plugins Zorvik installs and compared with
// the versions their hooks report.
const std::string& appVersion();

} // namespace zorvik
