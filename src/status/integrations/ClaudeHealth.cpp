// What the user is told about Claude Code's plugin, and the hooks' heartbeats.

#include "status/integrations/ClaudeIntegration.h"

#include "platform/AppVersion.h"
#include "status/StatusFolder.h"
#include "status/integrations/AgentIntegrations.h"
#include "status/integrations/ClaudeConfig.h"
#include "status/integrations/IntegrationFiles.h"
#include "status/integrations/NodeProbe.h"

namespace zorvik {

namespace fs = std::filesystem;
using nlohmann::json;

std::vector<std::string> ClaudeIntegration::pluginProblems() {
    const fs::path main = mainRoot();
    std::vector<std::string> missing;
    for (auto rel : pluginFiles)
        if (!IntegrationFiles::present(pluginFolder(main) / rel))
            missing.emplace_back(rel);
    if (missing.size() == pluginFiles.size())
        return {"The zorvik plugin isn't installed, so sessions can't report their status."};

    std::vector<std::string> problems;
    if (!missing.empty())
        problems.push_back("The zorvik plugin is missing " + IntegrationFiles::joined(missing) + ".");
    if (const auto version = installedPluginVersion(main); version && *version != appVersion())
        problems.push_back("The zorvik plugin in ~/.claude is from Zorvik " + *version + ", not " + appVersion() +
                           ".");
    std::vector<std::string> stale;
    const fs::path mainResolved = ClaudeIntegration::resolvedMainRoot();
    for (const auto& root : ClaudeConfig::roots())
        if (root != mainResolved && pluginNeedsInstall(root))
            stale.push_back(IntegrationFiles::tildePath(root));
    if (!stale.empty())
        problems.push_back("The zorvik plugin isn't current in " + IntegrationFiles::joined(stale) +
                           ", so sessions using CLAUDE_CONFIG_DIR there report no status.");
    return problems;
}

std::vector<std::string> ClaudeIntegration::leftoverProblems() {
    std::vector<std::string> problems;
    for (const auto& root : ClaudeConfig::roots()) {
        const OwnFile::Read text = IntegrationFiles::read(settingsFile(root));
        if (const std::string why = IntegrationFiles::refusal(text); !why.empty()) {
            problems.push_back(IntegrationFiles::tildePath(root) + "/settings.json can't be read (" + why +
                               "), so Zorvik can't tell whether the zorvik plugin is switched on there or take "
                               "its old hooks out. Replace it with a plain file and re-run setup.");
            continue;
        }
        if (!text.ok())
            continue;
        const auto object = json::parse(text.bytes, nullptr, false);
        if (!object.is_object())
            problems.push_back(IntegrationFiles::tildePath(root) +
                               "/settings.json isn't valid JSON, so Zorvik can't remove the old hooks it wrote "
                               "there. They fire alongside the plugin's and the subagent count drifts. Fix the "
                               "file and re-run setup.");
        else if (needsStrip(object))
            problems.push_back(IntegrationFiles::tildePath(root) +
                               "/settings.json still has Zorvik's old hooks in it, which double-fire alongside "
                               "the plugin's.");
    }
    return problems;
}

std::optional<std::string>
ClaudeIntegration::staleHooksProblem(const std::optional<HookRun>& beat, const std::string& version,
                                     std::optional<std::chrono::system_clock::time_point> carriedOverAt) {
    const auto stale = AgentIntegrations::staleHookVersion(beat, version, carriedOverAt);
    if (!stale)
        return std::nullopt;
    return "Sessions already open are still running Zorvik " + *stale +
           "'s hooks — run /reload-plugins in them, or start a new session.";
}

IntegrationHealth ClaudeIntegration::health() const {
    const auto leftovers = leftoverProblems();
    if (!isPluginInstalled() && !legacyScriptsExist() && leftovers.empty())
        return IntegrationHealth::notInstalled();

    auto problems = pluginProblems();
    if (const auto off = disabledRoots(); !off.empty()) {
        std::vector<std::string> names;
        for (const auto& root : off)
            names.push_back(IntegrationFiles::tildePath(root));
        problems.push_back("The zorvik plugin is switched off in " + IntegrationFiles::joined(names) +
                           " — sessions there report nothing. Run /plugin and enable zorvik@skills-dir.");
    }
    problems.insert(problems.end(), leftovers.begin(), leftovers.end());
    if (NodeProbe::nodeFound() == false)
        problems.push_back("The zorvik plugin's hooks run on Node.js, but your login shell doesn't find `node`, "
                           "so sessions can't report their status. Install Node.js and re-run setup.");
    if (auto stale = staleHooksProblem(lastHookRun(), appVersion(), AgentIntegrations::sessionsCarriedOverAt()))
        problems.push_back(std::move(*stale));
    if (problems.empty())
        return IntegrationHealth::installed();
    return IntegrationHealth::broken(std::move(problems));
}

std::optional<HookRun> ClaudeIntegration::lastHookRun() const {
    const auto current = IntegrationFiles::heartbeat(StatusFolder::heartbeatPath(toString(kind())));
    const auto legacy = IntegrationFiles::heartbeat(legacyHeartbeat());
    if (current && legacy)
        return legacy->at > current->at ? legacy : current;
    return current ? current : legacy;
}

} // namespace zorvik
