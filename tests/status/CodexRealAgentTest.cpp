// Our Codex install checked by the real `codex` from npm (pinned in
// scripts/npm-test-packages, installed into build/npm). Offline: only
// `plugin marketplace add`, `plugin add` and the app server's hook listing
// run, in a temporary home with CODEX_HOME inside it.

#include "AgentToolHome.h"
#include "platform/AppVersion.h"
#include "status/integrations/CodexConfigToml.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace zorvik;
using namespace zorvik::test;
namespace fs = std::filesystem;

namespace {

// Runs the Codex integration against a real `codex` in a temporary home and checks what ends up in
// `config.toml` and the plugin cache, and what Codex itself then reports. `RealCodex` links the
// `codex` and `node` found on this machine into the home, and a test skips unless both were there.
// After that each test installs, disturbs the config or the cached copy, and asks
// `CodexIntegration` to repair it. The hook listing is the judge of trust, while the config text
// is read to see that entries aren't repeated.
std::optional<fs::path> codexBinary() {
    std::vector<fs::path> dirs;
    if (const char* bin = std::getenv("ZORVIK_NPM_BIN"); bin && *bin)
        dirs.emplace_back(bin);
    dirs.push_back(fs::path(ZORVIK_SOURCE_DIR) / "build/npm/node_modules/.bin");
    for (const auto& d : dirs)
        if (::access((d / "codex").c_str(), X_OK) == 0)
            return fs::absolute(d / "codex");
    return std::nullopt;
}

std::optional<fs::path> nodeBinary() {
    for (const char* dir : {"/usr/bin", "/usr/local/bin"})
        if (::access((fs::path(dir) / "node").c_str(), X_OK) == 0)
            return fs::path(dir) / "node";
    return std::nullopt;
}

// The real codex, found by the login shell in the temporary home.
struct RealCodex : AgentToolHome {
    // Stays empty unless both programs are found, so `CODEX_HOME` is overridden only for a home
    // that is ready.
    std::optional<ScopedEnv> codexHome;
    // Built from the base's `root`, which exists by now because a base is initialised before the
    // members of the derived struct.
    fs::path codexDir = root / "codex-home";
    bool ready = false;

    // Returns early when either program is absent, leaving `ready` false and the home without
    // links. Tests must check `ready` before they use the integration.
    RealCodex() {
        const auto codex = codexBinary();
        const auto node = nodeBinary();
        if (!codex || !node)
            return;
        fs::create_symlink(*codex, bin / "codex");
        fs::create_symlink(*node, bin / "node");
        codexHome.emplace("CODEX_HOME", codexDir.string());
        // Has to follow the links and `CODEX_HOME`: an executable remembered from an earlier test
        // in this process would belong to another home.
        CodexIntegration::forgetExecutable();
        ready = true;
    }
};

// Asks Codex for its hook list anew on each call and keeps the entries carrying our plugin's ID,
// so callers see the state after their last change.
std::vector<CodexIntegration::HookEntry> ourHooks() {
    std::vector<CodexIntegration::HookEntry> out;
    for (auto& h : offMain([] { return CodexIntegration::listHooks(); }))
        if (h.pluginID == CodexIntegration::pluginID)
            out.push_back(std::move(h));
    return out;
}

// Steps on by one character, so overlapping matches count too. The needle must not be empty; the
// one caller passes a quoted key.
int occurrences(const std::string& text, const std::string& needle) {
    int n = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++n;
    return n;
}

// Every hook of ours is listed once in config.toml's trust, and Codex
// reports it trusted.
void expectTrustedOnce(const std::vector<CodexIntegration::HookEntry>& hooks, const fs::path& config) {
    // The key is searched with double quotes around it, so this suits the form `install` writes.
    // An entry in single quotes would count 0.
    const std::string text = readAll(config);
    // Without this an empty hook list would pass, as the loop below would have nothing to check.
    ASSERT_FALSE(hooks.empty());
    for (const auto& h : hooks) {
        EXPECT_TRUE(h.trusted) << h.key;
        EXPECT_EQ(occurrences(text, "\"" + h.key + "\""), 1) << h.key << "\n" << text;
    }
}

// A macro because `GTEST_SKIP` returns from the function it is written in; inside a helper it
// would leave only the helper and the test would go on.
#define SKIP_WITHOUT_CODEX(r)                                                                                        \
    if (!(r).ready)                                                                                                  \
    GTEST_SKIP() << "Codex is not installed under build/npm (run scripts/install-npm-test-packages); "              \
                    "the checks against the real agent are skipped."

} // namespace

TEST(CodexRealAgent, InstallTrustsEveryHookAndStaysCleanWhenRunAgainOrReformatted) {
    RealCodex r;
    SKIP_WITHOUT_CODEX(r);
    const CodexIntegration codex{};

    const std::string message = offMain([&] { return codex.install(); });
    EXPECT_TRUE(fs::exists(CodexIntegration::marketplace() / ".agents/plugins/marketplace.json"));
    EXPECT_TRUE(fs::is_directory(r.codexDir / "plugins/cache/zorvik/zorvik" / appVersion()));
    const fs::path config = r.codexDir / "config.toml";
    EXPECT_NE(readAll(config).find("[marketplaces.zorvik]"), std::string::npos);
    auto hooks = ourHooks();
    expectTrustedOnce(hooks, config);
    // The message must name as many hooks as Codex lists for us, which ties the install's own
    // count to Codex's view.
    EXPECT_EQ(message, CodexIntegration::installMessage(appVersion(), static_cast<int>(hooks.size())));
    EXPECT_EQ(offMain([&] { return codex.health(); }), IntegrationHealth::installed());
    EXPECT_FALSE(offMain([] { return CodexIntegration::needsInstall(); }));

    // Again: the old entries are replaced, not repeated.
    offMain([&] { return codex.install(); });
    expectTrustedOnce(ourHooks(), config);

    // The user (or another tool) rewrote the trust in other shapes, the file
    // without its final line feed; Codex still reads it as trusted.
    std::string text = readAll(config);
    // Our entries have to be out of the text before the same keys are written again, since TOML
    // forbids defining a key twice.
    text = CodexConfigToml::withTrust(text, "zorvik@", {});
    text += "\n[hooks]\n";
    // Collected apart and added last: a table header ends `[hooks]`, so any dotted `state.` line
    // after it would land in the wrong table.
    std::string tables;
    for (std::size_t i = 0; i < hooks.size(); ++i) {
        const auto& h = hooks[i];
        // The listed hash holds two values around its first slash: "abc/def" gives "abc" for
        // `trusted_hash` and "def" for `trusted_content_hash`.
        const auto slash = h.hash.find('/');
        const std::string hash = h.hash.substr(0, slash), content = h.hash.substr(slash + 1);
        if (i % 2 == 0)
            text += "state.\"" + h.key + "\".trusted_hash = \"" + hash + "\"\nstate.\"" + h.key +
                    "\" . trusted_content_hash = \"" + content + "\"\n";
        else
            tables += "\n[ hooks . state . '" + h.key + "' ]  # by hand\ntrusted_content_hash=\"" + content +
                      "\"\n  trusted_hash   =   \"" + hash + "\"\n";
    }
    text += tables;
    // Can't run on an empty string, because `[hooks]` was added above.
    while (text.back() == '\n')
        text.pop_back();
    writeFile(config, text);
    // `expectTrustedOnce` wouldn't fit here: the dotted form names a key twice in double quotes,
    // the table form only in single quotes.
    for (const auto& h : ourHooks())
        EXPECT_TRUE(h.trusted) << h.key;

    offMain([&] { return codex.install(); });
    expectTrustedOnce(ourHooks(), config);
    EXPECT_EQ(readAll(config).find("# by hand"), std::string::npos);
}

TEST(CodexRealAgent, SwitchedOffStaysOffThroughRepairAndEnablingTurnsItOn) {
    RealCodex r;
    SKIP_WITHOUT_CODEX(r);
    const CodexIntegration codex{};
    offMain([&] { return codex.install(); });
    const fs::path config = r.codexDir / "config.toml";

    std::string text = readAll(config);
    const auto off = CodexConfigToml::switched(text, {"plugins", "zorvik@zorvik", "enabled"}, false);
    ASSERT_TRUE(off) << text;
    writeFile(config, *off);
    EXPECT_TRUE(codex.isPluginDisabled());
    const auto health = offMain([&] { return codex.health(); });
    ASSERT_TRUE(health.isBroken());
    EXPECT_NE(health.problems().front().find("switched off in Codex"), std::string::npos);

    // A re-install trusts the hooks but leaves the user's switch alone.
    fs::remove_all(r.codexDir / "plugins/cache/zorvik/zorvik" / appVersion() / "hooks");
    offMain([&] { return codex.install(); });
    EXPECT_TRUE(codex.isPluginDisabled());

    // The result lists the files that were changed. The second call further down gets an empty
    // list, as the switch is already on.
    EXPECT_EQ(offMain([&] { return codex.enablePlugin(); }), std::vector<std::string>{config.string()});
    EXPECT_FALSE(codex.isPluginDisabled());
    expectTrustedOnce(ourHooks(), config);
    EXPECT_EQ(offMain([&] { return codex.health(); }), IntegrationHealth::installed());
    EXPECT_TRUE(offMain([&] { return codex.enablePlugin(); }).empty());
}

TEST(CodexRealAgent, TrustsNothingWhenCodexsCopyIsNotOurs) {
    RealCodex r;
    SKIP_WITHOUT_CODEX(r);
    offMain([] { return CodexIntegration().install(); });
    // Someone changed Codex's cached hook script after the install.
    appendFile(r.codexDir / "plugins/cache/zorvik/zorvik" / appVersion() / "hooks/hook.js", "\n// changed\n");
    // The refusal comes as a failure whose exact text is compared, so rewording the message means
    // changing it here too.
    EXPECT_EQ(failureOf([] { return CodexIntegration::trustHooks(); }),
              "Codex's copy of the zorvik plugin isn't the one Zorvik installed, so its hooks were not trusted.");
    // The install above had trusted these hooks. With the script changed, that earlier trust must
    // no longer count either.
    for (const auto& h : ourHooks())
        EXPECT_FALSE(h.trusted) << h.key;
    EXPECT_TRUE(offMain([] { return CodexIntegration::needsInstall(); }));
    // The quiet repair puts our copy back and trusts it.
    offMain([] { CodexIntegration().reconcile(); });
    for (const auto& h : ourHooks())
        EXPECT_TRUE(h.trusted) << h.key;
}
