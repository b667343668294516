/*
 * Edits the user's groups and moves sessions between them. A session holds the id of its group, so
 * membership changes on the session, while names, colours and the collapsed set are kept in the
 * store. An unknown session id is ignored. A changed name or colour is announced with changed()
 * before the state is persisted. The two drag methods work on the displayed order, which also
 * covers sessions missing from the stored one.
 */
#include "models/SessionStore.h"

#include "models/SessionTitleText.h"
#include "text/Text.h"

#include <algorithm>

namespace zorvik {

namespace {

std::vector<std::string> idsOf(const std::vector<Session*>& sessions) {
    std::vector<std::string> ids;
    ids.reserve(sessions.size());
    for (Session* s : sessions)
        ids.push_back(s->id());
    return ids;
}

} // namespace

std::string SessionStore::createGroup(const std::optional<std::string>& name,
                                      const std::optional<std::string>& initialMember) {
    const std::string id = Uuid::random().toString();
    std::string groupName;
    if (name)
        groupName = sessionTitleText(*name);
    // Counts before the new group is added: with two groups present, the next unnamed one is
    // "Group 3". A name that sessionTitleText() reduces to nothing counts as unnamed.
    if (groupName.empty())
        groupName = "Group " + std::to_string(groups_.size() + 1);
    groups_.push_back(SessionGroup{id, groupName, std::nullopt});
    emit changed();
    // The group is in the list by now, so whoever hears of the member's change can find it.
    if (initialMember)
        if (Session* s = session(*initialMember))
            s->setGroupID(id);
    persist();
    return id;
}

void SessionStore::setGroupColor(const std::string& groupID, const std::optional<std::string>& colorHex) {
    auto it = std::find_if(groups_.begin(), groups_.end(), [&](const SessionGroup& g) { return g.id == groupID; });
    if (it == groups_.end())
        return;
    if (it->colorHex != colorHex) {
        it->colorHex = colorHex;
        emit changed();
    }
    persist();
}

void SessionStore::renameGroup(const std::string& groupID, const std::string& name) {
    const std::string trimmed = sessionTitleText(name);
    if (trimmed.empty())
        return;
    auto it = std::find_if(groups_.begin(), groups_.end(), [&](const SessionGroup& g) { return g.id == groupID; });
    if (it == groups_.end())
        return;
    if (it->name != trimmed) {
        it->name = trimmed;
        emit changed();
    }
    persist();
}

void SessionStore::deleteGroup(const std::string& groupID) {
    // Members are released first, so no session is left pointing at a group that is gone.
    for (const auto& s : sessions_)
        if (s->groupID() == groupID)
            s->setGroupID(std::nullopt);
    auto kept = groups_;
    std::erase_if(kept, [&](const SessionGroup& g) { return g.id == groupID; });
    setGroups(std::move(kept));
    auto collapsed = collapsedGroups_;
    collapsed.erase(groupID);
    setCollapsedGroups(std::move(collapsed));
    persist();
}

void SessionStore::assign(const std::string& sessionID, const std::optional<std::string>& groupID) {
    Session* s = session(sessionID);
    if (!s || s->groupID() == groupID)
        return;
    s->setGroupID(groupID);
    emit changed();
    // A collapsed target group is opened, so the session does not vanish from sight on arrival.
    if (groupID) {
        auto collapsed = collapsedGroups_;
        collapsed.erase(*groupID);
        setCollapsedGroups(std::move(collapsed));
    }
    persist();
}

void SessionStore::toggleCollapsed(const std::string& groupID) {
    auto collapsed = collapsedGroups_;
    if (!collapsed.erase(groupID))
        collapsed.insert(groupID);
    setCollapsedGroups(std::move(collapsed));
    persist();
}

void SessionStore::dragReorder(const std::string& movingID, const std::string& targetID, bool before) {
    if (movingID == targetID)
        return;
    Session* moving = session(movingID);
    Session* target = session(targetID);
    if (!moving || !target)
        return;
    auto ids = idsOf(displaySessions());
    // The moving id is taken out before the target is looked up, so the position fits the
    // shortened list. With A, B, C, dropping A after C leaves B, C, steps past C and gives B, C,
    // A.
    std::erase(ids, movingID);
    auto at = std::find(ids.begin(), ids.end(), targetID);
    if (at == ids.end())
        return;
    if (!before)
        ++at;
    ids.insert(at, movingID);
    const auto targetGroup = effectiveGroupID(*target);
    if (moving->groupID() != targetGroup) {
        moving->setGroupID(targetGroup);
        emit changed();
    }
    setOrder(std::move(ids));
}

void SessionStore::dragMove(const std::string& movingID, const std::optional<std::string>& groupID) {
    Session* moving = session(movingID);
    if (!moving)
        return;
    auto display = displaySessions();
    std::erase(display, moving);
    // The session lands before the first one of the target group, or at the very end when that
    // group shows none. With A in g1 and B, C in g2, moving D to g2 gives A, D, B, C.
    auto at = std::find_if(display.begin(), display.end(),
                           [&](Session* s) { return effectiveGroupID(*s) == groupID; });
    auto ids = idsOf(display);
    ids.insert(ids.begin() + (at - display.begin()), movingID);
    if (moving->groupID() != groupID) {
        moving->setGroupID(groupID);
        emit changed();
    }
    if (groupID) {
        auto collapsed = collapsedGroups_;
        collapsed.erase(*groupID);
        setCollapsedGroups(std::move(collapsed));
    }
    setOrder(std::move(ids));
}

} // namespace zorvik
