#include "control/ControlCommands.h"

namespace zorvik::ControlCommands {

using json = nlohmann::json;

namespace {

std::optional<SessionGroup> findGroup(ControlStore& store, const std::string& id) {
    for (SessionGroup& g : store.groups())
        if (g.id == id)
            return g;
    return std::nullopt;
}

json describeGroup(ControlStore& store, const std::string& id) {
    if (auto group = findGroup(store, id))
        return describe(*group, store);
    throw Failure("No group \u201C" + id + "\u201D. Call list_groups, or create it with manage_group.");
}

} // namespace

void listGroups(const Request&, ControlStore& store, const Done& done) {
    json groups = json::array();
    for (const SessionGroup& g : store.groups())
        groups.push_back(describe(g, store));
    done(json{{"groups", std::move(groups)}});
}

json manageGroup(const Request& request, ControlStore& store) {
    const std::string action = request.require("action");
    if (action == "create") {
        const std::string id = store.createGroup(request.string("name"), std::nullopt);
        // A bad colour is refused after the group exists; it stays without one.
        if (auto hex = color(request.rawString("color")))
            store.setGroupColor(id, hex);
        if (auto group = findGroup(store, id))
            return describe(*group, store);
        throw Failure("The group could not be created.");
    }
    if (action == "rename") {
        const std::string id = existingGroup(request, store);
        const std::string name = request.require("name");
        store.renameGroup(id, name);
        return describeGroup(store, id);
    }
    if (action == "color") {
        const std::string id = existingGroup(request, store);
        store.setGroupColor(id, color(request.rawString("color")));
        return describeGroup(store, id);
    }
    if (action == "delete") {
        const std::string id = existingGroup(request, store);
        const auto group = findGroup(store, id);
        const std::string name = group ? group->name : id;
        store.deleteGroup(id);
        return {{"deleted", true}, {"name", name}};
    }
    throw Failure("manage_group action must be create, rename, color or delete.");
}

} // namespace zorvik::ControlCommands
