/*
 * Edits the launch profiles by copying the settings' list, changing the copy and handing the whole
 * list back through setProfiles. Names are made unique against the stored list, while removal goes
 * by the random id given on creation. When an added profile is refused, the refusal's text leaves
 * as a SettingRefused exception.
 */
#include "models/Profiles.h"

#include "text/Text.h"
#include "catalog/AppConfig.h"
#include "catalog/AppVariant.h"

#include <algorithm>

namespace zorvik {

std::string Profiles::uniqueName(const std::string& base) const {
    const auto& profiles = config_.profiles();
    auto taken = [&](const std::string& name) {
        return std::any_of(profiles.begin(), profiles.end(), [&](const Profile& p) { return p.name == name; });
    };
    if (!taken(base))
        return base;
    // With "api" and "api 2" stored, a base of "api" fails at n = 2 and returns "api 3".
    for (long long n = 2;; ++n) {
        std::string candidate = base + " " + std::to_string(n);
        if (!taken(candidate))
            return candidate;
    }
}

Uuid Profiles::create(const std::optional<std::string>& name, const std::string& cwd,
                      const std::optional<std::string>& command) {
    std::string base = name ? std::string(text::trimWhitespace(*name)) : std::string();
    if (base.empty())
        base = Profile::folderName(cwd);
    Profile p;
    p.id = Uuid::random();
    p.name = uniqueName(base);
    p.cwd = AppVariants::expandTilde(cwd);
    if (command) {
        std::string trimmed(text::trimWhitespace(*command));
        if (!trimmed.empty())
            p.command = std::move(trimmed);
    }
    auto all = config_.profiles();
    all.push_back(p);
    if (AppConfig::Refusal refused = config_.setProfiles(std::move(all)))
        throw SettingRefused(*refused);
    return p.id;
}

Profiles::Removal Profiles::remove(const Uuid& id) {
    auto all = config_.profiles();
    auto it = std::find_if(all.begin(), all.end(), [&](const Profile& p) { return p.id == id; });
    if (it == all.end())
        return {};
    // Taken before the erase, which invalidates the iterator. Removing B from A, B, C leaves index
    // 1 on C; removing C gives index 2, past the end of the shorter list, so B is chosen.
    const auto index = static_cast<std::size_t>(it - all.begin());
    all.erase(it);
    Removal removal{true, std::nullopt};
    if (index < all.size())
        removal.inItsPlace = all[index].id;
    else if (!all.empty())
        removal.inItsPlace = all.back().id;
    config_.setProfiles(std::move(all));
    return removal;
}

} // namespace zorvik
