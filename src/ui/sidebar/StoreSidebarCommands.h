#pragma once

#include "ui/row/SidebarCommands.h"

namespace zorvik {

class StoreAssembly;

// The sidebar's commands carried out by the store's parts (the lifecycle,
// the status policy, the terminals, the resume commands and the profiles
// sheet), the agent integrations and the desktop. The parts outlive it.
class StoreSidebarCommands final : public SidebarCommands {
public:
    explicit StoreSidebarCommands(StoreAssembly& parts) : parts_(parts) {}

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
    StoreAssembly& parts_;
};

} // namespace zorvik
