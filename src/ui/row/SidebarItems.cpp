/*
 * Flattens the store's groups and sessions into the entries the sidebar shows, and derives the
 * colour bands and the header's counts from the same store. Nothing is kept between calls: each
 * function reads the store afresh, so a result describes the moment it was asked for. The entry
 * list and the bands both follow the order of the store's sections, which keeps a band's first and
 * last flags in line with the rows. Only newGroup() changes the store.
 */
#include "ui/row/SidebarItems.h"

#include "models/Session.h"
#include "models/SessionStore.h"

#include <algorithm>

namespace zorvik {

// The prefix keeps kinds apart: a header and the empty strip of the same group share a group id
// but get different texts. Each case dereferences the field its kind uses, so an item must be
// filled in the way items() does it.
std::string SidebarItem::identity() const {
    switch (kind) {
    case Kind::header:
        return "hdr:" + group->id;
    case Kind::emptyStrip:
        return "strip:" + group->id;
    case Kind::session:
        return "row:" + session->id();
    case Kind::noGroup:
        return "zone:none";
    }
    return {};
}

namespace SidebarItems {

bool showNoGroupZone(const SessionStore& store, const std::optional<std::string>& dragID) {
    if (!dragID || store.groups().list().empty())
        return false;
    const auto sections = store.groups().sections();
    // One section without a group is enough to turn the zone off.
    return std::all_of(sections.begin(), sections.end(), [](const SidebarSection& s) { return s.group.has_value(); });
}

// For example, in a drag with every session grouped, an expanded group of two and an expanded
// empty group give six entries: the zone, a header, two rows, a header and a strip.
std::vector<SidebarItem> items(const SessionStore& store, const std::optional<std::string>& dragID) {
    std::vector<SidebarItem> out;
    if (showNoGroupZone(store, dragID))
        out.push_back({SidebarItem::Kind::noGroup, std::nullopt, 0, nullptr});
    for (const SidebarSection& section : store.groups().sections()) {
        if (section.group) {
            out.push_back({SidebarItem::Kind::header, section.group, static_cast<int>(section.sessions.size()),
                           nullptr});
            // Tested before emptiness, so a collapsed empty group gets no strip even during a
            // drag; its header, with the count, is already in the list.
            if (store.groups().collapsed().count(section.group->id))
                continue;
            if (section.sessions.empty()) {
                if (dragID)
                    out.push_back({SidebarItem::Kind::emptyStrip, section.group, 0, nullptr});
                continue;
            }
        }
        // The section without a group comes straight here, so its rows have no header.
        for (Session* s : section.sessions)
            out.push_back({SidebarItem::Kind::session, std::nullopt, 0, s});
    }
    return out;
}

std::optional<Band> bandGeometry(const SessionStore& store, const Session& session) {
    if (!session.groupID())
        return std::nullopt;
    const auto& groups = store.groups().list();
    auto group = std::find_if(groups.begin(), groups.end(),
                              [&](const SessionGroup& g) { return g.id == *session.groupID(); });
    if (group == groups.end() || !group->colorHex)
        return std::nullopt;
    for (const SidebarSection& section : store.groups().sections()) {
        if (!section.group || section.group->id != group->id)
            continue;
        if (section.sessions.empty())
            return Band{*group->colorHex, false, false};
        // Compares addresses, so `session` must be the store's own object, not a copy. A group's
        // lone session is both first and last.
        return Band{*group->colorHex, section.sessions.front() == &session, section.sessions.back() == &session};
    }
    return Band{*group->colorHex, false, false};
}

std::map<std::string, Band> bands(const SessionStore& store) {
    std::map<std::string, Band> out;
    for (const SidebarSection& section : store.groups().sections()) {
        if (!section.group || !section.group->colorHex)
            continue;
        for (Session* s : section.sessions)
            out.emplace(s->id(), Band{*section.group->colorHex, s == section.sessions.front(),
                                      s == section.sessions.back()});
    }
    return out;
}

bool inColouredGroup(const SessionStore& store, const Session& session) {
    if (!session.groupID())
        return false;
    for (const SessionGroup& g : store.groups().list())
        if (g.id == *session.groupID())
            return g.colorHex.has_value();
    return false;
}

void newGroup(SessionStore& store, const std::optional<std::string>& member) {
    // The inner call runs first: the group has to exist before its id can be handed to the window
    // as the one to name.
    store.window().setGroupToName(store.groups().create(std::nullopt, member));
}

} // namespace SidebarItems

SidebarCounts SidebarCounts::of(const SessionStore& store) {
    SidebarCounts c;
    const auto& focused = store.focusedSessionID();
    for (const auto& s : store.sessions()) {
        ++c.total;
        if (s->agent().status().isWorking())
            ++c.working;
        // With nothing focused, each session that needs the user counts. This test is separate
        // from the working one.
        if (s->agent().status().needsYou() && (!focused || *focused != s->id()))
            ++c.waiting;
    }
    return c;
}

QString SidebarCounts::tooltip() const {
    return QStringLiteral("%1 working · %2 waiting on you").arg(working).arg(waiting);
}

QString SidebarCounts::sessionsText() const {
    return QStringLiteral("%1 session%2").arg(total).arg(total == 1 ? "" : "s");
}

} // namespace zorvik
