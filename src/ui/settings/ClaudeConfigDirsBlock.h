#pragma once

#include "status/integrations/AgentIntegrations.h"

#include <QStringList>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QPushButton;
class QVBoxLayout;

namespace zorvik {

class AppConfig;
class IntegrationPanel;

// The Claude configuration folders at the end of the Claude Code section:
// every root the integration serves ("~" for the home folder), a "Remove"
// row for each folder the user added, and "Add Config Directory…". An added
// folder is stored, then every integration reconciles and the status
// folder is swept on the integrations' worker, and only then are the roots
// and the health read again, so a new root is listed with its plugin
// already in it. Removing a folder only forgets it: what was installed
// there stays. Main thread.
class ClaudeConfigDirsBlock : public QWidget {
    Q_OBJECT
public:
    using Chooser = std::function<std::optional<std::string>(QWidget* parent)>;

    ClaudeConfigDirsBlock(AppConfig& config, IntegrationPanel& panel, AgentIntegrations::Lookup lookup,
                          Chooser choose, QWidget* parent = nullptr);

    // Reads the roots and Claude Code's health again, here and now.
    void refreshConfigDirectories();
    // "Add Config Directory…" and a row's "Remove".
    void add();
    void remove(const std::string& folder);

    // The roots as listed.
    QStringList shownRoots() const;

    // A path with the home folder written "~".
    static QString abbreviated(const std::filesystem::path& path);

private:
    void showRoots(const std::vector<std::filesystem::path>& roots);
    void showStored();

    AppConfig& config_;
    IntegrationPanel& panel_;
    AgentIntegrations::Lookup lookup_;
    Chooser choose_;
    bool adding_ = false;
    std::vector<std::string> storedShown_;
    QWidget* rootsColumn_ = nullptr;
    QWidget* storedRows_ = nullptr;
    QPushButton* addButton_ = nullptr;
};

} // namespace zorvik
