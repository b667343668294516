#pragma once

#include "update/CodeSignature.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace zorvik {

// Whether this build may update itself: install updates on its own, only
// tell about them, or take none, each refusal with the sentence the user
// reads. Decided once per launch.
struct UpdateEligibility {
    enum class Kind { eligible, notifyOnly, disabled };
    Kind kind = Kind::disabled;
    std::string reason; // empty when eligible

    bool operator==(const UpdateEligibility&) const = default;

    // What a build that is no Zorvik.app (a build tree) is told.
    static UpdateEligibility bareBuild();

    // The running bundle as the rules see it.
    struct Bundle {
        std::optional<std::string> identifier;
        std::filesystem::path location;
    };
    // Whether a path may be written to (access W_OK unless a test says).
    using Writable = std::function<bool(const std::filesystem::path&)>;

    // The first rule that matches decides. Hashes the whole bundle to read
    // its signature: not on the main thread.
    static UpdateEligibility determine(const Bundle& bundle, const Writable& writable = {});

    // This process's bundle: its identifier and location.
    static Bundle running();
};

} // namespace zorvik
