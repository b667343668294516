#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

namespace zorvik {

// The updater's one error type. Every case carries a finished sentence for
// the user (description()), shown unchanged wherever the error surfaces.
// Payloads come from outside (the feed, the image, the tools that read
// it): the sentence quotes each as a short excerpt, blanks collapsed and
// controls removed; detail() has them whole, for the log. A plain value,
// any thread.
class UpdateError {
public:
    // The feed answered an HTTP status outside 200…299.
    struct ManifestUnavailable {
        int status;
        bool operator==(const ManifestUnavailable&) const = default;
    };
    // The feed's version text is not one the updater takes.
    struct BadVersionString {
        std::string text;
        bool operator==(const BadVersionString&) const = default;
    };
    // The release needs a newer kernel than this machine runs.
    struct RequiresNewerMacOS {
        std::string version;
        bool operator==(const RequiresNewerMacOS&) const = default;
    };
    struct DownloadFailed {
        int status;
        bool operator==(const DownloadFailed&) const = default;
    };
    // The downloaded image's signature was not accepted.
    struct NotNotarized {
        std::string output;
        bool operator==(const NotNotarized&) const = default;
    };
    struct SignatureUnreadable {
        std::string message;
        bool operator==(const SignatureUnreadable&) const = default;
    };
    struct DifferentDeveloper {
        std::string expected;
        std::string found;
        bool operator==(const DifferentDeveloper&) const = default;
    };
    struct DifferentApplication {
        std::string expected;
        std::string found;
        bool operator==(const DifferentApplication&) const = default;
    };
    struct VersionMismatch {
        std::string expected;
        std::string found;
        bool operator==(const VersionMismatch&) const = default;
    };
    struct MountFailed {
        std::string output;
        bool operator==(const MountFailed&) const = default;
    };
    struct StagingFailed {
        std::string message;
        bool operator==(const StagingFailed&) const = default;
    };
    struct ManifestMalformed {
        bool operator==(const ManifestMalformed&) const = default;
    };
    struct ChecksumMismatch {
        bool operator==(const ChecksumMismatch&) const = default;
    };
    struct NoAppInImage {
        bool operator==(const NoAppInImage&) const = default;
    };

    using Case = std::variant<ManifestUnavailable, BadVersionString, RequiresNewerMacOS, DownloadFailed, NotNotarized,
                              SignatureUnreadable, DifferentDeveloper, DifferentApplication, VersionMismatch,
                              MountFailed, StagingFailed, ManifestMalformed, ChecksumMismatch, NoAppInImage>;

    template <class C>
        requires std::is_constructible_v<Case, C>
    UpdateError(C c) : case_(std::move(c)) {}

    const Case& kind() const { return case_; }
    template <class C>
    bool is() const {
        return std::holds_alternative<C>(case_);
    }

    // The sentence the user sees.
    std::string description() const;
    // The same sentence with every payload whole, for the log.
    std::string detail() const;

    // `text` as a sentence quotes it: white space collapsed to single
    // blanks, controls and bidirectional overrides removed, and cut to
    // `limit` characters with an ellipsis.
    static std::string excerpt(std::string_view text, std::size_t limit);
    // The limits: a version, identifier or team; a message or a tool's
    // words.
    static constexpr std::size_t shortExcerpt = 40;
    static constexpr std::size_t longExcerpt = 160;

    bool operator==(const UpdateError&) const = default;

private:
    std::string render(bool whole) const;

    Case case_;
};

} // namespace zorvik
