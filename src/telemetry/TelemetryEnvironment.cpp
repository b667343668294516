/*
 * Gathers the opt-out, the endpoint and the machine's facts into one value. from() runs the static
 * parsers over what the lookup and uname give; the parsers hold no state, so plain strings are
 * enough to try them. process() keeps the first result, so variables changed later go unseen.
 */
#include "telemetry/TelemetryEnvironment.h"

#include "platform/AppVersion.h"
#include "platform/EnvironmentVariable.h"
#include "text/Text.h"

#include <sys/utsname.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#ifndef ZORVIK_BUILTIN_TELEMETRY_ENDPOINT
#define ZORVIK_BUILTIN_TELEMETRY_ENDPOINT ""
#endif

namespace zorvik {

bool TelemetryEnvironment::optOutValue(std::string_view value) {
    const std::string lower = text::asciiLower(text::trimBlanks(value));
    return lower == "1" || lower == "true" || lower == "yes";
}

std::optional<QUrl> TelemetryEnvironment::endpointFrom(std::string_view text) {
    // Strict mode rejects malformed text, where the tolerant default would try to repair it.
    const QUrl url(QString::fromUtf8(text.data(), qsizetype(text.size())), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    if (url.scheme() != "https" && url.scheme() != "http")
        return std::nullopt;
    return url;
}

std::string TelemetryEnvironment::osVersionFrom(std::string_view release) {
    // Takes the leading digits off `release` itself, so each call goes on where the last stopped.
    // Digits stay text and cannot overflow.
    auto number = [&release]() -> std::optional<std::string> {
        std::size_t n = 0;
        while (n < release.size() && std::isdigit(static_cast<unsigned char>(release[n])))
            ++n;
        if (n == 0)
            return std::nullopt;
        std::string digits(release.substr(0, n));
        release.remove_prefix(n);
        return digits;
    };
    const auto major = number();
    // "6.1.0-18" gives "6" and leaves ".1.0-18"; a bare "6" ends here.
    if (!major || release.empty() || release.front() != '.')
        return "0.0";
    release.remove_prefix(1);
    const auto minor = number();
    return minor ? *major + "." + *minor : "0.0";
}

std::string TelemetryEnvironment::architectureFrom(std::string_view machine) {
    if (machine == "aarch64")
        return "arm64";
    if (machine == "amd64")
        return "x86_64";
    // The second character is free: "i486" and "i686" both match.
    if (machine.size() == 4 && machine[0] == 'i' && machine.substr(2) == "86")
        return "i386";
    return std::string(machine);
}

TelemetryEnvironment TelemetryEnvironment::from(const Lookup& lookup, std::string_view builtInEndpoint) {
    TelemetryEnvironment env;
    // The first variable that says no wins; any other value leaves the
    // decision to the next one.
    for (const char* name : {"DO_NOT_TRACK", "ZORVIK_NO_TELEMETRY"}) {
        if (auto value = lookup(name); value && optOutValue(*value)) {
            env.optedOut = true;
            break;
        }
    }
    std::optional<QUrl> chosen;
    if (auto value = lookup("ZORVIK_TELEMETRY_ENDPOINT"))
        chosen = endpointFrom(*value);
    // A variable that is set but rejected falls back to the built-in endpoint; it does not stop
    // sending.
    env.endpoint = chosen ? chosen : endpointFrom(builtInEndpoint);
    env.appVersion = zorvik::appVersion();
    // Zeroed, so a failing uname leaves empty strings: version "0.0", architecture empty.
    utsname system{};
    ::uname(&system);
    env.osVersion = osVersionFrom(system.release);
    env.arch = architectureFrom(system.machine);
    return env;
}

const TelemetryEnvironment& TelemetryEnvironment::process() {
    static const TelemetryEnvironment env = from(environmentVariable, ZORVIK_BUILTIN_TELEMETRY_ENDPOINT);
    return env;
}

} // namespace zorvik
