/*
 * Gives the crash tests a fixture that joins three things: a folder for crash files, a telemetry
 * client and a loopback server that keeps what the client posts. A test fills the folder, makes a
 * client with telemetry(), runs a reporter on both, and then reads back what reached the server
 * and what stayed in the folder. Crash reports and queued events arrive under different paths, so
 * a test has to flush the client before it looks for events.
 */
#pragma once

#include "EventLoop.h"
#include "LoopbackHttpServer.h"
#include "TelemetryTestSupport.h"
#include "telemetry/CrashReporter.h"
#include "telemetry/Telemetry.h"

#include <QTemporaryDir>
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zorvik::test {

// A crash folder in a temporary directory, a telemetry client that posts
// to a loopback server under "/base", and reporters on that folder.
struct CrashFolderTest : ::testing::Test {
    using json = nlohmann::json;

    LoopbackHttpServer server;
    FakeSettings settings;
    QTemporaryDir dir;
    // Neither "config" nor "crashes" is created here, so a test can see who makes them and how.
    std::filesystem::path folder = std::filesystem::path(dir.path().toStdString()) / "config/crashes";

    std::unique_ptr<Telemetry> telemetry(std::map<std::string, std::string> vars = {}) {
        // emplace leaves an endpoint that the test passed itself untouched.
        vars.emplace("ZORVIK_TELEMETRY_ENDPOINT", server.url("/base"));
        Telemetry::Parts parts;
        parts.environment = TelemetryEnvironment::from(
            [vars](const char* name) -> std::optional<std::string> {
                auto it = vars.find(name);
                return it == vars.end() ? std::nullopt : std::optional(it->second);
            },
            "");
        auto t = std::make_unique<Telemetry>(std::move(parts));
        // The client gets a pointer to the fixture's settings, so a test can change them while the
        // client is in use.
        t->configure(&settings);
        return t;
    }

    // The names in the folder, sorted.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        // With the error code a missing folder reads as an empty one instead of throwing.
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(folder, ec))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::vector<json> bodies(const std::string& path) const {
        std::vector<json> all;
        for (const auto& r : server.requests(path))
            all.push_back(json::parse(r.body));
        return all;
    }

    // The "crash_reported" events of every "/e" batch, as their signals.
    std::vector<int> reportedSignals() const {
        std::vector<int> found;
        for (const json& batch : bodies("/base/e"))
            for (const json& e : batch["events"])
                if (e["n"] == "crash_reported")
                    found.push_back(e["d"]["signal"]);
        return found;
    }
};

} // namespace zorvik::test
