// The sentence each updater error shows the user, payload in its place.
#include "update/UpdateError.h"

#include <gtest/gtest.h>

namespace zorvik {
namespace {

TEST(UpdateError, Sentences) {
    using E = UpdateError;
    struct Case {
        UpdateError error;
        const char* sentence;
    };
    // Where a payload has two values, the expected one comes first and the one found second,
    // though the sentence may name them the other way round: {"1.4.0", "1.3.9"} reads as version
    // 1.3.9 downloaded, 1.4.0 advertised. For an unavailable manifest the status picks the
    // sentence: 404 means nothing published, while 500 is quoted as a number.
    const Case cases[] = {
        {E::ManifestUnavailable{404}, "No update has been published yet."},
        {E::ManifestUnavailable{500}, "Could not reach the update server (HTTP 500)."},
        {E::BadVersionString{"1.4"}, "The update server offered a version Zorvik cannot parse (1.4)."},
        {E::RequiresNewerMacOS{"6.8"}, "That update needs Linux 6.8 or later."},
        {E::DownloadFailed{403}, "The download failed (HTTP 403)."},
        {E::NotNotarized{"no key matched"},
         "The download's signature was not accepted, so it was discarded. no key matched"},
        {E::SignatureUnreadable{"bin/zorvik was changed after signing"},
         "The downloaded app's code signature could not be verified: bin/zorvik was changed after signing"},
        {E::DifferentDeveloper{"AAAAAAAAAA", "BBBBBBBBBB"},
         "The downloaded app is signed by a different developer (BBBBBBBBBB, not AAAAAAAAAA). It was discarded."},
        {E::DifferentApplication{"com.zorvik.terminal", "com.other.app"},
         "The downloaded app is com.other.app, not com.zorvik.terminal. It was discarded."},
        {E::VersionMismatch{"1.4.0", "1.3.9"},
         "The downloaded app is version 1.3.9, but the update server advertised 1.4.0. It was discarded."},
        {E::MountFailed{"tar exited 2"}, "The downloaded disk image could not be opened. tar exited 2"},
        {E::StagingFailed{"disk full"}, "The update could not be prepared: disk full"},
        {E::ManifestMalformed{}, "The update server returned something Zorvik could not read."},
        {E::ChecksumMismatch{},
         "The downloaded file did not match the checksum the update server published. It was discarded."},
        {E::NoAppInImage{}, "The downloaded disk image did not contain an application."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.error.description(), c.sentence);
    // Equality takes in the kind, the payload and the order of its values: 500 under another kind
    // differs, and so does a version pair swapped round.
    EXPECT_EQ(UpdateError(E::ManifestUnavailable{500}), UpdateError(E::ManifestUnavailable{500}));
    EXPECT_NE(UpdateError(E::ManifestUnavailable{500}), UpdateError(E::DownloadFailed{500}));
    EXPECT_NE(UpdateError(E::VersionMismatch{"1", "2"}), UpdateError(E::VersionMismatch{"2", "1"}));
}

// Payloads come from the feed, the image and the tools: the sentence
// quotes each briefly on one line, the log gets it whole.
TEST(UpdateError, PayloadsAreQuotedAsShortCleanExcerpts) {
    using E = UpdateError;
    // One character on screen but three bytes in UTF-8, which matters where sizes are compared
    // below.
    const std::string ellipsis = "\u2026";
    struct Case {
        const char* name;
        UpdateError error;
        std::string sentence;
    };
    // The excerpt limit depends on the kind and counts the ellipsis: a version gets 40 characters
    // (39 sevens and the ellipsis), tool output gets 160 (159 and the ellipsis). Line breaks and
    // tabs turn into single spaces, and a control at the end leaves no space behind. The
    // right-to-left override vanishes without a space, so the identifier closes up to
    // com.app.evil.
    const Case cases[] = {
        {"a megabyte of version", E::BadVersionString{std::string(1 << 20, '7')},
         "The update server offered a version Zorvik cannot parse (" + std::string(39, '7') + ellipsis + ")."},
        {"line breaks and controls", E::BadVersionString{"1.4\n\x1b[31mred\ttab\x07"},
         "The update server offered a version Zorvik cannot parse (1.4 [31mred tab)."},
        {"a text drawn right to left", E::DifferentApplication{"com.zorvik.terminal", "com.a\u202Epp.evil"},
         "The downloaded app is com.app.evil, not com.zorvik.terminal. It was discarded."},
        {"142 lines of tool output",
         E::MountFailed{[] {
             // Each line ends in a break that the excerpt shows as a space. Two whole lines of 53
             // characters with their spaces take 108, which leaves 51 for the third, so it stops
             // at "file-2.b".
             std::string out;
             for (int i = 0; i < 142; ++i)
                 out += "Zorvik.app/Contents/share/zorvik/resources/file-" + std::to_string(i) + ".bin\n";
             return out;
         }()},
         "The downloaded disk image could not be opened. " +
             std::string("Zorvik.app/Contents/share/zorvik/resources/file-0.bin Zorvik.app/Contents/share/zorvik/"
                         "resources/file-1.bin Zorvik.app/Contents/share/zorvik/resources/file-2.b") +
             ellipsis},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.error.description(), c.sentence);
        // Sizes here are in bytes. Cleaning and cutting may only shorten: the long version shrinks
        // to 39 + 3 = 42 bytes, and the one with controls goes from 17 to 15.
        EXPECT_LE(c.error.description().size(), c.error.detail().size());
    }
    // The sentence with nothing between its brackets, plus the payload's 1,048,576 bytes, must
    // give the exact size of detail(), so a cut or an added ellipsis would show.
    EXPECT_EQ(UpdateError(E::BadVersionString{std::string(1 << 20, '7')}).detail().size(),
              std::string("The update server offered a version Zorvik cannot parse ().").size() + (1 << 20))
        << "the log has it whole";
}

} // namespace
} // namespace zorvik
