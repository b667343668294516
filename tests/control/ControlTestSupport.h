#pragma once

#include "../models/FakeSessionTerminal.h"
#include "EventLoop.h"
#include "TempHome.h"
#include "control/ControlAppState.h"
#include "control/ControlServer.h"
#include "control/ControlStore.h"
#include "models/Session.h"
#include "catalog/AppConfig.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace zorvik::test {

// The store double behind the control commands: real sessions on terminal
// doubles, a real settings object saving into the temporary home, and a
// record of the toasts and store calls.
class FakeControlStore : public ControlStore {
public:
    explicit FakeControlStore(const std::filesystem::path& home) {
        AppConfig::Options options;
        options.configPath = home / "config" / "config.json";
        config_ = std::make_unique<AppConfig>(options);
        config_->setDefaultShell("/bin/sh");
        config_->setDefaultDirectory(home.string());
    }

    AppConfig& config() override { return *config_; }
    ControlAppState& appState() override { return *app; }
    std::shared_ptr<ControlAppState> app = std::make_shared<ControlAppState>();

    std::vector<Session*> sessions() override {
        std::vector<Session*> out;
        for (auto& s : owned)
            out.push_back(s.get());
        return out;
    }
    std::vector<Session*> displaySessions() override {
        std::vector<Session*> out = sessions();
        std::stable_sort(out.begin(), out.end(), [this](Session* a, Session* b) { return rank(a) < rank(b); });
        return out;
    }
    std::vector<SessionGroup> groups() override { return groupList; }
    std::optional<std::string> focusedSessionID() override { return focused; }
    std::int64_t workingCount() override { return working; }
    std::int64_t stuckCount() override { return stuck; }
    std::int64_t waitingCount() override { return waiting; }
    std::optional<ControlResources> resources() override { return resourceTotals; }
    bool primaryWindowVisible() override { return windowVisible; }
    void reopenWindow() override {
        ++reopened;
        windowVisible = true;
    }

    Session* spawn(const std::optional<Profile>& profile, const std::optional<std::string>& group) override {
        auto s = std::make_unique<Session>(Uuid::random().toString(), static_cast<std::int64_t>(owned.size() + 1),
                                           profile, *config_, false, Session::Clock::now(), false, terminals.make());
        s->setGroupID(group);
        spawnedProfiles.push_back(profile);
        focused = s->id();
        owned.push_back(std::move(s));
        return owned.back().get();
    }
    void focus(const std::string& id) override { focused = id; }
    void close(const std::string& id, bool, bool skipConfirm) override {
        closedWithoutAsking = skipConfirm;
        std::erase_if(owned, [&](const auto& s) { return s->id() == id; });
    }
    void assign(const std::string& id, const std::optional<std::string>& groupID) override {
        if (Session* s = find(id))
            s->setGroupID(groupID);
    }
    void toggleMute(const std::string& id) override {
        ++muteToggles;
        if (Session* s = find(id))
            s->setMuted(!s->muted());
    }
    void persist() override { ++saves; }
    void flash(const std::string& text) override { toasts.push_back(text); }
    void applySettingsToAll() override { ++settingsApplied; }
    std::string terminalText(Session& session) override {
        std::string out;
        for (const auto& row : static_cast<FakeSessionTerminal&>(session.terminal()).rows)
            out += row.value_or("") + "\n";
        return out;
    }
    std::optional<std::string> foregroundCommand(std::int64_t) override { return foreground; }
    std::optional<std::string> resumeCommand(const Session&) override { return std::nullopt; }

    std::string createGroup(const std::optional<std::string>& name, const std::optional<std::string>&) override {
        SessionGroup g{Uuid::random().toString(), name.value_or("Group " + std::to_string(groupList.size() + 1)), {}};
        groupList.push_back(g);
        return g.id;
    }
    void renameGroup(const std::string& id, const std::string& name) override {
        for (auto& g : groupList)
            if (g.id == id)
                g.name = name;
    }
    void setGroupColor(const std::string& id, const std::optional<std::string>& hex) override {
        for (auto& g : groupList)
            if (g.id == id)
                g.colorHex = hex;
    }
    void deleteGroup(const std::string& id) override {
        for (auto& s : owned)
            if (s->groupID() == id)
                s->setGroupID(std::nullopt);
        std::erase_if(groupList, [&](const SessionGroup& g) { return g.id == id; });
    }

    // The store's rule: the folder's name when none is given, made unique
    // with " 2", " 3", …
    Uuid createProfile(const std::optional<std::string>& name, const std::string& cwd,
                       const std::optional<std::string>& command) override {
        std::string base = name.value_or(Profile::folderName(cwd));
        std::string unique = base;
        auto taken = [&](const std::string& n) {
            return std::any_of(config_->profiles().begin(), config_->profiles().end(),
                               [&](const Profile& p) { return p.name == n; });
        };
        for (int i = 2; taken(unique); ++i)
            unique = base + " " + std::to_string(i);
        Profile p;
        p.name = unique;
        p.cwd = cwd;
        p.command = command;
        std::vector<Profile> all = config_->profiles();
        all.push_back(p);
        // As the store: a profile the settings refuse fails with their sentence.
        if (const AppConfig::Refusal refused = config_->setProfiles(std::move(all)))
            throw std::runtime_error(*refused);
        return p.id;
    }
    void deleteProfile(const Uuid& id) override {
        std::vector<Profile> all = config_->profiles();
        std::erase_if(all, [&](const Profile& p) { return p.id == id; });
        config_->setProfiles(std::move(all));
    }

    Session* find(const std::string& id) {
        for (auto& s : owned)
            if (s->id() == id)
                return s.get();
        return nullptr;
    }
    FakeSessionTerminal& terminal(Session& s) { return static_cast<FakeSessionTerminal&>(s.terminal()); }

    std::unique_ptr<AppConfig> config_;
    FakeTerminalFactory terminals;
    std::vector<std::unique_ptr<Session>> owned;
    std::vector<std::string> displayOrder; // ids first in this order, the rest after
    std::vector<SessionGroup> groupList;
    std::optional<std::string> focused;
    std::int64_t working = 0, stuck = 0, waiting = 0;
    std::optional<ControlResources> resourceTotals;
    bool windowVisible = true;
    int reopened = 0;
    std::vector<std::optional<Profile>> spawnedProfiles;
    bool closedWithoutAsking = false;
    int muteToggles = 0;
    int saves = 0;
    std::vector<std::string> toasts;
    int settingsApplied = 0;
    std::optional<std::string> foreground;

private:
    std::size_t rank(Session* s) const {
        auto it = std::find(displayOrder.begin(), displayOrder.end(), s->id());
        return it == displayOrder.end() ? displayOrder.size() : static_cast<std::size_t>(it - displayOrder.begin());
    }
};

// One client connection on a real socket: connects, writes `bytes`
// (optionally closing its write side afterwards), and reads until the
// server closes. Runs on its own thread so the main loop can answer.
struct ClientResult {
    bool connected = false;
    std::string reply; // everything the server wrote
};

// A client's end of a connection to `socket`, or -1 when it was refused.
inline int connectTo(const std::filesystem::path& socket) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socket.c_str(), sizeof addr.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

inline ClientResult talk(const std::filesystem::path& socket, std::string bytes, bool closeWrite = false,
                         std::chrono::milliseconds pauseBetweenBytes = {}) {
    ClientResult result;
    const int fd = connectTo(socket);
    if (fd < 0)
        return result;
    result.connected = true;
    if (pauseBetweenBytes.count() > 0) {
        for (char c : bytes) {
            if (::send(fd, &c, 1, MSG_NOSIGNAL) != 1)
                break;
            std::this_thread::sleep_for(pauseBetweenBytes);
        }
    } else {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += static_cast<std::size_t>(n);
        }
    }
    if (closeWrite)
        ::shutdown(fd, SHUT_WR);
    char buf[65536];
    while (true) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        result.reply.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return result;
}

// Runs `work` on a thread while the main loop turns, so commands posted to
// the main thread run; gives up after `ms`.
template <class T>
T whileLoopTurns(std::function<T()> work, int ms = 15000) {
    auto future = std::async(std::launch::async, std::move(work));
    spinUntil([&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, ms);
    return future.get();
}

// A server on a socket in a temporary home, with the store double.
class ControlSocketTest : public ::testing::Test {
protected:
    void SetUp() override {
        store = std::make_shared<FakeControlStore>(home.path());
        socket = home.path() / "cfg" / "control.sock";
        server = std::make_unique<ControlServer>(socket, limits());
        ASSERT_TRUE(server->start(store));
    }
    void TearDown() override { server.reset(); }

    virtual ControlServerLimits limits() const { return {}; }

    ClientResult exchange(std::string bytes, bool closeWrite = false) {
        const auto path = socket;
        return whileLoopTurns<ClientResult>([path, bytes, closeWrite] { return talk(path, bytes, closeWrite); });
    }

    // Sends one request line and returns the parsed reply (null when none).
    nlohmann::json askLine(const nlohmann::json& request) {
        const ClientResult r = exchange(request.dump() + "\n");
        if (r.reply.empty() || r.reply.back() != '\n')
            return nullptr;
        return nlohmann::json::parse(r.reply);
    }
    nlohmann::json ask(const std::string& command, const nlohmann::json& args = nlohmann::json::object()) {
        return askLine(nlohmann::json{{"command", command}, {"args", args}});
    }
    // The error sentence of a refusal ("" when the reply was a success).
    std::string error(const nlohmann::json& reply) {
        EXPECT_TRUE(reply.is_object()) << reply.dump();
        if (!reply.is_object() || reply.value("ok", true))
            return "";
        return reply.value("error", "");
    }

    TempHome home;
    std::shared_ptr<FakeControlStore> store;
    std::filesystem::path socket;
    std::unique_ptr<ControlServer> server;
};

} // namespace zorvik::test
