#pragma once

#include "models/SidebarSection.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zorvik {

// Where a dragged session would land for one pointer height: the band
// (group, or none for the ungrouped sessions) and the neighbour it goes
// next to. Two plans with the same slot put the session at the same place,
// so the drag touches the store only when the slot changes.
struct DropPlan {
    std::string targetKey;                 // "hdr:<group>" or "hdr:none"
    std::string slot;                      // "<group or none>#<index>"
    std::optional<std::string> groupID;    // none: the ungrouped band
    std::optional<std::string> nearID;     // none: the band has no other rows
    bool before = true;                    // before nearID, else after it

    bool operator==(const DropPlan&) const = default;
};

// The position reports of the list, by key: the top edge of each group
// header ("hdr:<group>") and of the no-group zone ("hdr:none"), the middle
// of each session row ("row:<session>"), in list coordinates.
using DropPositions = std::map<std::string, double>;

namespace DropPlanning {

// The plan for the dragged session `dragID` at height `y`. The pointer
// belongs to the lowest band whose header starts at or above it (the
// ungrouped band and the no-group zone claim everything above the first
// header); within it the session goes before the first other row whose
// middle is at or below `y`. A header that has not reported never claims
// the pointer; a row that has not reported counts as below it. None only
// when there are no bands at all.
std::optional<DropPlan> plan(const std::vector<SidebarSection>& sections, const std::set<std::string>& collapsed,
                             bool showNoGroupZone, const DropPositions& positions, const std::string& dragID,
                             double y);

} // namespace DropPlanning
} // namespace zorvik
