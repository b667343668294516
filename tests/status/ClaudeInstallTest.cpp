/*
 * Exercises plugin installation, settings rewriting, health reports and quiet repair on real files
 * in a temporary home. Tests that touch the disk build a ClaudeHome first, because it clears
 * CLAUDE_CONFIG_DIR and settles the search for `node` before health is read. They then lay out a
 * root under h.claude, call the integration, and compare the returned sentence, the files left
 * behind and the health that follows. State passes from one step to the next through the disk, the
 * environment and process-wide settings, not through an integration object. Message texts are
 * compared word for word, so rewording one means changing it here too.
 */
#include "ClaudeHome.h"
#include "platform/AppVersion.h"
#include "platform/ResourceBundle.h"
#include "status/integrations/ClaudeIntegration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

using namespace zorvik;
using namespace zorvik::test;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Value-initialises a new object on each call, so two calls in a row show what was really written
// to disk rather than something an earlier object remembered.
ClaudeIntegration claudeIntegration() { return {}; }

// The whole message when only the main root was installed and no old hooks were removed. Other
// outcomes add text between its two sentences, so tests of those spell out their own.
const std::string kFreshMessage =
    "Installed the zorvik plugin for Claude Code in ~/.claude. Run /reload-plugins in any session already open.";

// Throws on text that isn't JSON, and a missing file reads as empty text, which isn't JSON either.
// Either way the calling test fails instead of comparing against a null value.
json readJson(const fs::path& p) { return json::parse(readAll(p)); }

// Looks only at direct children of the root, and the pattern must match the whole name, such as
// settings.json.2025-06-01T10-05-00Z.bak. A root that doesn't exist gives an empty list, just like
// a root without backups.
std::vector<fs::path> backupsIn(const fs::path& root) {
    std::vector<fs::path> out;
    // With an error code the iterator becomes the end iterator on failure instead of throwing, so
    // the loop body simply doesn't run.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(root, ec))
        if (std::regex_match(e.path().filename().string(),
                             std::regex(R"(settings\.json\.\d{4}-\d\d-\d\dT\d\d-\d\d-\d\dZ\.bak)")))
            out.push_back(e.path());
    // Every number in the name is zero-padded to a fixed width, so text order equals time order:
    // T09-59-59Z sorts before T10-00-00Z.
    std::sort(out.begin(), out.end()); // oldest first: the names hold the time
    return out;
}

// One group in the shape of the settings file: an object whose "hooks" list holds a single
// command. json::array is spelled out so the braces can't be taken for an object.
json hookGroup(const std::string& command) {
    return {{"hooks", json::array({{{"type", "command"}, {"command", command}}})}};
}

// A settings file as an older Zorvik left it: its own hook group next to
// the user's, beside other members that must survive.
json olderSettings() {
    // The old command appears in two spellings, one with ~ and one with a quoted $HOME, and both
    // must be recognised. "Stop" also has a group of the user's and so must survive, while
    // "PreToolUse" has nothing else and must vanish.
    return {{"model", "opus"},
            {"permissions", {{"allow", json::array({"Bash(ls:*)"})}}},
            {"hooks",
             {{"Stop", json::array({hookGroup("node ~/.claude/session-status/hook.js Stop"),
                                    hookGroup("say done")})},
              {"PreToolUse", json::array({hookGroup("node \"$HOME/.claude/session-status/hook.js\" PreToolUse")})}}}};
}

fs::path usedRoot(const fs::path& folder) {
    fs::create_directories(folder / "todos");
    return folder;
}

} // namespace

// The baseline: a root that exists but is empty counts as not installed rather than broken, and
// one install takes it all the way to healthy.
TEST(ClaudeInstall, FreshInstallCopiesEveryFileAndStampsTheVersion) {
    ClaudeHome h;
    fs::create_directories(h.claude);
    EXPECT_EQ(claudeIntegration().health(), IntegrationHealth::notInstalled());
    EXPECT_FALSE(claudeIntegration().isPluginInstalled());

    EXPECT_EQ(claudeIntegration().install(), kFreshMessage);

    const fs::path source = *ResourceBundle::find("ZorvikPlugin");
    const fs::path folder = h.claude / "skills/zorvik";
    // Each file is compared byte for byte with the bundled one, except the manifest, which
    // install() rewrites to carry the version. The ASSERT stops at the first missing file, before
    // its contents would be compared.
    for (auto rel : ClaudeIntegration::pluginFiles) {
        ASSERT_TRUE(fs::is_regular_file(folder / rel)) << rel;
        if (rel != ".claude-plugin/plugin.json")
            EXPECT_EQ(readAll(folder / rel), readAll(source / rel)) << rel;
    }
    // Only the version is stamped in: the name must still be the bundled one, so the rewrite can't
    // have replaced the manifest with a bare version.
    const json manifest = readJson(folder / ".claude-plugin/plugin.json");
    EXPECT_EQ(manifest["version"], appVersion());
    EXPECT_EQ(manifest["name"], readJson(source / ".claude-plugin/plugin.json")["name"]);

    // Nothing to back up, nothing switched off: absent means on.
    EXPECT_TRUE(backupsIn(h.claude).empty());
    // Installing must not create a settings file just to say the plugin is on, since
    // pluginEnabled() already answers true without one.
    EXPECT_FALSE(fs::exists(h.claude / "settings.json"));
    EXPECT_TRUE(ClaudeIntegration::pluginEnabled(h.claude));
    EXPECT_TRUE(claudeIntegration().isPluginInstalled());
    EXPECT_FALSE(claudeIntegration().isPluginDisabled());
    EXPECT_EQ(claudeIntegration().health(), IntegrationHealth::installed());
    EXPECT_EQ(claudeIntegration().health().buttonTitle(AgentKind::claude), "Re-run setup");
}

TEST(ClaudeInstall, OtherRootsAreInstalledAndNamed) {
    ClaudeHome h;
    const fs::path work = usedRoot(h.root / ".claude-work");
    const fs::path env = h.root / "env-claude";
    fs::create_directories(env);
    // Declared after `h`, so it is destroyed first and puts back the cleared variable before
    // ClaudeHome restores the value from before the test.
    ScopedEnv configDir("CLAUDE_CONFIG_DIR", env.string());
    // The main root is named first, and the others follow with the environment root ahead of the
    // sibling.
    EXPECT_EQ(claudeIntegration().install(), "Installed the zorvik plugin for Claude Code in ~/.claude and ~/env-claude, "
                                  "~/.claude-work. Run /reload-plugins in any session already open.");
    for (const auto& root : {h.claude, env, work})
        EXPECT_FALSE(ClaudeIntegration::pluginNeedsInstall(root)) << root;
}

// Follows an upgrade from the older hooks through to a healthy plugin: the settings are backed up,
// the old groups are taken out and the old scripts are deleted.
TEST(ClaudeInstall, OlderHookGroupsAreStrippedAfterABackup) {
    ClaudeHome h;
    // Written with an indent of 4 while the rewrite uses 2, so a backup made by parsing and
    // writing again would differ from `before`. The 0640 mode set next serves the same purpose for
    // permissions.
    writeFile(h.claude / "settings.json", olderSettings().dump(4));
    ::chmod((h.claude / "settings.json").c_str(), 0640);
    writeFile(h.claude / "session-status/hook.js", "// old");
    writeFile(h.claude / "session-status/lib.js", "// old");
    const std::string before = readAll(h.claude / "settings.json");

    // The problems are compared as an ordered list: the missing plugin comes first, then the
    // leftover hooks.
    EXPECT_EQ(claudeIntegration().health(), IntegrationHealth::broken({
        "The zorvik plugin isn't installed, so sessions can't report their status.",
        "~/.claude/settings.json still has Zorvik's old hooks in it, which double-fire alongside the plugin's."}));

    EXPECT_EQ(claudeIntegration().install(),
              "Installed the zorvik plugin for Claude Code in ~/.claude. Removed Zorvik's old hooks from ~/.claude "
              "(each backed up as .bak) — the plugin carries them now. Run /reload-plugins in any session already "
              "open.");

    // Exactly one backup, with the old bytes and the old mode. The rewritten file must keep that
    // mode too, or a rewrite could open the settings to more users or shut some out.
    const auto backups = backupsIn(h.claude);
    ASSERT_EQ(backups.size(), 1u);
    EXPECT_EQ(readAll(backups[0]), before);
    EXPECT_EQ(permissionsOf(backups[0]), 0640u);
    EXPECT_EQ(permissionsOf(h.claude / "settings.json"), 0640u);

    // Built from the same starting value, so "model" and "permissions" are checked for survival as
    // well as the hooks.
    json expected = olderSettings();
    expected["hooks"] = {{"Stop", json::array({hookGroup("say done")})}}; // PreToolUse had only ours
    EXPECT_EQ(readJson(h.claude / "settings.json"), expected);
    EXPECT_EQ(readAll(h.claude / "settings.json"), expected.dump(2) + "\n"); // sorted, pretty
    EXPECT_FALSE(fs::exists(h.claude / "session-status/hook.js"));
    EXPECT_FALSE(fs::exists(h.claude / "session-status/lib.js"));
    EXPECT_EQ(claudeIntegration().health(), IntegrationHealth::installed());
}

// Works on JSON values alone, without a home. Each case gives the settings before and after, and a
// case whose two values are equal says that nothing may be touched.
TEST(ClaudeInstall, StripHooksTable) {
    struct Case {
        const char* name;
        json before;
        json after;
    };
    // This command uses an iterm-status folder instead of session-status, so the stripping has to
    // know that path as well.
    const json ours = hookGroup("node /x/iterm-status/hook.js Stop");
    const json theirs = hookGroup("say hi");
    // An event is dropped when stripping empties its list, and "hooks" goes when its last event
    // does. So [ours] leaves only {"a": 1}, while a "Stop" list that was empty from the start
    // stays. A group that mixes ours with theirs is removed whole, but the separate group after it
    // stays. One non-object in an event's list, as in [ours, 1], leaves that list as it is, our
    // group included.
    const std::vector<Case> cases{
        {"only event goes, then hooks", {{"hooks", {{"Stop", {ours}}}}, {"a", 1}}, {{"a", 1}}},
        {"group with ours and theirs goes whole",
         {{"hooks", {{"Stop", {{{"hooks", {ours["hooks"][0], theirs["hooks"][0]}}}, theirs}}}}},
         {{"hooks", {{"Stop", {theirs}}}}}},
        {"empty lists and odd values stay", {{"hooks", {{"Stop", json::array()}, {"X", 3}}}},
         {{"hooks", {{"Stop", json::array()}, {"X", 3}}}}},
        {"array with a non-object stays", {{"hooks", {{"Stop", {ours, 1}}}}}, {{"hooks", {{"Stop", {ours, 1}}}}}},
        {"hooks not an object", {{"hooks", "x"}}, {{"hooks", "x"}}},
        {"command not text never matches", {{"hooks", {{"Stop", {{{"hooks", {{{"command", 5}}}}}}}}}},
         {{"hooks", {{"Stop", {{{"hooks", {{{"command", 5}}}}}}}}}}},
    };
    for (const auto& c : cases) {
        // Stripping edits in place, so it gets a copy and c.before stays intact for the
        // needsStrip() check below.
        json s = c.before;
        ClaudeIntegration::stripHooks(s);
        EXPECT_EQ(s, c.after) << c.name;
        // needsStrip() must say yes exactly when stripping would change something. That holds for
        // the first two cases and not for the other four. If the two functions drifted apart, a
        // file could be rewritten for nothing or old hooks could stay unnoticed.
        EXPECT_EQ(ClaudeIntegration::needsStrip(c.before), c.before != c.after) << c.name;
    }
}

// A comment and a missing closing brace make the text invalid. The install still succeeds with the
// ordinary message, the file keeps its bytes, and only health() mentions it.
TEST(ClaudeInstall, SettingsThatAreNotJsonAreLeftAloneAndReported) {
    ClaudeHome h;
    const std::string broken = "{ \"model\": \"opus\", // a comment\n";
    writeFile(h.claude / "settings.json", broken);
    EXPECT_EQ(claudeIntegration().install(), kFreshMessage);
    EXPECT_EQ(readAll(h.claude / "settings.json"), broken);
    EXPECT_TRUE(backupsIn(h.claude).empty());
    // A file that can't be parsed doesn't count as switching the plugin off. The call without
    // arguments therefore finds no root to change and returns an empty list instead of throwing.
    EXPECT_TRUE(ClaudeIntegration::pluginEnabled(h.claude));
    EXPECT_TRUE(claudeIntegration().enablePlugin().empty());
    EXPECT_EQ(claudeIntegration().health(),
              IntegrationHealth::broken({"~/.claude/settings.json isn't valid JSON, so Zorvik can't remove the old "
                                         "hooks it wrote there. They fire alongside the plugin's and the subagent "
                                         "count drifts. Fix the file and re-run setup."}));
    // The form that takes a root is told to change that very file, so it can't pass over the
    // problem and has to refuse with a sentence for the user.
    try {
        ClaudeIntegration::enablePlugin(h.claude);
        FAIL() << "enabled through an invalid file";
    } catch (const InstallError& e) {
        EXPECT_EQ(e.message(), "~/.claude/settings.json isn't valid JSON, so Zorvik won't touch it. Fix the file (or "
                               "move it aside) and run setup again.");
    }
    EXPECT_EQ(readAll(h.claude / "settings.json"), broken);
}

// Installing first leaves the switch as the only fault, so the health must list exactly one
// problem.
TEST(ClaudeInstall, DisabledPluginIsSwitchedOn) {
    ClaudeHome h;
    claudeIntegration().install();
    // The other plugin and the theme are there to show that enabling changes a single value and
    // keeps its neighbours.
    const json settings = {{"enabledPlugins", {{"zorvik@skills-dir", false}, {"other@market", true}}},
                           {"theme", "dark"}};
    writeFile(h.claude / "settings.json", settings.dump());
    ::chmod((h.claude / "settings.json").c_str(), 0600);

    EXPECT_TRUE(claudeIntegration().isPluginDisabled());
    const auto health = claudeIntegration().health();
    ASSERT_TRUE(health.isBroken());
    EXPECT_EQ(health.problems(), std::vector<std::string>{"The zorvik plugin is switched off in ~/.claude — sessions "
                                                          "there report nothing. Run /plugin and enable "
                                                          "zorvik@skills-dir."});
    EXPECT_EQ(health.buttonTitle(AgentKind::claude), "Repair Claude Code Integration");

    // Returns the roots it actually changed. The repeated call further down returns nothing,
    // because by then the plugin is on.
    EXPECT_EQ(claudeIntegration().enablePlugin(), std::vector<std::string>{h.claude.string()});
    json expected = settings;
    expected["enabledPlugins"]["zorvik@skills-dir"] = true;
    EXPECT_EQ(readJson(h.claude / "settings.json"), expected);
    // Both the rewritten file and its backup must stay at 0600. Settings can hold private values,
    // and a backup with wider permissions would expose them.
    EXPECT_EQ(permissionsOf(h.claude / "settings.json"), 0600u);
    ASSERT_EQ(backupsIn(h.claude).size(), 1u);
    EXPECT_EQ(permissionsOf(backupsIn(h.claude)[0]), 0600u);
    EXPECT_FALSE(claudeIntegration().isPluginDisabled());
    EXPECT_TRUE(claudeIntegration().enablePlugin().empty());
    EXPECT_EQ(claudeIntegration().health(), IntegrationHealth::installed());
}

// Runs the same steps over four kinds of unreadable settings, then one more for a file whose mode
// forbids reading.
TEST(ClaudeInstall, AnUnreadableSettingsFileIsNeverReplaced) {
    ClaudeHome h;
    claudeIntegration().install();
    // Nothing a reader could hang on or drown in is read: each is refused
    // at once with a sentence, by setup, by the quiet repair and by the
    // health, and stays as it was.
    struct Case {
        const char* what;
        void (*make)(const fs::path&);
        const char* reason;
    };
    // The lambdas capture nothing, so they convert to the plain function pointers in Case. The
    // last one writes 4,194,304 filler characters plus 11 around them, 4,194,315 bytes in all,
    // just over the limit while still being valid JSON.
    const Case cases[] = {
        {"a folder", [](const fs::path& p) { fs::create_directories(p); }, "it is not a regular file"},
        {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "it is not a regular file"},
        {"a link to an endless device", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
         "it is not a regular file"},
        {"a file over 4 MiB",
         [](const fs::path& p) { writeFile(p, "{\"env\": \"" + std::string(4 << 20, 'x') + "\"}"); },
         "it is larger than 4 MiB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path file = h.claude / "settings.json";
        c.make(file);
        const std::string sentence = std::string("Couldn't read ~/.claude/settings.json: ") + c.reason + ".";
        try {
            ClaudeIntegration::enablePlugin(h.claude);
            ADD_FAILURE() << "enabled through " << c.what;
        } catch (const InstallError& e) {
            EXPECT_EQ(e.message(), sentence);
        }
        // The plugin files don't depend on the settings, so setup must still report success. The
        // reconcile after it must return too, without hanging on the FIFO or the endless device.
        EXPECT_NE(claudeIntegration().install().find("Installed the zorvik plugin"), std::string::npos);
        claudeIntegration().reconcile();
        const IntegrationHealth health = claudeIntegration().health();
        EXPECT_EQ(health.problems(),
                  std::vector<std::string>{std::string("~/.claude/settings.json can't be read (") + c.reason +
                                           "), so Zorvik can't tell whether the zorvik plugin is switched on there "
                                           "or take its old hooks out. Replace it with a plain file and re-run "
                                           "setup."});
        // lstat looks at the link itself, where stat would follow it to the device. A small
        // regular file here would mean that something wrote fresh settings over the original. The
        // oversized file is regular too, but far above 1000 bytes.
        struct stat st {};
        EXPECT_EQ(::lstat(file.c_str(), &st), 0);
        EXPECT_FALSE(S_ISREG(st.st_mode) && st.st_size < 1000) << "replaced";
        EXPECT_TRUE(backupsIn(h.claude).empty());
        // Clears the path for the next case. For a link it removes only the link, never the
        // target.
        fs::remove_all(file);
    }
    if (::geteuid() == 0)
        return; // root reads everything
    // Mode 0200 allows writing but not reading, and the plugin is off, so there is a reason to
    // write. Code that took the failed read for an empty file would lose "env", which the last
    // check looks for.
    writeFile(h.claude / "settings.json", R"({"enabledPlugins": {"zorvik@skills-dir": false}, "env": {"KEY": "x"}})");
    ::chmod((h.claude / "settings.json").c_str(), 0200);
    EXPECT_THROW(ClaudeIntegration::enablePlugin(h.claude), InstallError);
    ::chmod((h.claude / "settings.json").c_str(), 0600);
    EXPECT_EQ(readJson(h.claude / "settings.json")["env"]["KEY"], "x");
}

// Backup names resolve to one second, so two quick copies can want the same name. The oldest
// backup holds the user's original, and it must contain 1 whether or not the clock ticked in
// between.
TEST(ClaudeInstall, TwoRewritesInOneSecondKeepTheFirstBackup) {
    ClaudeHome h;
    writeFile(h.claude / "settings.json", R"({"a": 1})");
    ClaudeIntegration::backupIfExists(h.claude);
    writeFile(h.claude / "settings.json", R"({"a": 2})");
    ClaudeIntegration::backupIfExists(h.claude);
    const auto backups = backupsIn(h.claude);
    // Both copies may straddle a second boundary; within one second the
    // second copy fails and the first stays as it was.
    ASSERT_GE(backups.size(), 1u);
    EXPECT_EQ(readJson(backups[0])["a"], 1);
}

// Covers links at three places: settings.json itself, the plugin's own folder, and the "skills"
// folder above it. The first two may not lead out of the root, the third may.
TEST(ClaudeInstall, ARewriteNeverFollowsALinkOutOfTheRoot) {
    ClaudeHome h;
    fs::create_directories(h.claude);
    const fs::path outside = h.root / "dotfiles" / "claude-settings.json";
    writeFile(outside, R"({"enabledPlugins": {"zorvik@skills-dir": false}})");
    fs::create_symlink(outside, h.claude / "settings.json");
    // These settings hold no old hooks, so install() has nothing to write to them. The link only
    // matters once enabling needs a rewrite.
    claudeIntegration().install();
    try {
        claudeIntegration().enablePlugin();
        FAIL() << "rewrote a file outside the root";
    } catch (const InstallError& e) {
        EXPECT_NE(e.message().find("is a link to a file outside ~/.claude"), std::string::npos) << e.message();
    }
    EXPECT_EQ(readJson(outside)["enabledPlugins"]["zorvik@skills-dir"], false);
    EXPECT_TRUE(fs::is_symlink(h.claude / "settings.json"));
    EXPECT_TRUE(backupsIn(h.claude).empty());

    // A link inside the root is written through, and stays a link.
    fs::remove(h.claude / "settings.json");
    writeFile(h.claude / "settings.real.json", R"({"enabledPlugins": {"zorvik@skills-dir": false}})");
    // The target is relative, so it resolves against the folder holding the link and stays within
    // the root.
    fs::create_symlink("settings.real.json", h.claude / "settings.json");
    EXPECT_EQ(claudeIntegration().enablePlugin().size(), 1u);
    EXPECT_TRUE(fs::is_symlink(h.claude / "settings.json"));
    EXPECT_EQ(readJson(h.claude / "settings.real.json")["enabledPlugins"]["zorvik@skills-dir"], true);

    // Nor is the plugin copied through a plugin folder that leads elsewhere.
    const fs::path checkout = h.root / "checkout";
    fs::create_directories(checkout);
    // The installed folder has to go first, because a link can't be created over an existing name.
    fs::remove_all(h.claude / "skills/zorvik");
    fs::create_directory_symlink(checkout, h.claude / "skills/zorvik");
    // Refusing isn't enough: the copy must be turned down before its first file, so the linked
    // checkout stays empty.
    EXPECT_THROW(ClaudeIntegration::installPlugin(h.claude), InstallError);
    EXPECT_TRUE(fs::is_empty(checkout));

    // A "skills" folder the user keeps elsewhere and links in is used.
    const fs::path sharedSkills = h.root / "dotfiles/skills";
    fs::create_directories(sharedSkills);
    fs::remove_all(h.claude / "skills");
    fs::create_directory_symlink(sharedSkills, h.claude / "skills");
    ClaudeIntegration::installPlugin(h.claude);
    EXPECT_TRUE(fs::exists(sharedSkills / "zorvik/hooks/hook.js"));
}

// Each failure must reach the user as a readable sentence: no bundle at all, a bundle with files
// missing, and a root that refuses writes.
TEST(ClaudeInstall, MissingResourcesAndUnwritableRootsGiveSentences) {
    ClaudeHome h;
    const fs::path fakeResources = h.root / "resources";
    fs::create_directories(fakeResources);
    // The override applies to the whole process, so it is lifted before the last part, which needs
    // the real bundle again.
    ResourceBundle::overrideRoot(fakeResources);
    try {
        claudeIntegration().install();
        FAIL();
    } catch (const InstallError& e) {
        EXPECT_EQ(e.message(), "Bundled ZorvikPlugin resources not found.");
    }
    // With the folder and its manifest present the search succeeds, and the message moves on to a
    // file the bundle lacks.
    writeFile(fakeResources / "ZorvikPlugin/.claude-plugin/plugin.json", "{}");
    try {
        claudeIntegration().install();
        FAIL();
    } catch (const InstallError& e) {
        EXPECT_EQ(e.message(), "This Zorvik installation is missing .mcp.json.");
    }
    ResourceBundle::overrideRoot(std::nullopt);

    // A second root that cannot be written is named; the main root still installs.
    if (::geteuid() != 0) {
        // Mode 0555 lets the folder be listed but nothing be created in it. Root ignores those
        // bits, hence the check around this part.
        const fs::path locked = usedRoot(h.root / ".claude-locked");
        ::chmod(locked.c_str(), 0555);
        EXPECT_EQ(claudeIntegration().install(), "Installed the zorvik plugin for Claude Code in ~/.claude. Couldn't write "
                                      "~/.claude-locked. Run /reload-plugins in any session already open.");
        ::chmod(locked.c_str(), 0755);
    }
}

// Damages two roots in different ways, a lost file in one and an old stamp in the other, and
// expects a single reconcile to mend both.
TEST(ClaudeInstall, QuietReconcileRepairsEveryRoot) {
    ClaudeHome h;
    const fs::path second = usedRoot(h.root / ".claude-second");
    claudeIntegration().install();
    fs::remove(second / "skills/zorvik/hooks/lib.js");
    EXPECT_EQ(claudeIntegration().health(), IntegrationHealth::broken({"The zorvik plugin isn't current in ~/.claude-second, so "
                                                            "sessions using CLAUDE_CONFIG_DIR there report no "
                                                            "status."}));
    // An old stamp in the main root is reported and repaired too.
    json manifest = readJson(h.claude / "skills/zorvik/.claude-plugin/plugin.json");
    manifest["version"] = "0.0.1";
    writeFile(h.claude / "skills/zorvik/.claude-plugin/plugin.json", manifest.dump());
    // front() is the main root's problem, which is listed ahead of the one still open in the
    // second root.
    EXPECT_EQ(claudeIntegration().health().problems().front(),
              "The zorvik plugin in ~/.claude is from Zorvik 0.0.1, not " + appVersion() + ".");

    claudeIntegration().reconcile();
    EXPECT_TRUE(fs::exists(second / "skills/zorvik/hooks/lib.js"));
    EXPECT_EQ(claudeIntegration().health(), IntegrationHealth::installed());
}

// The old script lives in the main root, but settings in another root may still call it. While the
// second root's file can't be parsed, nobody can tell, so the script stays. Once that file reads
// as {}, no reference is left and the script goes.
TEST(ClaudeInstall, ReconcileKeepsLegacyScriptsWhileARootCannotBeCleaned) {
    ClaudeHome h;
    const fs::path second = usedRoot(h.root / ".claude-second");
    writeFile(h.claude / "session-status/hook.js", "// old");
    writeFile(second / "settings.json", "not json");
    claudeIntegration().reconcile(); // legacy scripts alone count as installed
    EXPECT_TRUE(fs::exists(h.claude / "skills/zorvik/hooks/hook.js"));
    EXPECT_TRUE(fs::exists(h.claude / "session-status/hook.js"));
    writeFile(second / "settings.json", "{}");
    claudeIntegration().reconcile();
    EXPECT_FALSE(fs::exists(h.claude / "session-status/hook.js"));
}

// Background upkeep must not install anything by itself: both calls leave the root without a
// "skills" folder.
TEST(ClaudeInstall, NothingHappensForAUserWhoNeverInstalled) {
    ClaudeHome h;
    fs::create_directories(h.claude);
    claudeIntegration().refreshIfInstalled();
    claudeIntegration().reconcile();
    EXPECT_FALSE(fs::exists(h.claude / "skills"));
    // A plugin only in another root is not "installed".
    ClaudeIntegration::installPlugin(usedRoot(h.root / ".claude-other"));
    EXPECT_FALSE(claudeIntegration().isPluginInstalled());
    EXPECT_EQ(claudeIntegration().health(), IntegrationHealth::notInstalled());
}

// Refreshing overwrites the files the plugin ships, whatever their contents, but doesn't clear the
// folder, so a file it doesn't know stays.
TEST(ClaudeInstall, RefreshRecopiesTheMainRootAndKeepsForeignFiles) {
    ClaudeHome h;
    claudeIntegration().install();
    writeFile(h.claude / "skills/zorvik/hooks/hook.js", "// tampered");
    writeFile(h.claude / "skills/zorvik/hooks/old-extra.js", "// from an older plugin");
    claudeIntegration().refreshIfInstalled();
    EXPECT_EQ(readAll(h.claude / "skills/zorvik/hooks/hook.js"),
              readAll(*ResourceBundle::find("ZorvikPlugin/hooks/hook.js")));
    EXPECT_TRUE(fs::exists(h.claude / "skills/zorvik/hooks/old-extra.js"));
}
