#pragma once

#include "catalog/AgentKind.h"

#include <string>
#include <vector>

namespace zorvik {

// An integration's verdict on its plugin: installed and working, not
// installed at all, or installed with problems, each a sentence for the user.
class IntegrationHealth {
public:
    enum class Case { installed, notInstalled, broken };

    static IntegrationHealth installed() { return IntegrationHealth(Case::installed, {}); }
    static IntegrationHealth notInstalled() { return IntegrationHealth(Case::notInstalled, {}); }
    static IntegrationHealth broken(std::vector<std::string> problems) {
        return IntegrationHealth(Case::broken, std::move(problems));
    }

    Case kind() const { return case_; }
    bool isInstalled() const { return case_ == Case::installed; }
    bool isBroken() const { return case_ == Case::broken; }
    // The problem sentences of `broken`, in the order they were found.
    const std::vector<std::string>& problems() const { return problems_; }

    // The setup button beside the verdict: "Re-run setup", "Set up Codex
    // Integration", "Repair Codex Integration".
    std::string buttonTitle(AgentKind kind) const;

    friend bool operator==(const IntegrationHealth&, const IntegrationHealth&) = default;

private:
    IntegrationHealth(Case c, std::vector<std::string> problems) : case_(c), problems_(std::move(problems)) {}
    Case case_;
    std::vector<std::string> problems_;
};

} // namespace zorvik
