#include "control/ControlCommands.h"

#include "models/Session.h"
#include "catalog/AppConfig.h"
#include "catalog/AppVariant.h"
#include "text/Text.h"

namespace zorvik::ControlCommands {

using json = nlohmann::json;

void listProfiles(const Request&, ControlStore& store, const Done& done) {
    json profiles = json::array();
    for (const Profile& p : store.config().profiles())
        profiles.push_back(describe(p));
    done(json{{"profiles", std::move(profiles)}});
}

json manageProfile(const Request& request, ControlStore& store) {
    const std::string action = request.require("action");
    AppConfig& config = store.config();
    if (action == "create") {
        const std::string folder = AppVariants::expandTilde(request.string("cwd").value_or(config.defaultDirectory()));
        const Uuid id = store.createProfile(request.string("name"), folder, request.string("command"));
        for (const Profile& p : config.profiles())
            if (p.id == id)
                return describe(p);
        throw Failure("The profile could not be created.");
    }
    if (action == "update") {
        const Profile found = profile(request, config);
        std::vector<Profile> profiles = config.profiles();
        for (Profile& p : profiles) {
            if (p.id != found.id)
                continue;
            if (auto name = request.string("name"))
                p.name = *name;
            if (auto cwd = request.string("cwd"))
                p.cwd = AppVariants::expandTilde(*cwd);
            if (auto command = request.rawString("command")) {
                std::string trimmed(text::trimWhitespace(*command));
                if (trimmed.empty())
                    p.command.reset();
                else
                    p.command = std::move(trimmed);
            }
            const Profile changed = p;
            if (const AppConfig::Refusal refused = config.setProfiles(std::move(profiles)))
                throw Failure(*refused);
            return describe(changed);
        }
        throw Failure("No profile \u201C" + found.id.toString() + "\u201D. Call list_profiles for the current ones.");
    }
    if (action == "delete") {
        const Profile found = profile(request, config);
        store.deleteProfile(found.id);
        return {{"deleted", true}, {"name", found.name}};
    }
    throw Failure("manage_profile action must be create, update or delete.");
}

void launchProfile(const Request& request, ControlStore& store, const Done& done) {
    const Profile found = profile(request, store.config());
    Session* session = store.spawn(found, std::nullopt);
    if (!session)
        throw Failure("The session could not be opened.");
    store.flash("An agent launched \u201C" + found.name + "\u201D");
    done(describe(*session, store));
}

} // namespace zorvik::ControlCommands
