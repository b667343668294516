#include "telemetry/TelemetryEnvironment.h"

#include <QSysInfo>

#include <gtest/gtest.h>

#include <map>

using namespace zorvik;

namespace {

TelemetryEnvironment::Lookup table(std::map<std::string, std::string> vars) {
    return [vars = std::move(vars)](const char* name) -> std::optional<std::string> {
        auto it = vars.find(name);
        return it == vars.end() ? std::nullopt : std::optional(it->second);
    };
}

} // namespace

TEST(TelemetryEnvironment, OptOutValues) {
    struct Case { const char* value; bool optOut; };
    const Case cases[] = {
        {"1", true},   {"true", true}, {"yes", true},       {" YES ", true}, {"\tTrue", true}, {" Yes\t", true},
        {"true\n", false}, {"0", false}, {"", false},       {"no", false},   {"y", false},     {"1 1", false},
        {"yes please", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(TelemetryEnvironment::optOutValue(c.value), c.optOut);
    }
}

TEST(TelemetryEnvironment, TheFirstVariableThatSaysNoWins) {
    struct Case { std::map<std::string, std::string> vars; bool optedOut; };
    const Case cases[] = {
        {{{"DO_NOT_TRACK", " Yes\t"}}, true},
        {{{"DO_NOT_TRACK", "0"}, {"ZORVIK_NO_TELEMETRY", "TRUE"}}, true},
        {{{"DO_NOT_TRACK", "0"}}, false},
        {{{"ZORVIK_NO_TELEMETRY", "1"}}, true},
        {{}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TelemetryEnvironment::from(table(c.vars), "").optedOut, c.optedOut) << testing::PrintToString(c.vars);
}

TEST(TelemetryEnvironment, EndpointFromTheEnvironmentOnlyWithSchemeAndHost) {
    const std::string builtIn = "https://reports.zorvik.invalid/v1";
    struct Case { std::optional<std::string> env; std::string builtIn; std::optional<std::string> endpoint; };
    const Case cases[] = {
        {std::nullopt, builtIn, builtIn},
        {"http://127.0.0.1:8080/base", builtIn, "http://127.0.0.1:8080/base"},
        {"127.0.0.1:8080/base", builtIn, builtIn},       // no scheme
        {"reports.example/base", builtIn, builtIn},       // no scheme
        {"http:///base", builtIn, builtIn},               // no host
        {"file:///dev/null", builtIn, builtIn},           // no host
        {"ftp://127.0.0.1/x", builtIn, builtIn},          // not HTTP
        {"", builtIn, builtIn},
        {std::nullopt, "", std::nullopt},                  // nothing built in: nothing sent
        {"nonsense", "", std::nullopt},
        {std::nullopt, "not an address", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.env.value_or("<unset>") + " / " + c.builtIn);
        std::map<std::string, std::string> vars;
        if (c.env)
            vars["ZORVIK_TELEMETRY_ENDPOINT"] = *c.env;
        const auto endpoint = TelemetryEnvironment::from(table(vars), c.builtIn).endpoint;
        EXPECT_EQ(endpoint ? std::optional(endpoint->toString().toStdString()) : std::nullopt, c.endpoint);
    }
}

TEST(TelemetryEnvironment, SystemAndArchitecture) {
    const std::pair<const char*, const char*> releases[] = {
        {"6.1.0-18-amd64", "6.1"}, {"5.15.153.1-microsoft-standard", "5.15"}, {"6.10", "6.10"},
        {"6", "0.0"},              {"", "0.0"},                               {"x.1", "0.0"}};
    for (auto [release, version] : releases)
        EXPECT_EQ(TelemetryEnvironment::osVersionFrom(release), version) << release;
    const std::pair<const char*, const char*> machines[] = {
        {"x86_64", "x86_64"}, {"amd64", "x86_64"}, {"aarch64", "arm64"}, {"i686", "i386"}, {"riscv64", "riscv64"}};
    for (auto [machine, arch] : machines)
        EXPECT_EQ(TelemetryEnvironment::architectureFrom(machine), arch) << machine;
    const auto env = TelemetryEnvironment::from(table({}), "");
    EXPECT_EQ(env.arch, QSysInfo::currentCpuArchitecture().toStdString());
    EXPECT_NE(env.osVersion, "0.0");
}
