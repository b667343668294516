#include "ui/sidebar/DropPlan.h"

#include "models/Session.h"

#include <limits>

namespace zorvik::DropPlanning {
namespace {

struct Band {
    std::optional<std::string> gid;
    double start = 0;
    std::vector<const Session*> rows;
};

constexpr double lowest = std::numeric_limits<double>::lowest();
constexpr double highest = std::numeric_limits<double>::max();

double reported(const DropPositions& positions, const std::string& key, double otherwise) {
    auto it = positions.find(key);
    return it == positions.end() ? otherwise : it->second;
}

} // namespace

std::optional<DropPlan> plan(const std::vector<SidebarSection>& sections, const std::set<std::string>& collapsed,
                             bool showNoGroupZone, const DropPositions& positions, const std::string& dragID,
                             double y) {
    std::vector<Band> bands;
    if (showNoGroupZone)
        bands.push_back({std::nullopt, reported(positions, "hdr:none", lowest), {}});
    for (const SidebarSection& section : sections) {
        Band band;
        if (section.group) {
            band.gid = section.group->id;
            band.start = reported(positions, "hdr:" + section.group->id, highest);
        } else {
            band.start = lowest;
        }
        if (!section.group || !collapsed.count(section.group->id))
            band.rows.assign(section.sessions.begin(), section.sessions.end());
        bands.push_back(std::move(band));
    }
    if (bands.empty())
        return std::nullopt;

    const Band* chosen = &bands.front();
    for (const Band& band : bands)
        if (band.start <= y)
            chosen = &band;

    std::vector<std::string> others;
    for (const Session* s : chosen->rows)
        if (s->id() != dragID)
            others.push_back(s->id());
    size_t n = 0;
    for (const std::string& id : others)
        if (reported(positions, "row:" + id, highest) < y)
            ++n;

    DropPlan plan;
    const std::string name = chosen->gid.value_or("none");
    plan.targetKey = "hdr:" + name;
    plan.slot = name + "#" + std::to_string(n);
    plan.groupID = chosen->gid;
    if (others.empty()) {
        plan.before = true;
    } else if (n == 0) {
        plan.nearID = others.front();
        plan.before = true;
    } else {
        plan.nearID = others[n - 1];
        plan.before = false;
    }
    return plan;
}

} // namespace zorvik::DropPlanning
