/*
 * Turns the case an update error holds into one English sentence. The short and the full form
 * share a single visitor, so their wording cannot drift apart; they differ only in whether payload
 * strings pass through the excerpt step. Nothing is stored or changed on the way.
 */
#include "update/UpdateError.h"

#include "text/Text.h"

namespace zorvik {
namespace {

// Inherits every lambda and merges their call operators into one overload set, so std::visit picks
// by case type. A new case without a matching lambda fails to compile.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

} // namespace

// The limit must be at least 1, because limit - 1 below is unsigned and would wrap at 0.
std::string UpdateError::excerpt(std::string_view text, std::size_t limit) {
    // A character takes at most four bytes, and few take more than two
    // code points: a text far past the limit is cut before it is cleaned.
    const bool cut = text.size() > limit * 8;
    if (cut)
        text = text.substr(0, limit * 8);
    // White space is collapsed first, so a line break becomes a blank; removing controls first
    // could join the words around it.
    const std::string clean = text::withoutControls(text::collapse(text), text::ControlSet::controlsAndBidi);
    // A text cut above gets its ellipsis even if the cleaned rest fits: 400 bytes of mostly blanks
    // at limit 40 lose everything past byte 320.
    if (!cut && text::clusterCount(clean, limit) <= limit)
        return clean;
    // One character is kept back for the ellipsis, and a blank left at the end is trimmed before
    // it.
    const std::string_view kept = text::clusterPrefix(clean, limit - 1);
    return std::string(text::trimWhitespace(kept)) + std::string(text::kEllipsis);
}

std::string UpdateError::description() const { return render(false); }
std::string UpdateError::detail() const { return render(true); }

std::string UpdateError::render(bool whole) const {
    using S = std::string;
    // With the limit of 40, a 60-character version shows at most 39 characters and the ellipsis.
    const auto brief = [whole](const std::string& t) { return whole ? t : excerpt(t, shortExcerpt); };
    const auto quote = [whole](const std::string& t) { return whole ? t : excerpt(t, longExcerpt); };
    return std::visit(
        Overloaded{
            [](const ManifestUnavailable& e) -> S {
                return e.status == 404 ? "No update has been published yet."
                                       : "Could not reach the update server (HTTP " + std::to_string(e.status) + ").";
            },
            [&](const BadVersionString& e) -> S {
                return "The update server offered a version Zorvik cannot parse (" + brief(e.text) + ").";
            },
            [&](const RequiresNewerMacOS& e) -> S { return "That update needs Linux " + brief(e.version) + " or later."; },
            [](const DownloadFailed& e) -> S {
                return "The download failed (HTTP " + std::to_string(e.status) + ").";
            },
            [&](const NotNotarized& e) -> S {
                return "The download's signature was not accepted, so it was discarded. " + quote(e.output);
            },
            [&](const SignatureUnreadable& e) -> S {
                return "The downloaded app's code signature could not be verified: " + quote(e.message);
            },
            [&](const DifferentDeveloper& e) -> S {
                // For an app without a team, sameSigner passes "unsigned" as the found name, which
                // reads naturally inside the parentheses.
                return "The downloaded app is signed by a different developer (" + brief(e.found) + ", not " + brief(e.expected) +
                       "). It was discarded.";
            },
            [&](const DifferentApplication& e) -> S {
                return "The downloaded app is " + brief(e.found) + ", not " + brief(e.expected) + ". It was discarded.";
            },
            [&](const VersionMismatch& e) -> S {
                return "The downloaded app is version " + brief(e.found) + ", but the update server advertised " +
                       brief(e.expected) + ". It was discarded.";
            },
            [&](const MountFailed& e) -> S { return "The downloaded disk image could not be opened. " + quote(e.output); },
            [&](const StagingFailed& e) -> S { return "The update could not be prepared: " + quote(e.message); },
            [](const ManifestMalformed&) -> S { return "The update server returned something Zorvik could not read."; },
            [](const ChecksumMismatch&) -> S {
                return "The downloaded file did not match the checksum the update server published. It was "
                       "discarded.";
            },
            [](const NoAppInImage&) -> S { return "The downloaded disk image did not contain an application."; },
        },
        case_);
}

} // namespace zorvik
