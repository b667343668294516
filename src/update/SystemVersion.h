#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace zorvik {

// Whether this machine meets a release's minimum system version. The
// system is the running kernel: "6.1.0-18-amd64" reads 6.1.0. Pure apart
// from reading the kernel's release; any thread.
namespace SystemVersion {

using Triple = std::array<std::int64_t, 3>;

// A minimum version text: numbers between dots (empty pieces left out),
// a piece that is not a number counting 0, missing ones 0, any after the
// third ignored. "" is 0.0.0, "14" 14.0.0.
Triple minimum(std::string_view text);
// A kernel release: its leading numbers and dots, read the same way.
Triple kernel(std::string_view release);

bool satisfies(std::string_view minimumText, std::string_view kernelRelease);
// Against the running kernel.
bool systemSatisfies(std::string_view minimumText);

} // namespace SystemVersion
} // namespace zorvik
