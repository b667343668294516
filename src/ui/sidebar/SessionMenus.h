#pragma once

#include "catalog/AgentKind.h"

#include <QList>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QAction;
class QMenu;
class QObject;
class QWidget;

namespace zorvik {

class AppConfig;
class SidebarCommands;

// The ways to start a session that the new-session button and the sidebar's
// background menu share.
namespace SessionMenus {

// The agents offered for new sessions: the installed ones in catalogue
// order, or Claude alone while none is known.
std::vector<AgentKind> launchableAgents();
// Replaces the installed-agent probe (tests); an empty function restores it.
void setInstalledAgentsSource(std::function<std::set<AgentKind>()> source);

// "New Claude Session", … one per launchable agent; with a group, "New
// Claude Session in Group", … whose sessions join that group.
void addAgentSessionItems(QMenu& menu, SidebarCommands& commands, const AppConfig& config,
                          const std::optional<std::string>& group = std::nullopt);
// "New Session in Folder…", then "New Claude in Folder…", … one per agent.
void addFolderItems(QMenu& menu, SidebarCommands& commands, QWidget* dialogParent);
// "New Session in Folder…" whose session joins the group.
void addGroupFolderItem(QMenu& menu, SidebarCommands& commands, QWidget* dialogParent, const std::string& group);

// The items of "Launch Session with Profile": the stored profiles (their
// sessions join `group`), a separator when there are any, "Create
// Profile…", and "Manage Profiles…" when there are profiles. Never empty.
QList<QAction*> profileMenuItems(SidebarCommands& commands, const AppConfig& config,
                                 const std::optional<std::string>& group, QObject* parent);

} // namespace SessionMenus
} // namespace zorvik
