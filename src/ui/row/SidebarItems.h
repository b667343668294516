#pragma once

#include "models/SessionGroup.h"

#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zorvik {

class Session;
class SessionStore;

// One entry of the sidebar list, identified by a text so that an entry
// that moves keeps its view.
struct SidebarItem {
    enum class Kind { header, emptyStrip, session, noGroup };
    Kind kind = Kind::session;
    std::optional<SessionGroup> group; // header, emptyStrip
    int count = 0;                     // header: sessions in the group
    Session* session = nullptr;        // session

    // "hdr:<group>", "strip:<group>", "row:<session>", "zone:none".
    std::string identity() const;
};

namespace SidebarItems {

// The entries in display order. `dragID` is the session being dragged, if
// any: only then do the no-group zone and empty-group strips exist.
std::vector<SidebarItem> items(const SessionStore& store, const std::optional<std::string>& dragID);

// During a drag, while every session sits in a group.
bool showNoGroupZone(const SessionStore& store, const std::optional<std::string>& dragID);

// The colour band of a row in a coloured group: the colour, and whether
// the row is the group's first and last.
struct Band {
    std::string hex;
    bool first = false;
    bool last = false;
    bool operator==(const Band&) const = default;
};
std::optional<Band> bandGeometry(const SessionStore& store, const Session& session);
// The bands of every shown session at once, by session id: the same as
// bandGeometry for each, in one pass over the sections.
std::map<std::string, Band> bands(const SessionStore& store);

// Whether the session's group exists and has a colour.
bool inColouredGroup(const SessionStore& store, const Session& session);

// Makes a group (holding `member`, when given) as the menus' "New Group"
// does: named "Group N" for now, its header then asks for the name.
void newGroup(SessionStore& store, const std::optional<std::string>& member);

} // namespace SidebarItems

// The header's counts.
struct SidebarCounts {
    std::int64_t waiting = 0; // need the user, the focused session not counted
    std::int64_t working = 0;
    std::int64_t total = 0;

    static SidebarCounts of(const SessionStore& store);
    // "2 working · 1 waiting on you".
    QString tooltip() const;
    // "0 sessions", "1 session", "4 sessions".
    QString sessionsText() const;
    bool operator==(const SidebarCounts&) const = default;
};

} // namespace zorvik
