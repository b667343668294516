#include "models/SessionGroups.h"

#include "models/ObservedValue.h"
#include "models/Session.h"
#include "models/SessionList.h"
#include "models/SessionTitleText.h"
#include "catalog/AppConfig.h"

#include <algorithm>
#include <map>
#include <type_traits>

namespace zorvik {

namespace {

std::vector<std::string> idsOf(const std::vector<Session*>& sessions) {
    std::vector<std::string> ids;
    ids.reserve(sessions.size());
    for (Session* s : sessions)
        ids.push_back(s->id());
    return ids;
}

// Sets one field of the group with this id, publishing a change when it
// changed and asking for a save either way; nothing for an unknown id.
template <class T>
void updateGroupField(std::vector<SessionGroup>& groups, SessionList& sessions, const std::string& groupID,
                      T SessionGroup::*field, std::type_identity_t<T> value) {
    auto it = std::find_if(groups.begin(), groups.end(), [&](const SessionGroup& g) { return g.id == groupID; });
    if (it == groups.end())
        return;
    if (assignIfChanged((*it).*field, std::move(value)))
        sessions.publishChange();
    sessions.requestSave();
}

} // namespace

void SessionGroups::setList(std::vector<SessionGroup> groups) {
    if (assignIfChanged(groups_, std::move(groups)))
        sessions_.publishChange();
}

void SessionGroups::setCollapsed(std::set<std::string> ids) {
    if (assignIfChanged(collapsed_, std::move(ids)))
        sessions_.publishChange();
}

std::string SessionGroups::create(const std::optional<std::string>& name,
                                  const std::optional<std::string>& initialMember) {
    const std::string id = Uuid::random().toString();
    std::string groupName;
    if (name)
        groupName = sessionTitleText(*name);
    if (groupName.empty())
        groupName = "Group " + std::to_string(groups_.size() + 1);
    groups_.push_back(SessionGroup{id, groupName, std::nullopt});
    sessions_.publishChange();
    if (initialMember)
        if (Session* s = sessions_.session(*initialMember))
            s->setGroupID(id);
    sessions_.requestSave();
    return id;
}

void SessionGroups::setColor(const std::string& groupID, const std::optional<std::string>& colorHex) {
    updateGroupField(groups_, sessions_, groupID, &SessionGroup::colorHex, colorHex);
}

void SessionGroups::rename(const std::string& groupID, const std::string& name) {
    const std::string trimmed = sessionTitleText(name);
    if (!trimmed.empty())
        updateGroupField(groups_, sessions_, groupID, &SessionGroup::name, trimmed);
}

void SessionGroups::remove(const std::string& groupID) {
    for (const auto& s : sessions_.sessions())
        if (s->groupID() == groupID)
            s->setGroupID(std::nullopt);
    auto kept = groups_;
    std::erase_if(kept, [&](const SessionGroup& g) { return g.id == groupID; });
    setList(std::move(kept));
    auto collapsed = collapsed_;
    collapsed.erase(groupID);
    setCollapsed(std::move(collapsed));
    sessions_.requestSave();
}

void SessionGroups::assign(const std::string& sessionID, const std::optional<std::string>& groupID) {
    Session* s = sessions_.session(sessionID);
    if (!s || s->groupID() == groupID)
        return;
    s->setGroupID(groupID);
    sessions_.publishChange();
    if (groupID)
        expand(*groupID);
    sessions_.requestSave();
}

void SessionGroups::toggleCollapsed(const std::string& groupID) {
    auto collapsed = collapsed_;
    if (!collapsed.erase(groupID))
        collapsed.insert(groupID);
    setCollapsed(std::move(collapsed));
    sessions_.requestSave();
}

void SessionGroups::expand(const std::string& groupID) {
    auto collapsed = collapsed_;
    collapsed.erase(groupID);
    setCollapsed(std::move(collapsed));
}

void SessionGroups::dragReorder(const std::string& movingID, const std::string& targetID, bool before) {
    if (movingID == targetID)
        return;
    Session* moving = sessions_.session(movingID);
    Session* target = sessions_.session(targetID);
    if (!moving || !target)
        return;
    auto ids = idsOf(sessions_.displaySessions());
    std::erase(ids, movingID);
    auto at = std::find(ids.begin(), ids.end(), targetID);
    if (at == ids.end())
        return;
    if (!before)
        ++at;
    ids.insert(at, movingID);
    const auto targetGroup = groupOf(*target);
    if (moving->groupID() != targetGroup) {
        moving->setGroupID(targetGroup);
        sessions_.publishChange();
    }
    sessions_.setOrder(std::move(ids));
}

void SessionGroups::dragMove(const std::string& movingID, const std::optional<std::string>& groupID) {
    Session* moving = sessions_.session(movingID);
    if (!moving)
        return;
    auto display = sessions_.displaySessions();
    std::erase(display, moving);
    auto at = std::find_if(display.begin(), display.end(), [&](Session* s) { return groupOf(*s) == groupID; });
    auto ids = idsOf(display);
    ids.insert(ids.begin() + (at - display.begin()), movingID);
    if (moving->groupID() != groupID) {
        moving->setGroupID(groupID);
        sessions_.publishChange();
    }
    if (groupID)
        expand(*groupID);
    sessions_.setOrder(std::move(ids));
}

std::optional<std::string> SessionGroups::groupOf(const Session& s) const {
    const auto& id = s.groupID();
    if (!id)
        return std::nullopt;
    for (const auto& group : groups_)
        if (group.id == *id)
            return id;
    return std::nullopt;
}

std::vector<SidebarSection> SessionGroups::sections() const {
    const auto display = sessions_.displaySessions();
    std::vector<SidebarSection> sections;
    SidebarSection ungrouped;
    std::map<std::string, std::vector<Session*>> members;
    for (Session* s : display) {
        if (auto group = groupOf(*s))
            members[*group].push_back(s);
        else
            ungrouped.sessions.push_back(s);
    }
    if (!ungrouped.sessions.empty())
        sections.push_back(std::move(ungrouped));
    for (const auto& group : groups_) {
        auto it = members.find(group.id);
        sections.push_back(SidebarSection{group, it == members.end() ? std::vector<Session*>() : it->second});
    }
    if (config_.autoSortWaiting()) {
        for (auto& section : sections)
            section.sessions = StatusSnapshot::waitingOrder(
                section.sessions, [](Session* s) -> const StatusSnapshot& { return s->agent().status(); });
    }
    return sections;
}

std::vector<Session*> SessionGroups::sidebarSessions() const {
    std::vector<Session*> out;
    for (auto& section : sections())
        out.insert(out.end(), section.sessions.begin(), section.sessions.end());
    return out;
}

} // namespace zorvik
