#pragma once

#include "FakeSessionTerminal.h"
#include "TempHome.h"
#include "models/Session.h"
#include "catalog/AppConfig.h"

#include <memory>

namespace zorvik::test {

// The session as its terminal reaches it: what a terminal reports, a test
// reports through this.
inline TerminalEvents& reports(Session& session) { return session; }

// A temporary HOME, a settings object saving into it, and sessions made
// with terminal doubles.
struct SessionFixture {
    TempHome home;
    std::unique_ptr<AppConfig> config;
    FakeTerminalFactory terminals;
    HostIdentity host{"alice", "Build-Box.example.org"};

    SessionFixture() {
        AppConfig::Options options;
        options.configPath = home.path() / "config" / "config.json";
        config = std::make_unique<AppConfig>(options);
        config->setDefaultShell("/bin/bash");
        config->setDefaultDirectory(home.path().string());
    }

    std::unique_ptr<Session> make(std::int64_t number = 1, const std::optional<Profile>& profile = {},
                                  bool isScratch = false, bool adopting = false,
                                  std::string id = Uuid::random().toString()) {
        return std::make_unique<Session>(std::move(id), number, profile, *config, isScratch,
                                         Session::Clock::now(), adopting, terminals.make(), host);
    }
};

} // namespace zorvik::test
