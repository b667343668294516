/*
 * Decides how far a bundle may update itself, through a chain of rules where the first match
 * returns. Identifier and location are tested before the costly signature read, and write access
 * comes last. The running bundle is described separately, so the rules also work on any other
 * input.
 */
#include "update/UpdateEligibility.h"

#include "catalog/AppVariant.h"
#include "platform/MainBundle.h"

#include <unistd.h>

namespace zorvik {

UpdateEligibility UpdateEligibility::determine(const Bundle& bundle, const Writable& writable) {
    using K = Kind;
    if (!bundle.identifier || bundle.identifier->empty())
        return {K::disabled, "This build has no bundle identifier."};
    if (bundle.location.extension() != ".app")
        return bareBuild();
    const std::string& id = *bundle.identifier;
    if (id.ends_with(".local"))
        return {K::disabled, "Local builds are updated by rebuilding them."};
    const auto identity = CodeSignature::read(bundle.location);
    const auto* signedBy = std::get_if<CodeSignature::Identity>(&identity);
    // An unreadable signature and an empty team end alike. sameSigner finds two empty teams equal,
    // so a running bundle without one must stop here.
    if (!signedBy || signedBy->teamIdentifier.empty())
        return {K::disabled, "This build is not signed, so an update could not be verified against it."};
    if (id.ends_with(".prerelease"))
        return {K::notifyOnly, "Prerelease builds install alongside the release version rather than replacing it, so "
                               "Zorvik will tell you about a new version but not install it for you."};
    const auto mayWrite = writable ? writable : [](const std::filesystem::path& p) {
        return ::access(p.c_str(), W_OK) == 0;
    };
    const std::filesystem::path folder = bundle.location.parent_path();
    // Replacing a bundle changes entries in its parent folder, so write access to the bundle alone
    // is not enough.
    if (mayWrite(folder) && mayWrite(bundle.location))
        return {K::eligible, ""};
    return {K::notifyOnly, "Zorvik cannot write to " + folder.string() +
                               ", so it cannot replace itself there. Moving Zorvik to a folder you own, such as "
                               "~/.local/opt, enables automatic updates."};
}

UpdateEligibility UpdateEligibility::bareBuild() {
    return {Kind::disabled, "Updates apply to an installed Zorvik release, not to a build folder."};
}

UpdateEligibility::Bundle UpdateEligibility::running() {
    // The identifier is always set here but may be empty, which determine also refuses.
    return {std::string(AppVariants::bundleIdentifier()), MainBundle::current().location};
}

} // namespace zorvik
