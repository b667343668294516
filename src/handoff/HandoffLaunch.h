#pragma once

#include "catalog/AppVariant.h"
#include "catalog/HandoffTestFault.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace zorvik {

// What a process started to receive a live update finds in its
// environment: where the giving process listens, the secret to present,
// and which process that is. Their presence is what makes a process a
// receiving one. Plain value; the composition root reads it once
// (fromThisProcess) and passes it to what needs it.
struct HandoffLaunch {
    using Environment = std::map<std::string, std::string>;

    static constexpr std::string_view socketVariable = "ZORVIK_HANDOFF_SOCKET";
    static constexpr std::string_view tokenVariable = "ZORVIK_HANDOFF_TOKEN";
    static constexpr std::string_view parentVariable = "ZORVIK_HANDOFF_PARENT";
    static constexpr std::string_view faultVariable = "ZORVIK_HANDOFF_TEST_FAULT";
    static constexpr std::string_view fromVersionVariable = "ZORVIK_HANDOFF_FROM_VERSION";

    // The only variables of the giving process's environment the new
    // instance inherits, in this order.
    static constexpr std::array<std::string_view, 8> inheritedVariables{
        "CFFIXED_USER_HOME",         "HOME",               "DO_NOT_TRACK",       "ZORVIK_NO_TELEMETRY",
        "ZORVIK_TELEMETRY_ENDPOINT", "ZORVIK_APPCAST_URL", "ZORVIK_ROLLOUT_URL", "ZORVIK_ROLLOUT_BUCKET"};

    std::string socketPath;
    std::string token;
    std::int32_t parentPID = 0;
    std::optional<HandoffTestFault> fault; // only ever set in the test variant
    // The giving process's version in its short form ("1.5.0"); empty when
    // it did not say (versions before it did) or said something that is no
    // version.
    std::string fromVersion;

    bool operator==(const HandoffLaunch&) const = default;

    // The launch parameters in `environment`, or none when any rule fails:
    // a socket path that is not empty, a token of at least 32 characters,
    // a parent id above 1 written as a 32-bit decimal (an optional sign,
    // then digits only). The fault is read only in the test variant; the
    // giving version is optional. Pure.
    static std::optional<HandoffLaunch> from(const Environment& environment, AppVariant variant);

    // This process's parameters, read from its environment as it is now
    // and its variant; none on a normal launch. Any thread.
    static std::optional<HandoffLaunch> fromThisProcess();

    // The entries of `environment` named in inheritedVariables. Pure.
    static Environment inheritedEnvironment(const Environment& environment);
};

} // namespace zorvik
