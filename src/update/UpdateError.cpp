#include "update/UpdateError.h"

namespace zorvik {
namespace {

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

} // namespace

std::string UpdateError::description() const {
    using S = std::string;
    return std::visit(
        Overloaded{
            [](const ManifestUnavailable& e) -> S {
                return e.status == 404 ? "No update has been published yet."
                                       : "Could not reach the update server (HTTP " + std::to_string(e.status) + ").";
            },
            [](const BadVersionString& e) -> S {
                return "The update server offered a version Zorvik cannot parse (" + e.text + ").";
            },
            [](const RequiresNewerMacOS& e) -> S { return "That update needs Linux " + e.version + " or later."; },
            [](const DownloadFailed& e) -> S {
                return "The download failed (HTTP " + std::to_string(e.status) + ").";
            },
            [](const NotNotarized& e) -> S {
                return "The download's signature was not accepted, so it was discarded. " + e.output;
            },
            [](const SignatureUnreadable& e) -> S {
                return "The downloaded app's code signature could not be verified: " + e.message;
            },
            [](const DifferentDeveloper& e) -> S {
                return "The downloaded app is signed by a different developer (" + e.found + ", not " + e.expected +
                       "). It was discarded.";
            },
            [](const DifferentApplication& e) -> S {
                return "The downloaded app is " + e.found + ", not " + e.expected + ". It was discarded.";
            },
            [](const VersionMismatch& e) -> S {
                return "The downloaded app is version " + e.found + ", but the update server advertised " +
                       e.expected + ". It was discarded.";
            },
            [](const MountFailed& e) -> S { return "The downloaded disk image could not be opened. " + e.output; },
            [](const StagingFailed& e) -> S { return "The update could not be prepared: " + e.message; },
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
