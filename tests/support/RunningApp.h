#pragma once

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace zorvik::test {

// The built application (build/bin/zorvik) running as a child in a
// temporary HOME on the offscreen platform, driven through its control
// socket only, as an agent inside one of its sessions would.
class RunningApp {
public:
    using json = nlohmann::json;
    using Clock = std::chrono::steady_clock;

    // The local build's configuration folder under ~/.config.
    static constexpr const char* localConfigFolder = "zorvik-terminal-local";

    struct Options {
        // Added to (or replacing) the inherited environment.
        std::map<std::string, std::string> environment;
        // Removed from it (also from the defaults above).
        std::vector<std::string> unset;
        // Where the application's standard output and error go; inherited
        // when empty.
        std::filesystem::path standardOutput;
        std::filesystem::path standardError;
        // The program to run; build/bin/zorvik when empty (a packaged
        // bundle's Contents/bin/zorvik, say).
        std::filesystem::path executable;
        // The build variant's configuration folder under ~/.config, which
        // holds the control socket.
        std::string configFolder = localConfigFolder;
        // XDG_CONFIG_HOME as the application gets it; unset when none, so
        // that a value of the machine running the tests never leaks in.
        std::optional<std::string> configHome;
    };

    explicit RunningApp(const std::filesystem::path& home) : RunningApp(home, Options{}) {}

    RunningApp(const std::filesystem::path& home, const Options& options)
        : home_(home), configFolder_(options.configFolder),
          configHome_(options.configHome && !options.configHome->empty() && options.configHome->front() == '/'
                          ? std::filesystem::path(*options.configHome)
                          : home / ".config") {
        std::filesystem::create_directories(home / "run");
        ::chmod((home / "run").c_str(), 0700);
        std::map<std::string, std::string> set = {
            {"HOME", home.string()},
            {"XDG_RUNTIME_DIR", (home / "run").string()},
            {"SHELL", "/bin/bash"},
            {"QT_QPA_PLATFORM", "offscreen"},
            {"DO_NOT_TRACK", "1"},
        };
        if (options.configHome)
            set["XDG_CONFIG_HOME"] = *options.configHome;
        for (const auto& [key, value] : options.environment)
            set[key] = value;
        for (const auto& key : options.unset)
            set.erase(key);
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry(*e);
            const std::string key = entry.substr(0, entry.find('='));
            if (set.count(key) || key.rfind("ZORVIK_", 0) == 0 || key == "XDG_CONFIG_HOME" ||
                std::find(options.unset.begin(), options.unset.end(), key) != options.unset.end())
                continue;
            env.push_back(entry);
        }
        for (const auto& [key, value] : set)
            env.push_back(key + "=" + value);
        std::vector<char*> envp;
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (!options.standardOutput.empty())
            posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, options.standardOutput.c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (!options.standardError.empty())
            posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, options.standardError.c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::string binary =
            options.executable.empty() ? std::string(ZORVIK_BINARY_DIR) + "/bin/zorvik" : options.executable.string();
        char* argv[] = {binary.data(), nullptr};
        if (::posix_spawn(&pid_, binary.c_str(), &actions, nullptr, argv, envp.data()) != 0)
            pid_ = 0;
        posix_spawn_file_actions_destroy(&actions);
    }

    ~RunningApp() { stop(); }

    // Asks the application to quit (SIGTERM, as a session manager does) and
    // waits for it; its wait status, or -1 when it had to be killed after a
    // minute or was not running.
    int stop() {
        if (pid_ <= 0)
            return -1;
        const pid_t pid = pid_;
        pid_ = 0;
        ::kill(pid, SIGTERM);
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        while (Clock::now() < deadline) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid)
                return status;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return -1;
    }

    RunningApp(const RunningApp&) = delete;
    RunningApp& operator=(const RunningApp&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    // Ends the application at once, as a crash or the OOM killer would.
    void killHard() {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = 0;
    }

    // Sends `sig` and waits for the process to end; its wait status, or -1
    // when it was not running or had to be killed after a minute.
    int signalAndWait(int sig) {
        if (pid_ <= 0)
            return -1;
        const pid_t pid = pid_;
        pid_ = 0;
        ::kill(pid, sig);
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        while (Clock::now() < deadline) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid)
                return status;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return -1;
    }

    // The application's resident memory in KiB, from /proc; 0 when unknown.
    long residentKiB() const {
        std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("VmRSS:", 0) == 0)
                return std::stol(line.substr(6));
        return 0;
    }

    // Asks the application to quit as the desktop would (SIGTERM) and waits
    // for the process to end, calling `pause` meanwhile; true when it ended
    // within `limit`.
    bool quit(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        if (pid_ <= 0)
            return false;
        ::kill(pid_, SIGTERM);
        const auto deadline = Clock::now() + limit;
        while (Clock::now() < deadline) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = 0;
                return true;
            }
            pause(std::chrono::milliseconds(20));
        }
        return false;
    }

    // Its wait status once it has ended by itself, without waiting; none
    // while it runs.
    std::optional<int> ended() {
        int status = 0;
        if (pid_ <= 0 || ::waitpid(pid_, &status, WNOHANG) != pid_)
            return std::nullopt;
        pid_ = 0;
        return status;
    }

    // Waits, without asking, for the application to end by itself; its
    // wait status, or none when it still runs after `limit`.
    std::optional<int> waitForExit(std::chrono::milliseconds limit) {
        if (pid_ <= 0)
            return std::nullopt;
        const auto deadline = Clock::now() + limit;
        while (Clock::now() < deadline) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = 0;
                return status;
            }
            pause(std::chrono::milliseconds(20));
        }
        return std::nullopt;
    }

    // The application's configuration folder, which holds its control socket
    // unless the socket had to be made elsewhere (useSocket).
    std::filesystem::path configDir() const { return configHome_ / configFolder_; }
    std::filesystem::path socket() const { return socket_.empty() ? configDir() / "control.sock" : socket_; }
    // Drives the application through the control socket at `path` from now
    // on: one its folder could not hold, found where it was made.
    void useSocket(std::filesystem::path path) { socket_ = std::move(path); }

    // What runs between two polls of until(); a test with its own event
    // loop to serve (a bus service) spins it here.
    std::function<void(std::chrono::milliseconds)> pause = [](std::chrono::milliseconds ms) {
        std::this_thread::sleep_for(ms);
    };

    // One request line, one reply line; none when the socket is not there.
    std::optional<json> request(const json& body) const {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket().c_str());
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            ::close(fd);
            return std::nullopt;
        }
        timeval tv{25, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        const std::string line = body.dump() + "\n";
        (void)!::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
        std::string reply;
        char c;
        while (::read(fd, &c, 1) == 1 && c != '\n')
            reply += c;
        ::close(fd);
        json parsed = json::parse(reply, nullptr, false);
        if (parsed.is_discarded())
            return std::nullopt;
        return parsed;
    }

    // Repeats `body` until `done` holds for the reply or `limit` passes.
    std::optional<json> until(const json& body, const std::function<bool(const json&)>& done,
                              std::chrono::milliseconds limit) const {
        const auto deadline = Clock::now() + limit;
        std::optional<json> last;
        while (Clock::now() < deadline) {
            last = request(body);
            if (last && done(*last))
                return last;
            pause(std::chrono::milliseconds(20));
        }
        return last;
    }

    static bool ok(const json& reply) { return reply.value("ok", false); }

    // The first session's id once the application answers with one; empty
    // when it never does.
    std::string firstSession(std::chrono::milliseconds limit = std::chrono::seconds(60)) const {
        auto listed = until({{"command", "list_sessions"}},
                            [](const json& r) { return ok(r) && !r["result"]["sessions"].empty(); }, limit);
        if (!listed || !ok(*listed))
            return {};
        return (*listed)["result"]["sessions"][0]["id"];
    }

    // Starts a stand-in agent (a process that only waits) in the shell of
    // session `id`, typed through the control socket (typing must be on),
    // and waits until it runs. A status an agent's hook writes lasts only
    // while an agent runs: once the shell is back at its prompt it ends.
    bool runStandInAgent(const std::string& id, std::chrono::milliseconds limit = std::chrono::seconds(60)) const {
        auto prompt = until({{"command", "read_session"}, {"args", {{"id", id}}}},
                            [](const json& r) { return ok(r) && !r["result"]["text"].get<std::string>().empty(); },
                            limit);
        if (!prompt || !ok(*prompt))
            return false;
        const std::string line = "sh -c 'echo stand-in-agent-$((6*7)); exec sleep 600'";
        auto typed = request({{"command", "send_input"}, {"args", {{"id", id}, {"text", line}, {"submit", true}}}});
        if (!typed || !ok(*typed))
            return false;
        auto running = until({{"command", "read_session"}, {"args", {{"id", id}}}},
                             [](const json& r) {
                                 return ok(r) && r["result"]["text"].get<std::string>().find("stand-in-agent-42") !=
                                                     std::string::npos;
                             },
                             limit);
        return running && ok(*running) &&
               (*running)["result"]["text"].get<std::string>().find("stand-in-agent-42") != std::string::npos;
    }

    // Writes the application's config.json before it starts.
    // The settings file of the build variant whose folder is `folder`.
    static void writeSettings(const std::filesystem::path& home, const json& settings,
                              const std::string& folder = localConfigFolder) {
        const std::filesystem::path config = home / ".config" / folder;
        std::filesystem::create_directories(config);
        std::ofstream(config / "config.json") << settings.dump();
    }

private:
    std::filesystem::path home_;
    std::string configFolder_;
    std::filesystem::path configHome_;
    std::filesystem::path socket_;
    pid_t pid_ = 0;
};

// Whether a control reply says "ok".
inline bool ok(const nlohmann::json& reply) { return RunningApp::ok(reply); }

} // namespace zorvik::test
