#pragma once

#include "control/ControlAppState.h"
#include "control/ControlStore.h"
#include "status/ResourceMonitor.h"

#include <QPointer>

namespace zorvik {

class StoreAssembly;

// The control commands' view of the application's session store and its
// parts: every operation is the store's or one of its parts' own, and what
// they ask of their neighbours (the window, the agents) goes through the
// services the application gave the assembly. Holds the assembly weakly:
// once it is gone every command answers that the application is starting
// up. Main thread.
class SessionStoreControl final : public ControlStore {
public:
    explicit SessionStoreControl(StoreAssembly& parts);

    // The main window's resource monitor, held weakly; none while no
    // window runs one.
    void setResourceMonitor(ResourceMonitor* monitor) { monitor_ = monitor; }
    // The application's facts beside the store; the defaults until set.
    void setAppState(std::shared_ptr<ControlAppState> state) { appState_ = std::move(state); }

    AppConfig& config() override;
    ControlAppState& appState() override { return *appState_; }
    std::vector<Session*> sessions() override;
    std::vector<Session*> displaySessions() override;
    std::vector<SessionGroup> groups() override;
    std::optional<std::string> focusedSessionID() override;
    std::int64_t workingCount() override;
    std::int64_t stuckCount() override;
    std::int64_t waitingCount() override;
    std::optional<ControlResources> resources() override;
    bool primaryWindowVisible() override;
    void reopenWindow() override;
    Session* spawn(const std::optional<Profile>& profile, const std::optional<std::string>& group) override;
    void focus(const std::string& sessionID) override;
    void close(const std::string& sessionID, bool claudeExited, bool skipConfirm) override;
    void assign(const std::string& sessionID, const std::optional<std::string>& groupID) override;
    void toggleMute(const std::string& sessionID) override;
    void persist() override;
    void flushPendingSaves(std::function<void(const std::optional<std::string>& notSaved)> then) override;
    void flash(const std::string& text) override;
    void applySettingsToAll() override;
    std::string terminalText(Session& session) override;
    std::optional<std::string> foregroundCommand(std::int64_t shellPid) override;
    std::optional<std::string> resumeCommand(const Session& session) override;
    std::string createGroup(const std::optional<std::string>& name,
                            const std::optional<std::string>& initialMember) override;
    void renameGroup(const std::string& groupID, const std::string& name) override;
    void setGroupColor(const std::string& groupID, const std::optional<std::string>& hex) override;
    void deleteGroup(const std::string& groupID) override;
    Uuid createProfile(const std::optional<std::string>& name, const std::string& cwd,
                       const std::optional<std::string>& command) override;
    void deleteProfile(const Uuid& profileID) override;

private:
    StoreAssembly& parts();

    QPointer<StoreAssembly> parts_;
    QPointer<ResourceMonitor> monitor_;
    std::shared_ptr<ControlAppState> appState_ = std::make_shared<ControlAppState>();
};

} // namespace zorvik
