// Installing the Codex plugin: the marketplace Zorvik writes, the `codex`
// commands that install from it, and the quiet repair.

#include "status/integrations/CodexIntegration.h"

#include "text/Text.h"
#include "platform/AppVersion.h"
#include "platform/MainQueue.h"
#include "platform/ResourceBundle.h"
#include "platform/SerialQueue.h"
#include "status/integrations/AgentTool.h"
#include "status/integrations/CodexConfigToml.h"
#include "status/integrations/IntegrationFiles.h"

#include <nlohmann/json.hpp>

#include <cstring>
#include <mutex>

namespace zorvik {

namespace fs = std::filesystem;

namespace {

// One file to install: the folder of bundled resources it comes from and the place it gets in the
// marketplace. The two paths are kept apart because files from two resource folders are merged
// into one plugin tree.
struct PayloadFile {
    const char* folder; // resource folder
    const char* source; // relative to it
    const char* dest;   // relative to the marketplace
};

// needsInstall picks rows by position: it compares 0, 3 and 4 with the bundle by one path for both
// sides, and takes 5 and up as the rows from ZorvikPlugin. Rows 1 and 2 are changed while being
// copied, so they never equal their source and are left out there. Adding or moving a row means
// adjusting those indexes.
constexpr PayloadFile payload[] = {
    {"CodexPlugin", ".agents/plugins/marketplace.json", ".agents/plugins/marketplace.json"},
    {"CodexPlugin", "plugins/zorvik/.codex-plugin/plugin.json", "plugins/zorvik/.codex-plugin/plugin.json"},
    {"CodexPlugin", "plugins/zorvik/.mcp.json", "plugins/zorvik/.mcp.json"},
    {"CodexPlugin", "plugins/zorvik/hooks/hooks.json", "plugins/zorvik/hooks/hooks.json"},
    {"CodexPlugin", "plugins/zorvik/hooks/hook.js", "plugins/zorvik/hooks/hook.js"},
    {"ZorvikPlugin", "hooks/lib.js", "plugins/zorvik/hooks/lib.js"},
    {"ZorvikPlugin", "hooks/labels.json", "plugins/zorvik/hooks/labels.json"},
    {"ZorvikPlugin", "mcp/server.js", "plugins/zorvik/mcp/server.js"},
    {"ZorvikPlugin", "skills/zorvik-control/SKILL.md", "plugins/zorvik/skills/zorvik-control/SKILL.md"},
};

// Compared between the marketplace's plugin folder and Codex's cached copy.
const std::vector<std::string> cacheCompared{"hooks/hook.js",    "hooks/hooks.json", "hooks/lib.js",
                                             "hooks/labels.json", ".mcp.json",        "mcp/server.js"};

// One shared object, so that forgetExecutable clears the same lookup executable reads. It is never
// deleted, which lets a worker still running at exit go on using it.
AgentTool::Command& codexCommand() {
    static auto* command = new AgentTool::Command("codex");
    return *command;
}

// One install or repair at a time: two at once would interleave their
// marketplace copies and config.toml rewrites.
std::mutex& codexInstallLock() {
    // Kept on the heap for good: a repair still running while the program exits must not find its
    // mutex destroyed.
    static auto* lock = new std::mutex;
    return *lock;
}

void copyPayloadFile(const fs::path& from, const fs::path& to, std::string_view name,
                     const IntegrationFiles::Transform& transform) {
    std::error_code ec;
    // An error while looking at the file also gives false here, so it ends in the same message,
    // which names the file.
    if (!fs::is_regular_file(from, ec))
        throw InstallError("This Zorvik installation is missing " + std::string(name) + ".");
    IntegrationFiles::replaceWithCopy(from, to, transform);
}

// The plugin's .mcp.json with the server's path in this marketplace.
std::string withMCPServerPath(std::string bundled) {
    // With exceptions off, broken JSON becomes a discarded value, which is no object and so fails
    // the test below. Each level is tested before it is indexed, because operator[] on a mutable
    // value would add a missing key instead of reporting it.
    auto json = nlohmann::json::parse(bundled, nullptr, false);
    if (!json.is_object() || !json.contains("mcpServers") || !json["mcpServers"].is_object() ||
        !json["mcpServers"].contains("zorvik") || !json["mcpServers"]["zorvik"].is_object())
        throw InstallError("The Codex plugin's .mcp.json could not be read back.");
    // Replaces the whole array with a single element, the absolute path under the user's home, so
    // any argument the bundled file had there is dropped.
    json["mcpServers"]["zorvik"]["args"] =
        nlohmann::json::array({(CodexIntegration::marketplacePlugin() / "mcp" / "server.js").string()});
    return IntegrationFiles::jsonText(json);
}

// Both files equal, or both missing.
bool sameOrBothMissing(const fs::path& a, const fs::path& b) {
    // Two empty optionals compare equal, which is what makes "both missing" count as the same.
    const auto x = IntegrationFiles::readFile(a);
    const auto y = IntegrationFiles::readFile(b);
    return x == y;
}

SerialQueue& refreshQueue() {
    // Never destroyed: quitting must not wait for a slow codex.
    static auto* queue = new SerialQueue("com.zorvik.agentintegrations.codex");
    return *queue;
}

} // namespace

// The queue runs its jobs in order, so this empty one gets its turn only after the repairs queued
// before it have ended.
void CodexIntegration::waitForBackgroundRefresh() {
    refreshQueue().sync([] {});
}

std::optional<std::string> CodexIntegration::executable() { return codexCommand().path(); }

void CodexIntegration::forgetExecutable() { codexCommand().forget(); }

// Failures are thrown with the command in the text. An empty result means something else: codex
// ended well, but its output isn't UTF-8. listHooks turns that into an empty list, and
// installLocked doesn't look at the output at all.
std::optional<std::string> CodexIntegration::run(const std::vector<std::string>& args, std::optional<std::string> input,
                                                 std::function<bool(std::string_view)> doneWhen) {
    if (MainQueue::isMainThread())
        throw InstallError("Zorvik runs codex only in the background, never while the window waits.");
    const auto exe = executable();
    if (!exe)
        throw InstallError("Codex isn't on the PATH a login shell sees.");
    // Serves the error messages only. The process gets its arguments as a list, so a space in the
    // marketplace path splits nothing.
    std::string command = "codex";
    for (const auto& a : args)
        command += " " + a;
    AgentTool::Options options;
    options.input = std::move(input);
    options.doneWhen = std::move(doneWhen);
    options.workingDirectory = home();
    options.pathFirst = fs::path(*exe).parent_path();
    // Codex refuses to start when CODEX_HOME names a folder that is missing.
    std::error_code ec;
    fs::create_directories(home(), ec);
    // If the folder can't be made, codex is still run, without this working directory, and its own
    // error reaches the user.
    if (ec)
        options.workingDirectory.reset();
    const auto result = AgentTool::run(*exe, args, options);
    // The order matters: a time-out or an exit status means something only for a process that
    // started, and the status only for one that ended by itself.
    if (!result.started)
        throw InstallError("Couldn't run codex: " + std::string(std::strerror(result.startError)) + ".");
    if (result.timedOut)
        throw InstallError("`" + command + "` failed: it didn't finish within " +
                           AgentTool::runLimitText() + ".");
    if (result.exitStatus != 0) {
        std::string err(text::trimWhitespace(text::sanitizeUtf8(result.err)));
        // Keeps the end of a long error text: of 2500 bytes the first 500 are dropped and "…"
        // takes their place.
        if (err.size() > 2000)
            err = "…" + err.substr(err.size() - 2000);
        throw InstallError("`" + command + "` failed" + (err.empty() ? "." : ": " + err));
    }
    if (!text::isValidUtf8(result.out))
        return std::nullopt;
    return result.out;
}

// Both resource folders must be found before the first file is written. After that the files are
// replaced one at a time, so an exception midway leaves the earlier ones already new.
void CodexIntegration::writeMarketplace() {
    const auto codexSource = ResourceBundle::find("CodexPlugin");
    const auto sharedSource = ResourceBundle::find("ZorvikPlugin");
    if (!codexSource || !sharedSource)
        throw InstallError("Bundled CodexPlugin resources not found.");
    const fs::path root = marketplace();
    for (const auto& f : payload) {
        // The folder is a C string, where == would compare addresses, hence strcmp.
        const fs::path& source = std::strcmp(f.folder, "CodexPlugin") == 0 ? *codexSource : *sharedSource;
        const fs::path to = root / f.dest;
        // Stays empty for files copied as they are. Only two depend on the running version or the
        // user's home: the manifest gets the version, .mcp.json the path of the server.
        IntegrationFiles::Transform transform;
        if (to == marketplacePlugin() / ".codex-plugin" / "plugin.json")
            transform = IntegrationFiles::versionStamp("The Codex plugin manifest could not be read back after copying.");
        else if (to == marketplacePlugin() / ".mcp.json")
            transform = withMCPServerPath;
        copyPayloadFile(source / f.source, to, f.source, transform);
    }
}

// With version 1.2.0 and 3 trusted hooks the text begins "Installed the zorvik plugin for Codex
// (1.2.0). Trusted its 3 hooks in config.toml". verifiedInstallMessage calls it only after ruling
// out a count of zero.
std::string CodexIntegration::installMessage(const std::optional<std::string>& version, int trusted) {
    std::string message = "Installed the zorvik plugin for Codex";
    if (version)
        message += " (" + *version + ")";
    message += ".";
    const std::string n = std::to_string(trusted);
    if (trusted >= 1)
        message += " Trusted its " + n + " hook" + (trusted == 1 ? "" : "s") +
                   " in config.toml — Codex runs no hook it has not been told to trust.";
    message += " Start a new Codex session to pick it up: one already open will ask you to review " + n +
               " hooks, and those are these.";
    return message;
}

// The mutex isn't recursive: code that already holds it, such as refreshIfInstalled, must call
// installLocked instead.
std::string CodexIntegration::install() const {
    std::lock_guard guard(codexInstallLock());
    return installLocked();
}

// The caller must hold codexInstallLock. The main thread is turned away before executable(), since
// the first lookup may block on the login shell.
std::string CodexIntegration::installLocked() {
    if (MainQueue::isMainThread())
        throw InstallError("Zorvik runs codex only in the background, never while the window waits.");
    if (!executable())
        throw InstallError("Codex isn't installed, or isn't on the PATH a login shell sees.");
    // `codex plugin add` switches the plugin on; a user who switched it off
    // gets it back off once the hooks are trusted.
    const bool wasOff = installedVersion() && !pluginEnabled();
    writeMarketplace();
    // Codex's copy of this version is deleted first, so that finding the folder again after the
    // commands shows that codex made it. The link test comes before is_directory, which follows
    // links.
    if (const auto cache = cacheDir(appVersion())) {
        // A link is removed itself, never what it leads to.
        std::error_code ec;
        if (fs::is_symlink(*cache, ec))
            fs::remove(*cache, ec);
        else if (fs::is_directory(*cache, ec))
            fs::remove_all(*cache, ec);
    }
    // The marketplace has to be registered before a plugin can be added from it. run throws when a
    // command fails, so the second never follows a failed first.
    run({"plugin", "marketplace", "add", marketplace().string()});
    run({"plugin", "add", std::string(pluginID)});
    // A `codex` that ends without error may still have done nothing: only
    // its copy of this version in the cache is an installed plugin.
    const std::optional<std::string> installed = installedVersion();
    // Without a copy of this version the counts stay 0 and 0, and verifiedInstallMessage reports
    // the version before it looks at them.
    const Trust trust = installed == appVersion() ? trustHooks() : Trust{};
    // Done before the verification below, which may throw, so the user's choice is restored even
    // when no hook ended up trusted.
    if (wasOff) {
        const fs::path config = configFile();
        if (const auto text = IntegrationFiles::readFile(config))
            if (const auto off = CodexConfigToml::switched(*text, {"plugins", std::string(pluginID), "enabled"}, false))
                IntegrationFiles::replaceFile(config, *off, 0600);
    }
    return verifiedInstallMessage(installed, trust);
}

// The checks follow the order of the steps, because each message takes the earlier steps as done:
// a copy in the cache, then hooks listed, then hooks trusted.
std::string CodexIntegration::verifiedInstallMessage(const std::optional<std::string>& installed, const Trust& trust) {
    const std::string& app = appVersion();
    // An empty optional differs from every string, so "no copy at all" lands here too; only an
    // older or newer copy adds the "(only …)" part.
    if (installed != app) {
        const std::string cache = IntegrationFiles::tildePath(home() / "plugins" / "cache" / "zorvik" / "zorvik");
        throw InstallError("Codex didn't install the zorvik plugin: `codex plugin add " + std::string(pluginID) +
                           "` reported no error, but " + cache + " holds no copy of " + app +
                           (installed ? " (only " + *installed + ")" : "") +
                           ". Run `codex plugin add " + std::string(pluginID) +
                           "` in a terminal to see what it says, then run setup again.");
    }
    if (trust.listed == 0)
        throw InstallError("Codex installed the zorvik plugin (" + app +
                           "), but `codex app-server` listed none of its hooks, so none were trusted and Codex "
                           "won't run them: sessions can't report their status. Run setup again once Codex lists "
                           "them.");
    if (trust.trusted == 0)
        throw InstallError("Codex installed the zorvik plugin (" + app + "), but reports none of its " +
                           std::to_string(trust.listed) +
                           " hooks trusted, so it won't run them: sessions can't report their status. Run setup "
                           "again.");
    std::string message = installMessage(installed, trust.trusted);
    // With 5 listed and 4 trusted this adds "1 of its 5 hooks is still not trusted"; with 3
    // trusted, "2 of its 5 hooks are".
    if (const int untrusted = trust.listed - trust.trusted; untrusted > 0)
        message += " " + std::to_string(untrusted) + " of its " + std::to_string(trust.listed) +
                   (untrusted == 1 ? " hooks is" : " hooks are") + " still not trusted, so Codex won't run them.";
    return message;
}

// Goes from cheap to costly: versions and files first, and codex is started only when all of those
// match.
bool CodexIntegration::needsInstall() {
    const auto codexSource = ResourceBundle::find("CodexPlugin");
    const auto sharedSource = ResourceBundle::find("ZorvikPlugin");
    // Without the bundled files an install could only fail, so none is asked for.
    if (!codexSource || !sharedSource)
        return false;
    const auto version = installedVersion();
    if (!version || *version != appVersion())
        return true;
    const fs::path root = marketplace();
    if (IntegrationFiles::filesDiffer(*codexSource, root,
                           {payload[0].source, payload[3].source, payload[4].source}))
        return true;
    // A file absent from both the bundle and the marketplace doesn't count, as copying couldn't
    // bring it back.
    for (std::size_t i = 5; i < std::size(payload); ++i)
        if (!sameOrBothMissing(*sharedSource / payload[i].source, root / payload[i].dest))
            return true;
    if (const auto cache = cacheDir(appVersion())) {
        std::error_code ec;
        if (fs::is_directory(*cache, ec) && IntegrationFiles::filesDiffer(marketplacePlugin(), *cache, cacheCompared))
            return true;
    }
    // On the main thread run throws InstallError, so there trust is left unchecked and only the
    // files decide.
    try {
        for (const auto& hook : listHooks())
            if (hook.pluginID == pluginID && !hook.trusted)
                return true;
    } catch (const InstallError&) {
        // Codex missing or failing: nothing to learn about trust.
    }
    return false;
}

void CodexIntegration::refreshIfInstalled() const {
    // The job creates its own object, so it doesn't need this one to live until the worker gets to
    // it.
    if (MainQueue::isMainThread()) {
        // It runs `codex`: hand it to a worker and return at once.
        refreshQueue().async([] { CodexIntegration().refreshIfInstalled(); });
        return;
    }
    try {
        // Taken before the check, so that checking and installing are one step: after waiting for
        // another install, needsInstall sees its result and may find nothing left to do.
        std::lock_guard guard(codexInstallLock());
        if (isPluginInstalled() && needsInstall())
            installLocked();
    } catch (...) {
        // The quiet repair reports nothing; the verdict shows what is wrong.
    }
}

} // namespace zorvik
