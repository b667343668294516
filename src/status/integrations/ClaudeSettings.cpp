// Claude Code's "settings.json": switching the plugin on, and removing the
// hooks older versions of Zorvik wrote straight into the file. A file that
// is not a JSON object is never rewritten, each rewrite is preceded by a
// dated copy, and the whole object is written back atomically.

#include "status/integrations/ClaudeIntegration.h"
#include "platform/InternetDate.h"

#include "status/integrations/ClaudeConfig.h"
#include "status/integrations/IntegrationFiles.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace zorvik {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

bool isLink(const fs::path& p) {
    // The error code keeps a missing file from throwing; it counts as no link.
    std::error_code ec;
    return fs::is_symlink(p, ec);
}

// Where a rewrite of the root's settings lands: the file itself, or the
// target of a link that stays inside the root.
std::optional<fs::path> writableSettings(const fs::path& root) {
    const fs::path file = ClaudeIntegration::settingsFile(root);
    // A missing file also takes this way, so a first write can create it under its own name.
    if (!isLink(file))
        return file;
    if (!IntegrationFiles::staysInside(root, file))
        return std::nullopt;
    std::error_code ec;
    // The resolved target is returned so that the rewrite is aimed at it and not at the link.
    // Callers treat an empty result as a refusal.
    const fs::path target = fs::weakly_canonical(file, ec);
    return ec ? std::nullopt : std::optional(target);
}

// The marker may stand anywhere in the command, so "node ~/.claude/session-status/hook.js Stop" is
// stale whatever comes before or after the script's path. A hook with no command, or one that is
// not text, is not stale.
bool commandIsStale(const json& hook) {
    if (!hook.is_object())
        return false;
    const auto command = hook.find("command");
    if (command == hook.end() || !command->is_string())
        return false;
    const auto& text = command->get_ref<const std::string&>();
    for (auto marker : ClaudeIntegration::staleHookMarkers)
        if (text.find(marker) != std::string::npos)
            return true;
    return false;
}

// One stale hook makes the group stale, and stripHooks drops such a group whole.
bool groupIsStale(const json& group) {
    const auto hooks = group.find("hooks");
    if (hooks == group.end() || !hooks->is_array())
        return false;
    for (const auto& hook : *hooks)
        if (commandIsStale(hook))
            return true;
    return false;
}

bool isArrayOfObjects(const json& v) {
    // An empty array gives false on purpose of the caller: stripHooks then carries it over as it
    // is instead of dropping the event, and needsStrip sees no change.
    if (!v.is_array() || v.empty())
        return false;
    for (const auto& item : v)
        if (!item.is_object())
            return false;
    return true;
}

} // namespace

ClaudeIntegration::Settings ClaudeIntegration::loadSettings(const Path& root) {
    const fs::path file = settingsFile(root);
    const OwnFile::Read text = IntegrationFiles::read(file);
    // This comes before parsing because an absent file is a normal start: the caller gets an
    // object it can fill and write.
    if (text.missing())
        return {json::object(), false};
    // A file that is there but cannot be read is not an empty one: writing
    // an object over it would lose the user's settings.
    if (!text.ok())
        throw InstallError(IntegrationFiles::readFailure(file, text));
    // With the last argument false, parse returns a discarded value instead of throwing. That
    // value is not an object, so a syntax error and a valid top-level array end in the same
    // InstallError.
    auto object = json::parse(text.bytes, nullptr, false);
    if (!object.is_object())
        throw InstallError(IntegrationFiles::tildePath(root) +
                           "/settings.json isn't valid JSON, so Zorvik won't touch it. Fix the file (or move it "
                           "aside) and run setup again.");
    // The link is checked on loading as well as on writing, so enablePlugin and stripLegacyHooks
    // give up before they make a backup.
    if (!writableSettings(root))
        throw InstallError(IntegrationFiles::tildePath(root) + "/settings.json is a link to a file outside " +
                           IntegrationFiles::tildePath(root) + ", so Zorvik won't rewrite it. Edit that file yourself, or "
                           "replace the link with a copy, and run setup again.");
    return {std::move(object), true};
}

void ClaudeIntegration::backupIfExists(const Path& root) {
    const fs::path file = settingsFile(root);
    if (!IntegrationFiles::readFile(file))
        return;
    const fs::path backup =
        root / ("settings.json." + InternetDate::formatFileStamp(std::chrono::system_clock::now()) + ".bak");
    IntegrationFiles::copyToNewFile(file, backup);
}

void ClaudeIntegration::writeSettings(const Path& root, const json& settings) {
    const auto target = writableSettings(root);
    if (!target)
        throw InstallError(IntegrationFiles::tildePath(root) + "/settings.json is a link to a file outside " +
                           IntegrationFiles::tildePath(root) + ", so Zorvik won't rewrite it.");
    // nlohmann's objects keep their keys sorted, so this is sorted at every level.
    IntegrationFiles::replaceFile(*target, settings.dump(2) + "\n", 0600);
}

void ClaudeIntegration::stripHooks(json& settings) {
    if (!settings.is_object())
        return;
    const auto hooks = settings.find("hooks");
    if (hooks == settings.end() || !hooks->is_object())
        return;
    // The remaining hooks are collected in a new object, so nothing is erased while iterating.
    // With Stop holding a stale group and a user's group, and SessionStart holding one stale
    // group, the result is Stop with the user's group and no SessionStart.
    json reduced = json::object();
    for (auto& [event, groups] : hooks->items()) {
        if (!isArrayOfObjects(groups)) {
            // A value of another shape was not written in the form looked for here, so it is kept
            // untouched.
            reduced[event] = groups;
            continue;
        }
        json kept = json::array();
        for (const auto& group : groups)
            if (!groupIsStale(group))
                kept.push_back(group);
        if (!kept.empty())
            reduced[event] = std::move(kept);
    }
    // Leaving out the key avoids an empty "hooks" object in the user's file.
    if (reduced.empty())
        settings.erase("hooks");
    else
        settings["hooks"] = std::move(reduced);
}

bool ClaudeIntegration::needsStrip(const json& settings) {
    auto hooksOf = [](const json& s) {
        if (s.is_object())
            if (auto it = s.find("hooks"); it != s.end())
                return *it;
        // Absent hooks compare as an empty object, so a file with "hooks": {} needs no strip
        // although stripHooks would erase that key.
        return json::object();
    };
    // The strip is tried on a copy and the hooks compared, so this test follows the same rules as
    // stripHooks and can't drift from them.
    json copy = settings;
    stripHooks(copy);
    return hooksOf(settings).dump() != hooksOf(copy).dump();
}

bool ClaudeIntegration::pluginEnabled(const Path& root) {
    return IntegrationFiles::switchedOn(settingsFile(root), {"enabledPlugins", pluginID});
}

void ClaudeIntegration::enablePlugin(const Path& root) {
    auto settings = loadSettings(root);
    json plugins = json::object();
    // Entries for other plugins are carried over. An "enabledPlugins" that is not an object is
    // replaced by a new one.
    if (auto it = settings.object.find("enabledPlugins"); it != settings.object.end() && it->is_object())
        plugins = *it;
    plugins[std::string(pluginID)] = true;
    settings.object["enabledPlugins"] = std::move(plugins);
    // The backup waits until loading has succeeded, and precedes the write so that it holds the
    // old content.
    backupIfExists(root);
    writeSettings(root, settings.object);
}

std::vector<fs::path> ClaudeIntegration::disabledRoots() {
    std::vector<fs::path> out;
    // A root without the plugin is not counted as disabled, so enablePlugin() adds no switch for a
    // plugin that isn't there.
    for (const auto& root : ClaudeConfig::roots())
        if (pluginInstalled(root) && !pluginEnabled(root))
            out.push_back(root);
    return out;
}

bool ClaudeIntegration::isPluginDisabled() const {
    return isPluginInstalled() && !pluginEnabled(mainRoot());
}

std::vector<std::string> ClaudeIntegration::enablePlugin() const {
    // The list is taken once, before any write, because a root drops out of disabledRoots() when
    // it is switched on. An InstallError leaves the loop at once, and the roots handled before it
    // stay switched on.
    const auto roots = disabledRoots();
    for (const auto& root : roots)
        enablePlugin(root);
    std::vector<std::string> changed;
    for (const auto& root : roots)
        changed.push_back(root.string());
    return changed;
}

} // namespace zorvik
