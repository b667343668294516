#pragma once

// A live update as a user of the test build meets it: Zorvik 1.4.0 packaged
// and signed into a temporary folder with its own keys, and a signed 1.5.0
// of the same build published beside it, offered by a loopback feed when
// asked. The tests start the installed one and hand over to the other.
#include "Eventually.h"
#include "LoopbackHttpServer.h"
#include "ProgramRuns.h"
#include "RunningApp.h"
#include "TempHome.h"
#include "TestFiles.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace zorvik::test {

inline const std::string liveUpdateIdentifier = "com.zorvik.terminal.test";
// The test variant's settings folder under ~/.config.
inline const std::string configFolder = "zorvik-terminal-test";

// The process runs and has not ended (a zombie has).
inline bool processRuns(pid_t pid) {
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// The processes whose program lies in `folder`, as their command line
// names it.
inline std::vector<pid_t> programsUnder(const std::filesystem::path& folder) {
    std::vector<pid_t> found;
    const std::string prefix = folder.string() + "/";
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const std::string program = readFile(entry.path() / "cmdline").c_str();
        const pid_t pid = std::stoi(name);
        if (program.rfind(prefix, 0) == 0 && processRuns(pid))
            found.push_back(pid);
    }
    return found;
}

struct LiveUpdateRig {
    // A version a test left running (the one a live update started, which
    // no test launched itself) is asked to quit, then ended, so that it
    // holds no display grab or folder lock for the tests after it.
    ~LiveUpdateRig() {
        const std::vector<pid_t> left = programsUnder(home.path());
        for (pid_t pid : left)
            ::kill(pid, SIGTERM);
        const bool gone = eventually([&] { return programsUnder(home.path()).empty(); }, std::chrono::seconds(30));
        for (pid_t pid : programsUnder(home.path()))
            ::kill(pid, SIGKILL);
        EXPECT_TRUE(left.empty() || gone) << left.size() << " version(s) left running ended at the test's end";
    }

    TempHome home;
    LoopbackHttpServer server;
    std::filesystem::path installed;
    std::filesystem::path target;

    LiveUpdateRig() {
        const std::string codesign = std::string(ZORVIK_BINARY_DIR) + "/tools/zorvik-codesign/zorvik-codesign";
        const std::filesystem::path keys = home.path() / "keys";
        std::filesystem::create_directories(keys);
        for (const char* who : {"developer", "notary"}) {
            const auto made = runToEnd(codesign, {codesign, "keygen", (keys / (std::string(who) + ".key")).string(),
                                                            (keys / (std::string(who) + ".pub")).string()});
            EXPECT_EQ(made.status, 0) << made.output;
        }
        pack(home.path() / "Programs", "1.4.0", keys, false);
        pack(home.path() / "published", "1.5.0", keys, true);
        installed = home.path() / "Programs" / "Zorvik.app";
        target = home.path() / "published" / "Zorvik.app";
        // Onboarding and the sidebar's introduction done (the screenshots
        // show the window), reports on, so the rollback reports reach the
        // loopback service; no live update starts by itself, only the test
        // hand-over.
        RunningApp::writeSettings(home.path(), {{"onboardingSeen", true},
                                                {"rowLayoutIntroSeen", true},
                                                {"telemetryEnabled", true},
                                                {"telemetryDefaultApplied", true},
                                                {"updatesWithoutQuitting", false}},
                                   configFolder);
        server.script("/appcast.json", {{.status = 404}});
    }

    // 1.5.0 offered by the feed, as a signed image of the same build.
    void publish() {
        const std::filesystem::path image = home.path() / "published" / "Zorvik-1.5.0.tar.gz";
        const auto digest = runToEnd("/usr/bin/sha256sum", {"sha256sum", image.string()});
        ASSERT_EQ(digest.status, 0);
        server.script("/Zorvik-1.5.0.tar.gz", {{.body = readFile(image)}});
        server.script("/Zorvik-1.5.0.tar.gz.sig", {{.body = readFile(image.string() + ".sig")}});
        const nlohmann::json release = {{"version", "1.5.0"},
                              {"url", server.url("/Zorvik-1.5.0.tar.gz")},
                              {"sha256", digest.output.substr(0, 64)}};
        server.script("/appcast.json", {{.body = nlohmann::json{{"latest", release}}.dump()}});
    }

    static void pack(const std::filesystem::path& out, const std::string& version, const std::filesystem::path& keys,
                     bool image) {
        std::vector<std::string> args = {"bash", ZORVIK_SOURCE_DIR "/scripts/make-bundle", "--build", ZORVIK_BINARY_DIR,
                                         "--out", out.string(), "--identifier", liveUpdateIdentifier, "--version",
                                         version, "--key", (keys / "developer.key").string(), "--notary-key",
                                         (keys / "notary.pub").string()};
        if (image)
            for (const std::string& a :
                 {std::string("--image"), std::string("--image-key"), (keys / "notary.key").string()})
                args.push_back(a);
        // Packing and signing the whole build takes a while on a loaded machine.
        const auto packed = runToEnd("/bin/bash", args, std::chrono::minutes(10));
        ASSERT_EQ(packed.status, 0) << packed.output;
    }

    RunningApp::Options options() const {
        RunningApp::Options o;
        o.executable = installed / "Contents/bin/zorvik";
        o.configFolder = configFolder;
        o.environment["ZORVIK_APPCAST_URL"] = server.url("/appcast.json");
        o.environment["ZORVIK_TELEMETRY_ENDPOINT"] = server.url("/t");
        o.unset = {"DO_NOT_TRACK", "ZORVIK_NO_TELEMETRY"};
        if (const char* display = std::getenv("DISPLAY"); display && *display)
            o.environment["QT_QPA_PLATFORM"] = "xcb";
        return o;
    }
    std::filesystem::path updates() const {
        return home.path() / ".local/share" / liveUpdateIdentifier / "Updates";
    }
    std::string installedVersion() const {
        static const std::regex version(R"(<key>CFBundleShortVersionString</key>\s*<string>([^<]*)</string>)");
        std::smatch m;
        const std::string plist = readFile(installed / "Contents/Info.plist");
        return std::regex_search(plist, m, version) ? m[1].str() : "";
    }
    std::vector<std::string> siblings() const {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(installed.parent_path()))
            if (e.path().filename().string().find(".zorvik-") != std::string::npos)
                out.push_back(e.path().filename());
        return out;
    }
    std::size_t postsTo(const std::string& path, const std::string& containing) const {
        std::size_t n = 0;
        for (const auto& r : server.requests(path))
            if (r.body.find(containing) != std::string::npos)
                ++n;
        return n;
    }
};

} // namespace zorvik::test
