#pragma once

#include <QUrl>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zorvik {

// What the telemetry client takes from outside its settings: the opt-out,
// where batches go, and the version, system and architecture every batch
// names. The process's own is read once; tests build theirs from a table.
struct TelemetryEnvironment {
    // DO_NOT_TRACK or ZORVIK_NO_TELEMETRY said no: nothing is recorded or
    // sent for the life of the client.
    bool optedOut = false;
    // The base address paths are appended to; none sends nothing anywhere.
    std::optional<QUrl> endpoint;
    std::string appVersion;
    std::string osVersion; // the kernel's "<major>.<minor>"
    std::string arch;      // "x86_64", "arm64", …

    // Reads one environment variable; none when it is not set.
    using Lookup = std::function<std::optional<std::string>(const char* name)>;

    // From the variables `lookup` gives and the built-in endpoint (empty
    // for none); version, system and architecture are this machine's.
    static TelemetryEnvironment from(const Lookup& lookup, std::string_view builtInEndpoint);

    // This process's, from its environment and the endpoint the build was
    // configured with. Computed once, on first use, from any thread.
    static const TelemetryEnvironment& process();

    // One opt-out variable's value: "1", "true" or "yes" in any letter
    // case, with spaces and tabs (only those) around it.
    static bool optOutValue(std::string_view value);

    // An http or https address with a host; none for anything else.
    static std::optional<QUrl> endpointFrom(std::string_view text);

    // "6.1" from a kernel release such as "6.1.0-18-amd64"; "0.0" when it
    // does not start with two numbers.
    static std::string osVersionFrom(std::string_view kernelRelease);

    // The architecture name for a kernel's machine name, in the form the
    // rest of the desktop uses: "x86_64", "arm64" (for "aarch64"), "i386"
    // (for "i686" and the like); other names as they stand.
    static std::string architectureFrom(std::string_view machine);
};

} // namespace zorvik
