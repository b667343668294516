#pragma once

#include "platform/MainQueue.h"
#include "status/integrations/AgentIntegration.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zorvik::test {

// An agent integration that touches nothing: its plugin's state is two
// flags, its install and enable succeed or throw the sentence the test
// gives. Safe to call from the background thread a set-up button uses.
class FakeAgentIntegration final : public AgentIntegration {
public:
    explicit FakeAgentIntegration(AgentKind kind) : kind_(kind) {}

    mutable std::atomic<bool> installed{false};
    mutable std::atomic<bool> disabled{false};
    mutable std::atomic<int> installs{0};
    mutable std::atomic<int> enables{0};
    // Installs and enables that ran on the main thread.
    mutable std::atomic<int> onMainThread{0};
    mutable std::atomic<int> healthReads{0};
    mutable std::atomic<int> reconciles{0};
    // While set, an install waits before it does anything.
    mutable std::atomic<bool> holdInstalls{false};

    // Set before a call runs; read by it. None: calls succeed again.
    void failWith(std::optional<std::string> sentence) {
        std::lock_guard lock(mutex_);
        failure_ = std::move(sentence);
    }
    void setInstallMessage(std::string message) {
        std::lock_guard lock(mutex_);
        message_ = std::move(message);
    }
    void setEnabledRoots(std::vector<std::string> roots) {
        std::lock_guard lock(mutex_);
        roots_ = std::move(roots);
    }
    // None: the health follows the installed flag.
    void setHealth(std::optional<IntegrationHealth> health) {
        std::lock_guard lock(mutex_);
        health_ = std::move(health);
    }
    void setHookRun(std::optional<HookRun> run) {
        std::lock_guard lock(mutex_);
        hookRun_ = std::move(run);
    }

    AgentKind kind() const override { return kind_; }
    std::string install() const override {
        ++installs;
        onMainThread += MainQueue::isMainThread();
        while (holdInstalls)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::lock_guard lock(mutex_);
        if (failure_)
            throw InstallError(*failure_);
        installed = true;
        return message_;
    }
    IntegrationHealth health() const override {
        ++healthReads;
        std::lock_guard lock(mutex_);
        if (health_)
            return *health_;
        return installed ? IntegrationHealth::installed() : IntegrationHealth::notInstalled();
    }
    bool isPluginInstalled() const override { return installed; }
    bool isPluginDisabled() const override { return installed && disabled; }
    std::vector<std::string> enablePlugin() const override {
        ++enables;
        onMainThread += MainQueue::isMainThread();
        std::lock_guard lock(mutex_);
        if (failure_)
            throw InstallError(*failure_);
        disabled = false;
        return roots_;
    }
    void refreshIfInstalled() const override {}
    void reconcile() const override { ++reconciles; }
    std::optional<HookRun> lastHookRun() const override {
        std::lock_guard lock(mutex_);
        return hookRun_;
    }
    bool isTranscript(const std::string&) const override { return false; }
    std::optional<std::string> conversationID(const std::string&) const override { return std::nullopt; }
    std::optional<std::string> resumeCommand(const std::string&) const override { return std::nullopt; }
    std::optional<std::string> relocatedTranscript(const std::string&) const override { return std::nullopt; }
    std::optional<TranscriptInfo> transcriptInfo(const std::string&) const override { return std::nullopt; }

private:
    AgentKind kind_;
    mutable std::mutex mutex_;
    std::optional<std::string> failure_;
    std::string message_ = "Installed.";
    std::vector<std::string> roots_;
    std::optional<HookRun> hookRun_;
    std::optional<IntegrationHealth> health_;
};

// Three fakes, one per agent, and the lookup the set-up views take.
struct FakeAgents {
    FakeAgentIntegration claude{AgentKind::claude};
    FakeAgentIntegration codex{AgentKind::codex};
    FakeAgentIntegration antigravity{AgentKind::antigravity};

    FakeAgentIntegration& of(AgentKind kind) {
        return kind == AgentKind::claude ? claude : kind == AgentKind::codex ? codex : antigravity;
    }
    std::function<const AgentIntegration*(AgentKind)> lookup() {
        return [this](AgentKind kind) -> const AgentIntegration* { return &of(kind); };
    }
    std::vector<const AgentIntegration*> all() const { return {&claude, &codex, &antigravity}; }
};

} // namespace zorvik::test
