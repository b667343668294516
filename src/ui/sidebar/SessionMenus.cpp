/*
 * Builds the menu entries that start sessions and passes each launch to SidebarCommands. Agent and
 * folder entries put together a one-off Profile when clicked, while profile entries spawn a stored
 * one. The agents are read while the items are made, so a menu kept open doesn't follow later
 * installs. The callbacks hold the commands by reference, so that object must outlive the actions.
 */
#include "ui/sidebar/SessionMenus.h"

#include "catalog/AppConfig.h"
#include "catalog/InstalledAgents.h"
#include "platform/QtText.h"
#include "ui/kit/ProfileTitle.h"
#include "ui/kit/ContextMenus.h"
#include "ui/row/SidebarCommands.h"

#include <QAction>
#include <QMenu>

namespace zorvik::SessionMenus {
namespace {

// Created on first use and returned by reference, so setInstalledAgentsSource() can overwrite it
// in place. While it is empty, launchableAgents() asks InstalledAgents instead.
std::function<std::set<AgentKind>()>& installedSource() {
    static std::function<std::set<AgentKind>()> source;
    return source;
}

// Needs at least one command name for the kind, since front() on an empty list is undefined.
std::string firstCommand(AgentKind kind) { return std::string(commandNames(kind).front()); }

// A preset for one launch, never stored.
Profile madeUp(std::string name, std::string cwd, std::optional<std::string> command) {
    Profile p;
    p.name = std::move(name);
    p.cwd = std::move(cwd);
    p.command = std::move(command);
    return p;
}

void spawnInChosenFolder(SidebarCommands& commands, QWidget* parent, std::optional<std::string> command,
                         const std::optional<std::string>& group = std::nullopt) {
    // No folder chosen means nothing is spawned. Otherwise the session takes its name from the
    // folder, even when an agent command is given.
    const std::optional<std::string> folder = commands.chooseDirectory(parent);
    if (!folder)
        return;
    commands.spawn(madeUp(Profile::folderName(*folder), *folder, std::move(command)), group);
}

} // namespace

std::vector<AgentKind> launchableAgents() {
    if (auto& source = installedSource())
        return AgentKinds::launchable(source());
    // "Not known yet" and "none installed" become the same empty set here.
    return AgentKinds::launchable(InstalledAgents::installedIfKnown().value_or(std::set<AgentKind>{}));
}

void setInstalledAgentsSource(std::function<std::set<AgentKind>()> source) { installedSource() = std::move(source); }

void addAgentSessionItems(QMenu& menu, SidebarCommands& commands, const AppConfig& config,
                          const std::optional<std::string>& group) {
    const QString suffix = group ? QStringLiteral(" Session in Group") : QStringLiteral(" Session");
    for (AgentKind kind : launchableAgents()) {
        // Captured by value while the menu is built, so a later change of the default directory
        // shows only in the next menu. The command name, by contrast, is looked up at the click
        // and serves as the session's name too.
        const std::string cwd = config.defaultDirectory();
        menu.addAction(ContextMenus::actionItem("New " + qs(shortName(kind)) + suffix,
                                                [&commands, kind, cwd, group] {
                                                    const std::string exe = firstCommand(kind);
                                                    commands.spawn(madeUp(exe, cwd, exe), group);
                                                },
                                                &menu));
    }
}

void addFolderItems(QMenu& menu, SidebarCommands& commands, QWidget* dialogParent) {
    menu.addAction(ContextMenus::actionItem(
        "New Session in Folder…", [&commands, dialogParent] { spawnInChosenFolder(commands, dialogParent, {}); },
        &menu));
    for (AgentKind kind : launchableAgents())
        menu.addAction(ContextMenus::actionItem("New " + qs(shortName(kind)) + " in Folder…",
                                                [&commands, dialogParent, kind] {
                                                    spawnInChosenFolder(commands, dialogParent, firstCommand(kind));
                                                },
                                                &menu));
}

void addGroupFolderItem(QMenu& menu, SidebarCommands& commands, QWidget* dialogParent, const std::string& group) {
    menu.addAction(ContextMenus::actionItem(
        "New Session in Folder…",
        [&commands, dialogParent, group] { spawnInChosenFolder(commands, dialogParent, {}, group); }, &menu));
}

QList<QAction*> profileMenuItems(SidebarCommands& commands, const AppConfig& config,
                                 const std::optional<std::string>& group, QObject* parent) {
    QList<QAction*> items;
    for (const Profile& profile : config.profiles()) {
        // The profile is copied into the callback, so the action launches it as it was when the
        // menu was built and doesn't depend on the config's list staying in place.
        items << ContextMenus::actionItem(profileMenuText(profile, UnnamedProfile::untitled),
                                          [&commands, profile, group] { commands.spawn(profile, group); }, parent);
    }
    // Two profiles give five items: both profiles, the separator, Create and Manage. With no
    // profiles, Create stands alone.
    if (!config.profiles().empty()) {
        auto* separator = new QAction(parent);
        separator->setSeparator(true);
        items << separator;
    }
    items << ContextMenus::actionItem("Create Profile…", [&commands] { commands.openProfiles(true); }, parent);
    if (!config.profiles().empty())
        items << ContextMenus::actionItem("Manage Profiles…", [&commands] { commands.openProfiles(false); }, parent);
    return items;
}

} // namespace zorvik::SessionMenus
