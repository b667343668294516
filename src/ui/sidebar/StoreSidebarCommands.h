#pragma once

#include "ui/row/SidebarCommands.h"

namespace zorvik {

// The sidebar's commands carried out by the session store, the agent
// integrations and the desktop.
class StoreSidebarCommands final : public SidebarCommands {
public:
    explicit StoreSidebarCommands(SessionStore& store) : store_(store) {}

    void spawn(const std::optional<Profile>& profile, const std::optional<std::string>& group) override;
    void close(const std::string& sessionID) override;
    void closeAll() override;
    void toggleMute(const std::string& sessionID) override;
    void clearScrollback(Session& session) override;
    void clearAllScrollback() override;
    std::optional<std::string> resumeCommand(const Session& session) const override;
    void copyResumeCommand(const std::string& sessionID) override;
    void refocusTerminal() override;
    void openProfiles(bool creating) override;
    void showInFileManager(const std::string& path) override;
    std::optional<std::string> chooseDirectory(QWidget* parent) override;

private:
    SessionStore& store_;
};

} // namespace zorvik
