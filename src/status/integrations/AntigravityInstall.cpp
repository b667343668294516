// Copying the status plugin into Antigravity, switching it on through
// `agy`, the verdict and the quiet repair.

#include "status/integrations/AntigravityIntegration.h"

#include "catalog/AppVariant.h"
#include "platform/AppVersion.h"
#include "platform/MainQueue.h"
#include "platform/ResourceBundle.h"
#include "status/integrations/AgentIntegrations.h"
#include "status/integrations/AgentTool.h"
#include "status/integrations/IntegrationFiles.h"

#include <nlohmann/json.hpp>

#include <cstring>
#include <mutex>

namespace zorvik {

namespace fs = std::filesystem;

namespace {

// The first four come from "AntigravityPlugin", the rest from the shared "ZorvikPlugin".
constexpr std::size_t ownFiles = 4;

AgentTool::Command& agyCommand() {
    static auto* command = new AgentTool::Command("agy");
    return *command;
}

std::mutex& installLock() {
    static auto* lock = new std::mutex;
    return *lock;
}

} // namespace

fs::path AntigravityIntegration::pluginFolder() {
    return AppVariants::homeDirectory() / ".gemini" / "config" / "plugins" / "zorvik";
}

fs::path AntigravityIntegration::configFile() {
    return AppVariants::homeDirectory() / ".gemini" / "config" / "config.json";
}

const std::vector<std::string>& AntigravityIntegration::payloadFiles() {
    static const std::vector<std::string> files{"plugin.json",  "hooks.json",    "mcp_config.json",
                                                "hooks/hook.js", "hooks/lib.js", "hooks/labels.json",
                                                "mcp/server.js", "skills/zorvik-control/SKILL.md"};
    return files;
}

std::optional<std::string> AntigravityIntegration::executable() { return agyCommand().path(); }

void AntigravityIntegration::forgetExecutable() { agyCommand().forget(); }

bool AntigravityIntegration::isPluginInstalled() const { return IntegrationFiles::present(manifestPath()); }

std::optional<std::string> AntigravityIntegration::installedVersion() { return IntegrationFiles::manifestVersion(manifestPath()); }

bool AntigravityIntegration::pluginEnabled() {
    return IntegrationFiles::switchedOn(configFile(), {"plugins", "zorvik", "enabled"});
}

std::string AntigravityIntegration::install() const {
    std::lock_guard guard(installLock());
    const auto own = ResourceBundle::find("AntigravityPlugin");
    const auto shared = ResourceBundle::find("ZorvikPlugin");
    if (!own || !shared)
        throw InstallError("Bundled AntigravityPlugin resources not found.");
    const auto& rels = payloadFiles();
    for (std::size_t i = 0; i < rels.size(); ++i) {
        const fs::path from = (i < ownFiles ? *own : *shared) / rels[i];
        std::error_code ec;
        if (!fs::is_regular_file(from, ec))
            throw InstallError("This Zorvik installation is missing " + rels[i] + ".");
        const fs::path to = pluginFolder() / rels[i];
        IntegrationFiles::replaceWithCopy(
            from, to,
            to == manifestPath()
                ? IntegrationFiles::versionStamp("The Antigravity plugin manifest could not be read back after copying.")
                : IntegrationFiles::Transform{});
    }
    return "Installed the zorvik plugin for Antigravity in ~/.gemini/config/plugins/zorvik. Start a new "
           "Antigravity session to pick it up.";
}

std::vector<std::string> AntigravityIntegration::enablePlugin() const {
    if (!isPluginInstalled() || pluginEnabled())
        return {};
    if (MainQueue::isMainThread())
        throw InstallError("Zorvik runs agy only in the background, never while the window waits.");
    const auto exe = executable();
    if (!exe)
        throw InstallError("Antigravity isn't on the PATH a login shell sees.");
    AgentTool::Options options;
    options.workingDirectory = AppVariants::homeDirectory();
    options.pathFirst = fs::path(*exe).parent_path();
    const auto result = AgentTool::run(*exe, {"plugin", "enable", "zorvik"}, options);
    if (!result.started)
        throw InstallError("Couldn't run agy: " + std::string(std::strerror(result.startError)) + ".");
    if (result.timedOut)
        throw InstallError("`agy plugin enable zorvik` failed: it didn't finish within " +
                           AgentTool::runLimitText() + ".");
    if (result.exitStatus != 0)
        throw InstallError("`agy plugin enable zorvik` failed.");
    return {configFile().string()};
}

bool AntigravityIntegration::needsInstall() {
    const auto own = ResourceBundle::find("AntigravityPlugin");
    const auto shared = ResourceBundle::find("ZorvikPlugin");
    if (!own || !shared)
        return false;
    const auto version = installedVersion();
    if (!version || *version != appVersion())
        return true;
    const auto& rels = payloadFiles();
    if (IntegrationFiles::filesDiffer(*own, pluginFolder(), {rels.begin() + 1, rels.begin() + ownFiles}))
        return true;
    for (std::size_t i = ownFiles; i < rels.size(); ++i)
        if (IntegrationFiles::readFile(*shared / rels[i]) != IntegrationFiles::readFile(pluginFolder() / rels[i]))
            return true;
    return false;
}

void AntigravityIntegration::refreshIfInstalled() const {
    try {
        if (isPluginInstalled() && needsInstall())
            install();
    } catch (...) {
        // The quiet repair reports nothing; the verdict shows what is wrong.
    }
}

IntegrationHealth AntigravityIntegration::health() const {
    if (!isPluginInstalled())
        return IntegrationHealth::notInstalled();
    std::vector<std::string> problems;
    const std::string& app = appVersion();
    if (const auto v = installedVersion(); v && *v != app)
        problems.push_back("Antigravity is running Zorvik " + *v + "'s plugin, not " + app + ".");
    std::vector<std::string> missing;
    for (const auto& rel : payloadFiles())
        if (!IntegrationFiles::present(pluginFolder() / rel))
            missing.push_back(rel);
    if (!missing.empty())
        problems.push_back("The zorvik plugin is missing " + IntegrationFiles::joined(missing) + ".");
    if (!pluginEnabled())
        problems.push_back("The zorvik plugin is switched off in Antigravity — run `agy plugin enable zorvik`.");
    if (const auto stale =
            AgentIntegrations::staleHookVersion(lastHookRun(), app, AgentIntegrations::sessionsCarriedOverAt()))
        problems.push_back("Antigravity sessions already open are running Zorvik " + *stale +
                           "'s hooks — start a new one.");
    if (problems.empty())
        return IntegrationHealth::installed();
    return IntegrationHealth::broken(std::move(problems));
}

} // namespace zorvik
