/*
 * Works out the state of Codex and of the plugin from the environment, the plugin cache and
 * config.toml, and maps transcript files to conversations. Codex's own paths start at home(),
 * which reads CODEX_HOME on each call, while the marketplace stays under the user's home. The
 * installed version is read from folder names and the switch from config.toml; health() joins both
 * with the hooks codex lists into one verdict. enablePlugin is the method here that rewrites
 * config.toml.
 */
#include "status/integrations/CodexIntegration.h"

// Codex's locations, versions, switch, verdict and transcripts.

#include "catalog/AppVariant.h"
#include "platform/AppVersion.h"
#include "status/integrations/AgentIntegrations.h"
#include "status/integrations/CodexConfigToml.h"
#include "status/integrations/IntegrationFiles.h"
#include "status/transcripts/AgentPaths.h"
#include "status/transcripts/CodexTranscriptReader.h"

#include <algorithm>
#include <cstdlib>

namespace zorvik {

namespace fs = std::filesystem;

fs::path CodexIntegration::home() {
    if (const char* dir = std::getenv("CODEX_HOME"); dir && *dir) {
        std::string p(dir);
        // Only a lone "~" or a leading "~/" is expanded: with the home /home/u, "~/codex" becomes
        // /home/u/codex, while "~other/codex" stays as it is.
        if (p[0] == '~' && (p.size() == 1 || p[1] == '/'))
            p = AppVariants::homeDirectory().string() + p.substr(1);
        return p;
    }
    return AppVariants::homeDirectory() / ".codex";
}

fs::path CodexIntegration::marketplace() { return AppVariants::homeDirectory() / ".zorvik" / "codex-marketplace"; }

// A "/" would lead to some other folder than a version's own, and a NUL would end the path early
// in system calls. Callers must handle the empty result before touching the disk.
std::optional<fs::path> CodexIntegration::cacheDir(std::string_view version) {
    // Never "." or "..": the folder may be deleted recursively.
    if (version.empty() || version == "." || version == ".." || version.find('/') != std::string_view::npos ||
        version.find('\0') != std::string_view::npos)
        return std::nullopt;
    return home() / "plugins" / "cache" / "zorvik" / "zorvik" / std::string(version);
}

// A strict "comes before": equal versions give false both ways, and so do "1.01" and "1.1".
bool CodexIntegration::versionBefore(std::string_view a, std::string_view b) {
    auto part = [](std::string_view& s) {
        // Cuts the first part off the view it is given, together with its dot; after the last part
        // the view is empty, which ends the loop below.
        const auto dot = s.find('.');
        const auto p = s.substr(0, dot);
        s = dot == std::string_view::npos ? std::string_view() : s.substr(dot + 1);
        return p;
    };
    auto numeric = [](std::string_view p) {
        return !p.empty() && std::all_of(p.begin(), p.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    while (!a.empty() || !b.empty()) {
        // When all shared parts are equal, the version with fewer parts comes first: "1.2" before
        // "1.2.0".
        if (a.empty() || b.empty())
            return a.empty();
        std::string_view x = part(a), y = part(b);
        if (numeric(x) && numeric(y)) {
            // Without leading zeros, the number with more digits is the greater, so "9" comes
            // before "10". Nothing is converted to an integer, so a very long part can't overflow.
            while (x.size() > 1 && x.front() == '0')
                x.remove_prefix(1);
            while (y.size() > 1 && y.front() == '0')
                y.remove_prefix(1);
            if (x.size() != y.size())
                return x.size() < y.size();
        } else if (numeric(x) != numeric(y)) {
            // A release part sorts after a text one ("1.0.beta" < "1.0.0").
            return !numeric(x);
        }
        // Digits of equal length sort as text just as they do as numbers; two text parts are
        // compared the same way.
        if (x != y)
            return x < y;
    }
    return false;
}

std::optional<std::string> CodexIntegration::installedVersion() {
    // The application's own version wins even over a greater one: with 1.2.0 running and 1.3.0
    // cached beside it, the answer is 1.2.0.
    if (const auto own = cacheDir(appVersion())) {
        std::error_code ec;
        if (fs::is_directory(*own, ec))
            return appVersion();
    }
    std::error_code ec;
    fs::directory_iterator it(home() / "plugins" / "cache" / "zorvik" / "zorvik", ec);
    if (ec)
        return std::nullopt;
    std::optional<std::string> best;
    // An error partway ends the scan and keeps the best name found so far.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec)
            break;
        const std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.')
            continue;
        if (!best || versionBefore(*best, name))
            best = name;
    }
    return best;
}

bool CodexIntegration::pluginEnabled() {
    const auto text = IntegrationFiles::readFile(configFile());
    // A config that can't be read counts as switched on, like one without the key.
    if (!text)
        return true;
    const auto value = CodexConfigToml::valueAt(*text, {"plugins", std::string(pluginID), "enabled"});
    return !value || *value != "false";
}

bool CodexIntegration::isPluginDisabled() const { return isPluginInstalled() && !pluginEnabled(); }

// Gives the paths of the files it changed, so an empty list means there was nothing to do.
std::vector<std::string> CodexIntegration::enablePlugin() const {
    if (!isPluginInstalled() || pluginEnabled())
        return {};
    // Codex has no command for it: the switch is the "enabled" key of the
    // plugin's table, turned on in place like the trust entries.
    const fs::path config = configFile();
    const OwnFile::Read text = IntegrationFiles::read(config);
    // A failed read must stop here: going on with empty text would replace the user's whole
    // config.
    if (!text.ok())
        throw InstallError(IntegrationFiles::readFailure(config, text));
    const auto changed = CodexConfigToml::switched(text.bytes, {"plugins", std::string(pluginID), "enabled"}, true);
    if (!changed)
        return {};
    IntegrationFiles::replaceFile(config, *changed, 0600);
    return {config.string()};
}

IntegrationHealth CodexIntegration::health() const {
    const auto version = installedVersion();
    std::error_code ec;
    // A marketplace without a cached version is a plugin that was set up but isn't in Codex,
    // reported as broken further down rather than as not installed.
    if (!version && !fs::exists(marketplace(), ec))
        return IntegrationHealth::notInstalled();
    std::vector<std::string> problems;
    const std::string& app = appVersion();
    if (version && *version != app)
        problems.push_back("Codex is running Zorvik " + *version + "'s plugin, not " + app + ".");
    if (!version)
        problems.push_back("The zorvik plugin isn't installed in Codex, so its sessions can't report status.");
    if (version && !pluginEnabled())
        problems.push_back("The zorvik plugin is switched off in Codex — turn it on with `enabled = true` under "
                           "`[plugins.\"zorvik@zorvik\"]` in config.toml, or with Zorvik's setup.");
    // run refuses the main thread with an InstallError, so a call from there gives a verdict
    // without the trust check.
    try {
        int untrusted = 0;
        for (const auto& hook : listHooks())
            if (hook.pluginID == pluginID && !hook.trusted)
                ++untrusted;
        if (untrusted > 0)
            problems.push_back(std::to_string(untrusted) +
                               " of Zorvik's Codex hooks aren't trusted, so Codex won't run them. Re-run setup.");
    } catch (const InstallError&) {
        // Codex missing or failing says nothing about trust.
    }
    if (const auto stale =
            AgentIntegrations::staleHookVersion(lastHookRun(), app, AgentIntegrations::sessionsCarriedOverAt()))
        problems.push_back("Codex sessions already open are running Zorvik " + *stale + "'s hooks — start a new one.");
    if (problems.empty())
        return IntegrationHealth::installed();
    return IntegrationHealth::broken(std::move(problems));
}

std::optional<TranscriptInfo> CodexIntegration::transcriptInfo(const std::string& path) const {
    return CodexTranscriptReader::read(path);
}

bool CodexIntegration::isTranscript(const std::string& path) const {
    // The closing slash keeps out siblings such as "sessions-old". The comparison is on text, and
    // the disk is asked only for paths that pass the name tests.
    const std::string prefix = (home() / "sessions").string() + "/";
    if (!path.ends_with(".jsonl") || !path.starts_with(prefix))
        return false;
    if (!fs::path(path).filename().string().starts_with("rollout-"))
        return false;
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

std::optional<std::string> CodexIntegration::relocatedTranscript(const std::string& sessionID) const {
    // AgentPaths refuses an id that is not one safe path component.
    return IntegrationFiles::pathText(AgentPaths::relocatedCodexTranscript(sessionID, home() / "sessions"));
}

// The id is the last five dash-separated pieces of the name: "rollout-x-y-1-2-3-4-5.jsonl" gives
// "1-2-3-4-5", which validConversationID then judges.
std::optional<std::string> CodexIntegration::conversationID(const std::string& transcriptPath) const {
    const std::string name = fs::path(transcriptPath).filename().string();
    if (!name.starts_with("rollout-") || !name.ends_with(".jsonl"))
        return std::nullopt;
    // 8 and 6 are the lengths of "rollout-" and ".jsonl"; the test keeps the unsigned subtraction
    // below from wrapping.
    if (name.size() < 8 + 6)
        return std::nullopt;
    const std::string_view middle = std::string_view(name).substr(8, name.size() - 8 - 6);
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    // Reaching the end itself is allowed, as after a closing dash; the empty piece found there is
    // skipped.
    while (start <= middle.size()) {
        const auto dash = middle.find('-', start);
        const auto piece = middle.substr(start, dash == std::string_view::npos ? std::string_view::npos : dash - start);
        if (!piece.empty())
            pieces.push_back(piece);
        if (dash == std::string_view::npos)
            break;
        start = dash + 1;
    }
    // At least five pieces are needed, or size() - 5 would wrap around.
    if (pieces.size() <= 4)
        return std::nullopt;
    std::string id;
    for (std::size_t i = pieces.size() - 5; i < pieces.size(); ++i) {
        if (!id.empty())
            id += '-';
        id += pieces[i];
    }
    return IntegrationFiles::validConversationID(id);
}

std::optional<std::string> CodexIntegration::resumeCommand(const std::string& conversationID) const {
    return IntegrationFiles::resumeCommand("codex resume", conversationID);
}

} // namespace zorvik
