#pragma once

#include "models/SessionGroup.h"
#include "models/SidebarSection.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zorvik {

class AppConfig;
class Session;
class SessionList;

// The user's groups of sessions: their list (named, coloured, in the
// sidebar's order), which are collapsed, which session belongs to which,
// and the sidebar's sections built from them. A session names its group
// itself; this keeps the groups and moves sessions between them. Owned by
// the store; reads and changes the sessions and their order, publishes its
// changes as theirs, and asks for a save of what the user changes. Main
// thread only.
class SessionGroups final {
public:
    SessionGroups(SessionList& sessions, const AppConfig& config) : sessions_(sessions), config_(config) {}
    SessionGroups(const SessionGroups&) = delete;
    SessionGroups& operator=(const SessionGroups&) = delete;

    const std::vector<SessionGroup>& list() const { return groups_; }
    void setList(std::vector<SessionGroup> groups);
    // The ids of the groups whose sessions the sidebar hides.
    const std::set<std::string>& collapsed() const { return collapsed_; }
    void setCollapsed(std::set<std::string> ids);

    // A new group at the end, named (trimmed, else "Group N"), holding
    // `initialMember` when that names a session; its id.
    std::string create(const std::optional<std::string>& name, const std::optional<std::string>& initialMember);
    void setColor(const std::string& groupID, const std::optional<std::string>& colorHex);
    // A blank name is refused.
    void rename(const std::string& groupID, const std::string& name);
    // Its sessions become ungrouped.
    void remove(const std::string& groupID);
    // Moves the session into the group (none: ungrouped), which opens.
    void assign(const std::string& sessionID, const std::optional<std::string>& groupID);
    void toggleCollapsed(const std::string& groupID);
    // The group shows its sessions (one joins it).
    void expand(const std::string& groupID);
    // Called on every change of a drag: places the session before or after
    // the target and gives it the target's group. Not saved; the caller
    // saves when the drag ends.
    void dragReorder(const std::string& movingID, const std::string& targetID, bool before);
    // Moves the session to the top of a group (none: the ungrouped ones).
    void dragMove(const std::string& movingID, const std::optional<std::string>& groupID);

    // The session's group when it names one that exists, else none: a group
    // id that names no group would hide the session from the sidebar and
    // from every walk, so it counts as ungrouped.
    std::optional<std::string> groupOf(const Session& session) const;
    // The ungrouped sessions first (only when there are any), then one
    // section per group in list order, empty ones included. With the
    // waiting sort on, each section is ranked by urgency on its own.
    std::vector<SidebarSection> sections() const;
    // The sessions of every section, in the sidebar's order.
    std::vector<Session*> sidebarSessions() const;

private:
    SessionList& sessions_;
    const AppConfig& config_;
    std::vector<SessionGroup> groups_;
    std::set<std::string> collapsed_;
};

} // namespace zorvik
