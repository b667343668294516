// Bundle signatures: what reads back as valid, and each way a bundle can
// differ from what was signed.
#include "update/CodeSignature.h"

#include "BundleFixture.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>

namespace zorvik {
namespace {

namespace fs = std::filesystem;
using Identity = CodeSignature::Identity;

// Puts success and failure into one string, so that a table row can state either. A bundle without
// a signature is no error here: it reads as an identity with an empty team, shown as "(none)".
std::string outcome(const std::variant<Identity, UpdateError>& result) {
    if (const auto* identity = std::get_if<Identity>(&result))
        return identity->identifier + " / " + (identity->teamIdentifier.empty() ? "(none)" : identity->teamIdentifier);
    return std::get<UpdateError>(result).description();
}

// Each row gets a new bundle that is signed, then changed, then read, and the whole message is
// compared, so a bundle refused for the wrong reason fails too.
TEST(CodeSignature, ValidAndChangedBundles) {
    const auto key = Crypto::generateKey();
    const auto other = Crypto::generateKey();
    // The team is derived from the public key alone, so the expected text can be worked out here
    // without reading a bundle.
    const std::string team = CodeSignature::teamIdentifier(key.publicKey);
    ASSERT_EQ(team.size(), 10u);
    ASSERT_NE(team, CodeSignature::teamIdentifier(other.publicKey));
    const std::string id = "com.zorvik.terminal.test";
    // The prefix shared by all the failures in the table; each row adds its own reason.
    const std::string unreadable = "The downloaded app's code signature could not be verified: ";

    // `sign` comes last and defaults to true, so only the rows that need an unsigned bundle
    // mention it. `change` runs in either case.
    struct Case {
        const char* name;
        std::function<void(const fs::path& app)> change; // after signing
        std::string outcome;
        bool sign = true;
    };
    const Case cases[] = {
        {"as signed", [](const fs::path&) {}, id + " / " + team},
        {"unsigned", [](const fs::path&) {}, id + " / (none)", false},
        {"a changed byte",
         [](const fs::path& app) { test::writeFile(app / "Contents/share/zorvik/resources/zorvik.svg", "<svg />"); },
         unreadable + "Contents/share/zorvik/resources/zorvik.svg was changed after signing"},
        {"an executable bit lost",
         [](const fs::path& app) { fs::permissions(app / "Contents/bin/zorvik", fs::perms::owner_read | fs::perms::owner_write); },
         unreadable + "Contents/bin/zorvik was changed after signing"},
        {"an extra file", [](const fs::path& app) { test::writeFile(app / "Contents/bin/helper", "x"); },
         unreadable + "Contents/bin/helper was added after signing"},
        {"a missing file", [](const fs::path& app) { fs::remove(app / "Contents/share/zorvik/resources/zorvik.svg"); },
         unreadable + "Contents/share/zorvik/resources/zorvik.svg is missing"},
        {"a link retargeted",
         [](const fs::path& app) {
             // The new target, Contents/bin, is still inside the bundle, so the refusal comes from
             // the changed target and not from the rule about links that lead outside.
             fs::remove(app / "Contents/Resources");
             fs::create_directory_symlink("bin", app / "Contents/Resources");
         },
         unreadable + "Contents/Resources was changed after signing"},
        {"a link out of the bundle",
         [](const fs::path& app) { fs::create_directory_symlink("../../etc", app / "Contents/etc"); },
         unreadable + "Contents/etc links outside the bundle"},
        {"an absolute link", [](const fs::path& app) { fs::create_symlink("/etc/passwd", app / "Contents/passwd"); },
         unreadable + "Contents/passwd links outside the bundle"},
        {"a link out through another link",
         [](const fs::path& app) { fs::create_symlink("Resources/../../..", app / "Contents/up"); },
         unreadable + "Contents/up links outside the bundle"},
        {"a FIFO", [](const fs::path& app) { ::mkfifo((app / "Contents/bin/pipe").c_str(), 0644); },
         unreadable + "Contents/bin/pipe is not a file, folder or link"},
        {"an edited CodeResources",
         [](const fs::path& app) {
             const fs::path resources = app / "Contents/_CodeSignature/CodeResources";
             std::ifstream in(resources);
             std::string text((std::istreambuf_iterator<char>(in)), {});
             // Moves one blank: both texts are 12 characters long and mean the same JSON, so only
             // a signature over the exact bytes notices. If the text were not found, `replace`
             // would throw and the test would fail instead of passing on an unchanged file.
             text.replace(text.find("\"version\": 1"), 12, "\"version\":1 ");
             test::writeFile(resources, text);
         },
         unreadable + "the signature does not match CodeResources"},
        // In the signature folder, which the listing passes over: refused
        // as they are, neither waited on nor read without end.
        {"CodeResources a FIFO",
         [](const fs::path& app) {
             // The name has to be free first, because mkfifo fails on one that exists.
             fs::remove(app / "Contents/_CodeSignature/CodeResources");
             ::mkfifo((app / "Contents/_CodeSignature/CodeResources").c_str(), 0644);
         },
         unreadable + "CodeResources cannot be read: it is not a regular file"},
        {"CodeSignature a link to a device",
         [](const fs::path& app) {
             // A read of /dev/zero never reaches an end, so the refusal has to come from the kind
             // of file and not from its content.
             fs::remove(app / "Contents/_CodeSignature/CodeSignature");
             fs::create_symlink("/dev/zero", app / "Contents/_CodeSignature/CodeSignature");
         },
         unreadable + "CodeSignature cannot be read: it is not a regular file"},
        {"CodeResources larger than any listing",
         [](const fs::path& app) {
             // Grows the file to 1 GiB, far above the 16 MiB limit, without writing that much data
             // from here.
             fs::resize_file(app / "Contents/_CodeSignature/CodeResources", std::uintmax_t(1) << 30);
         },
         unreadable + "CodeResources cannot be read: it is larger than 16 MiB"},
        {"Info.plist a FIFO",
         [](const fs::path& app) {
             // With a pipe in its place no identifier can be read, and the message says so instead
             // of naming Info.plist as a changed file.
             fs::remove(app / "Contents/Info.plist");
             ::mkfifo((app / "Contents/Info.plist").c_str(), 0644);
         },
         unreadable + "the bundle carries no signing identifier"},
        {"a garbled CodeSignature",
         [](const fs::path& app) { test::writeFile(app / "Contents/_CodeSignature/CodeSignature", "not base64!"); },
         unreadable + "the signature does not match CodeResources"},
        {"another identifier",
         [&](const fs::path& app) { test::writeFile(app / "Contents/Info.plist", test::infoPlist("com.other.app", "1.5.0")); },
         unreadable + "the signature is for com.zorvik.terminal.test, but the bundle is com.other.app"},
        {"no identifier",
         [](const fs::path& app) { test::writeFile(app / "Contents/Info.plist", "<plist><dict></dict></plist>"); },
         unreadable + "the bundle carries no signing identifier", false},
        {"not there", [](const fs::path& app) { fs::remove_all(app); }, unreadable + "", false},
    };
    // A failure in one row does not stop the others, since the checks in the loop are EXPECTs; the
    // trace names the row.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each row, because the changes are destructive and would otherwise carry
        // over into the next one.
        QTemporaryDir dir;
        const fs::path app = test::smallBundle(dir.path().toStdString(), id, "1.5.0");
        if (c.sign)
            CodeSignature::sign(app, id, key.privateKey);
        c.change(app);
        const std::string got = outcome(CodeSignature::read(app));
        // This message contains the temporary path, which is only known inside the loop, so the
        // table cannot hold it. Comparing as a string compares the characters and not the
        // pointers.
        if (std::string(c.name) == "not there")
            EXPECT_EQ(got, unreadable + app.string() + " is not a bundle");
        else
            EXPECT_EQ(got, c.outcome);
    }
}

// Signing has to work on a bundle that already carries a signature, and has to list the files as
// they are now.
TEST(CodeSignature, SigningAgainReplacesTheSignature) {
    QTemporaryDir dir;
    const auto first = Crypto::generateKey();
    const auto second = Crypto::generateKey();
    const fs::path app = test::smallBundle(dir.path().toStdString(), "com.zorvik.terminal", "1.4.0");
    CodeSignature::sign(app, "com.zorvik.terminal", first.privateKey);
    // Added between the two signings: if the first listing survived, the read below would report
    // this file as added after signing.
    test::writeFile(app / "Contents/bin/helper", "x");
    CodeSignature::sign(app, "com.zorvik.terminal", second.privateKey);
    // The second key's team shows that the first signature is gone, and getting an identity at all
    // shows that the new listing covers the helper.
    EXPECT_EQ(outcome(CodeSignature::read(app)),
              "com.zorvik.terminal / " + CodeSignature::teamIdentifier(second.publicKey));
}

} // namespace
} // namespace zorvik
