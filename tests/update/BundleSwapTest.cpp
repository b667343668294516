// Swapping the installed bundle with its siblings: install, rollback,
// commit, and the tidying at launch.
#include "update/BundleSwap.h"

#include "platform/InfoPlist.h"

#include "BundleFixture.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace zorvik {
namespace {

namespace fs = std::filesystem;

// The folder's entries with the version each bundle holds.
std::map<std::string, std::string> folder(const fs::path& dir) {
    std::map<std::string, std::string> out;
    // Looks at the top level only. An entry without a readable version is listed as "?" and not
    // skipped, so a stray file still breaks a comparison of the whole map.
    for (const auto& e : fs::directory_iterator(dir))
        out[e.path().filename().string()] = InfoPlist::value(e.path(), "CFBundleShortVersionString").value_or("?");
    return out;
}

// A temporary Applications folder with 1.3.0 installed and 1.4.0 staged. The paths are built from
// one another, so the members must stay in this order. The directory goes away with the object.
struct Swap {
    QTemporaryDir dir;
    fs::path root = dir.path().toStdString();
    // The space is deliberate test data: a copy command that split its arguments would fail here.
    fs::path apps = root / "Applications folder";
    fs::path installed = apps / "Zorvik.app";
    fs::path staged;

    Swap() {
        test::smallBundle(apps, "com.zorvik.terminal", "1.3.0");
        // Staged outside the applications folder, so it never shows up in the listing the cases
        // compare.
        staged = test::smallBundle(root / "staged" / "1.4.0", "com.zorvik.terminal", "1.4.0");
    }
    void sibling(const char* suffix, const char* version) {
        // The suffix follows the full name: ".zorvik-new" gives "Zorvik.app.zorvik-new".
        test::smallBundle(apps, "com.zorvik.terminal", version, "Zorvik.app" + std::string(suffix));
    }
};

using Folder = std::map<std::string, std::string>;

TEST(BundleSwap, Operations) {
    const fs::path silentFailure = [] {
        // Static, so the script outlives this lambda; a plain local would delete it on return.
        static QTemporaryDir stubs;
        const fs::path stub = fs::path(stubs.path().toStdString()) / "cp";
        // Fails without printing, so the expected text can only come from the exit code.
        test::writeFile(stub, "#!/bin/sh\nexit 1\n");
        fs::permissions(stub, fs::perms(0755));
        return stub;
    }();
    struct Case {
        const char* name;
        std::function<void(Swap&)> before;
        std::function<std::optional<BundleSwap::Failure>(Swap&)> act;
        std::optional<std::string> failure;
        Folder after;
    };
    const auto install = [](Swap& s) { return BundleSwap::install(s.staged, s.installed); };
    const auto rollback = [](Swap& s) { return BundleSwap::rollback(s.installed); };
    const auto none = [](Swap&) {};
    // The listing after each case is exact, so a forgotten sibling fails it. Install keeps the old
    // version as the previous one and replaces older leftovers; a failed copy leaves 1.3.0 alone
    // with no partial sibling.
    const Case cases[] = {
        {"install", none, install, std::nullopt, {{"Zorvik.app", "1.4.0"}, {"Zorvik.app.zorvik-previous", "1.3.0"}}},
        {"install over leftovers", [](Swap& s) { s.sibling(".zorvik-new", "0.9.0"); s.sibling(".zorvik-previous", "0.8.0"); },
         install, std::nullopt, {{"Zorvik.app", "1.4.0"}, {"Zorvik.app.zorvik-previous", "1.3.0"}}},
        {"a copy that fails silently", none,
         [&](Swap& s) { return BundleSwap::install(s.staged, s.installed, silentFailure.string()); },
         "copy(\"cp exited 1\")", {{"Zorvik.app", "1.3.0"}}},
        {"a copy of nothing", [](Swap& s) { fs::remove_all(s.staged); }, install,
         "copy(\"cp: cannot stat '" + (fs::path("STAGED")).string() + "': No such file or directory\")",
         {{"Zorvik.app", "1.3.0"}}},
        {"rollback", [](Swap& s) { BundleSwap::install(s.staged, s.installed); }, rollback, std::nullopt,
         {{"Zorvik.app", "1.3.0"}}},
        {"rollback without a previous version", none, rollback,
         "move(\"there is no previous version to go back to\")", {{"Zorvik.app", "1.3.0"}}},
        {"rollback with nothing installed",
         [](Swap& s) {
             // Installing first makes 1.3.0 the previous version. Removing 1.4.0 then leaves
             // rollback nothing to move out of the way, which must not count as a failure.
             BundleSwap::install(s.staged, s.installed);
             fs::remove_all(s.installed);
         },
         rollback, std::nullopt, {{"Zorvik.app", "1.3.0"}}},
        {"commit twice",
         [](Swap& s) { BundleSwap::install(s.staged, s.installed); },
         [](Swap& s) {
             // The second round finds no previous version, gets nullopt and skips the removal, so
             // a commit can be repeated.
             for (int i = 0; i < 2; ++i)
                 if (const auto aside = BundleSwap::setPreviousAside(s.installed))
                     BundleSwap::removeDiscarded(*aside);
             return std::optional<BundleSwap::Failure>();
         },
         std::nullopt, {{"Zorvik.app", "1.4.0"}}},
        {"the previous version set aside while an earlier one is still being removed",
         [](Swap& s) {
             BundleSwap::install(s.staged, s.installed);
             s.sibling(".zorvik-discarded", "1.2.0");
         },
         [](Swap& s) {
             // The plain discarded name is taken by 1.2.0, so 1.3.0 gets number 2 and the older
             // bundle is not overwritten.
             EXPECT_EQ(BundleSwap::setPreviousAside(s.installed), BundleSwap::discardedSibling(s.installed, 2));
             EXPECT_EQ(BundleSwap::setPreviousAside(s.installed), std::nullopt) << "nothing left to set aside";
             return std::optional<BundleSwap::Failure>();
         },
         std::nullopt,
         {{"Zorvik.app", "1.4.0"}, {"Zorvik.app.zorvik-discarded", "1.2.0"}, {"Zorvik.app.zorvik-discarded-2", "1.3.0"}}},
        {"a discarded version removed",
         [](Swap& s) {
             BundleSwap::install(s.staged, s.installed);
             BundleSwap::setPreviousAside(s.installed);
         },
         [](Swap& s) {
             // Without a number this names the first, unnumbered sibling, where the previous
             // version went because the name was free.
             BundleSwap::removeDiscarded(BundleSwap::discardedSibling(s.installed));
             return std::optional<BundleSwap::Failure>();
         },
         std::nullopt, {{"Zorvik.app", "1.4.0"}}},
        {"leftovers: discarded versions, one half removed",
         [](Swap& s) {
             s.sibling(".zorvik-discarded", "1.2.0");
             // Number 2 is missing, so tidying must not stop at the first gap.
             s.sibling(".zorvik-discarded-3", "1.2.1");
             // Info.plist stays while the executable is gone, as after a removal that was
             // interrupted.
             fs::remove_all(BundleSwap::discardedSibling(s.installed, 3) / "Contents" / "bin");
         },
         [](Swap& s) {
             BundleSwap::cleanLeftovers(s.installed);
             return std::optional<BundleSwap::Failure>();
         },
         std::nullopt, {{"Zorvik.app", "1.3.0"}}},
        {"leftovers: only the previous version",
         [](Swap& s) {
             // The state between the two moves of an install: the old version is aside and the new
             // one not yet in place. Tidying goes back to 1.3.0 and drops the 1.4.0 copy.
             fs::rename(s.installed, BundleSwap::previousSibling(s.installed));
             s.sibling(".zorvik-new", "1.4.0");
         },
         [](Swap& s) {
             BundleSwap::cleanLeftovers(s.installed);
             return std::optional<BundleSwap::Failure>();
         },
         std::nullopt, {{"Zorvik.app", "1.3.0"}}},
        {"leftovers: both versions",
         [](Swap& s) {
             // With a version installed, the previous and failed siblings are both removed and
             // 1.3.0 stays as it is.
             s.sibling(".zorvik-previous", "1.2.0");
             s.sibling(".zorvik-failed", "1.2.1");
         },
         [](Swap& s) {
             BundleSwap::cleanLeftovers(s.installed);
             return std::optional<BundleSwap::Failure>();
         },
         std::nullopt, {{"Zorvik.app", "1.3.0"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder for each case, so no case sees what another left behind.
        Swap s;
        c.before(s);
        const auto failure = c.act(s);
        std::optional<std::string> text = failure ? std::optional(failure->text()) : std::nullopt;
        if (text) {
            const std::string staged = s.staged.string();
            // The staged path lies in a temporary directory and differs between runs, so its first
            // occurrence becomes the fixed word that the table uses.
            if (auto at = text->find(staged); at != std::string::npos)
                text->replace(at, staged.size(), "STAGED");
        }
        EXPECT_EQ(text, c.failure);
        // Checked after failures too, since a failed step must also leave the folder as stated.
        EXPECT_EQ(folder(s.apps), c.after);
    }
}

} // namespace
} // namespace zorvik
