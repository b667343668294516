// Copying the status plugin into Claude Code's roots: install, the quiet
// refresh at start-up and the background repair.

#include "status/integrations/ClaudeIntegration.h"

#include "catalog/AppVariant.h"
#include "platform/AppVersion.h"
#include "platform/ResourceBundle.h"
#include "status/integrations/ClaudeConfig.h"
#include "status/integrations/IntegrationFiles.h"

#include <unistd.h>

namespace zorvik {

namespace fs = std::filesystem;

namespace {

// Removes the older hooks from every root's settings, backing each file up
// first. Invalid files and failed writes are skipped. The roots changed.
std::vector<fs::path> stripLegacyHooks(const std::vector<fs::path>& roots) {
    // A missing settings file loads as an empty object, for which needsStrip is false, so a root
    // without settings gets neither a backup nor a new file. An InstallError ends the work on that
    // root alone and the loop goes on with the next.
    std::vector<fs::path> stripped;
    for (const auto& root : roots) {
        try {
            auto settings = ClaudeIntegration::loadSettings(root);
            if (!ClaudeIntegration::needsStrip(settings.object))
                continue;
            // The copy has to be taken while the old content is still on disk. The root is added
            // to the result after the write, so a failed write is not reported as a change.
            ClaudeIntegration::backupIfExists(root);
            ClaudeIntegration::stripHooks(settings.object);
            ClaudeIntegration::writeSettings(root, settings.object);
            stripped.push_back(root);
        } catch (const InstallError&) {
        }
    }
    return stripped;
}

} // namespace

fs::path ClaudeIntegration::mainRoot() { return AppVariants::homeDirectory() / ".claude"; }

fs::path ClaudeIntegration::resolvedMainRoot() {
    // weakly_canonical resolves links in the part of the path that exists and accepts a missing
    // tail, so this works before "~/.claude" has been created. On an error the unresolved path,
    // tidied as text, stands in.
    std::error_code ec;
    fs::path p = fs::weakly_canonical(mainRoot(), ec);
    return ec ? mainRoot().lexically_normal() : p;
}

std::array<fs::path, 2> ClaudeIntegration::legacyScripts() {
    const fs::path dir = mainRoot() / "session-status";
    return {dir / "hook.js", dir / "lib.js"};
}

bool ClaudeIntegration::pluginInstalled(const Path& root) { return IntegrationFiles::present(manifest(root)); }

std::optional<std::string> ClaudeIntegration::installedPluginVersion(const Path& root) {
    return IntegrationFiles::manifestVersion(manifest(root));
}

bool ClaudeIntegration::pluginNeedsInstall(const Path& root) {
    const fs::path folder = pluginFolder(root);
    // One missing file is enough, even beside a current manifest, so a partial copy is completed
    // later.
    for (auto rel : pluginFiles)
        if (!IntegrationFiles::present(folder / rel))
            return true;
    const auto version = installedPluginVersion(root);
    // The versions are compared for inequality, not for age: a folder stamped 1.5 is copied again
    // by an application at 1.4. A manifest that yields no version counts as outdated too.
    return !version || *version != appVersion();
}

void ClaudeIntegration::installPlugin(const Path& root) {
    const auto source = ResourceBundle::find("ZorvikPlugin");
    if (!source)
        throw InstallError("Bundled ZorvikPlugin resources not found.");
    const fs::path folder = pluginFolder(root);
    // A plugin folder that is itself a link out of the root belongs to
    // someone else (a checkout, another tool): never write through it. A
    // linked "skills" folder is the user's own arrangement and is used.
    std::error_code linkError;
    // Both conditions are needed: a link that resolves to a place inside the root is accepted, and
    // a plain folder reached through a linked "skills" is not refused here.
    if (fs::is_symlink(folder, linkError) && !IntegrationFiles::staysInside(root, folder))
        throw InstallError(IntegrationFiles::tildePath(folder) + " leads out of " + IntegrationFiles::tildePath(root) +
                           ", so Zorvik won't write the plugin there.");
    for (auto rel : pluginFiles) {
        const fs::path from = *source / rel;
        if (!IntegrationFiles::present(from))
            throw InstallError("This Zorvik installation is missing " + std::string(rel) + ".");
        // The manifest alone gets the version stamp, which installedPluginVersion reads back; the
        // other files pass an empty transform.
        IntegrationFiles::replaceWithCopy(from, folder / rel,
                               folder / rel == manifest(root)
                                   ? IntegrationFiles::versionStamp("The plugin manifest could not be read back after copying.")
                                   : IntegrationFiles::Transform{});
    }
}

bool ClaudeIntegration::isPluginInstalled() const { return pluginInstalled(mainRoot()); }

// One script of the pair is enough, so a half-removed older setup is still recognised.
bool ClaudeIntegration::legacyScriptsExist() {
    for (const auto& script : legacyScripts())
        if (IntegrationFiles::present(script))
            return true;
    return false;
}

void ClaudeIntegration::removeLegacyScripts() {
    // The result of unlink is ignored, so a script that is already gone is no error.
    for (const auto& script : legacyScripts())
        ::unlink(script.c_str());
}

std::string ClaudeIntegration::install() const {
    const fs::path main = mainRoot();
    // The main root comes first and outside any try: if it fails, the error leaves install()
    // before another root, a settings file or an old script is touched. Failures in the other
    // roots are collected for the message instead.
    installPlugin(main);

    const fs::path mainResolved = ClaudeIntegration::resolvedMainRoot();
    const auto roots = ClaudeConfig::roots();
    std::vector<std::string> installed, failed;
    for (const auto& root : roots) {
        // The comparison needs the resolved spelling. With "~/.claude" linked to "/data/claude",
        // roots() lists the latter, and comparing it with mainRoot() would install there twice and
        // name it as an extra root.
        if (root == mainResolved)
            continue;
        try {
            installPlugin(root);
            installed.push_back(IntegrationFiles::tildePath(root));
        } catch (const InstallError&) {
            failed.push_back(IntegrationFiles::tildePath(root));
        }
    }
    std::vector<std::string> stripped;
    for (const auto& root : stripLegacyHooks(roots))
        stripped.push_back(IntegrationFiles::tildePath(root));
    removeLegacyScripts();

    std::string message = "Installed the zorvik plugin for Claude Code";
    message += installed.empty() ? " in ~/.claude." : " in ~/.claude and " + IntegrationFiles::joined(installed) + ".";
    if (!stripped.empty())
        message += " Removed Zorvik's old hooks from " + IntegrationFiles::joined(stripped) +
                   " (each backed up as .bak) — the plugin carries them now.";
    if (!failed.empty())
        message += " Couldn't write " + IntegrationFiles::joined(failed) + ".";
    message += " Run /reload-plugins in any session already open.";
    return message;
}

void ClaudeIntegration::refreshIfInstalled() const {
    // With neither the plugin nor an old script in the main root, setup was not run there, so
    // nothing is written. An old script alone counts, which is how an older setup receives the
    // plugin.
    if (!pluginInstalled(mainRoot()) && !legacyScriptsExist())
        return;
    try {
        // This copies without asking pluginNeedsInstall, so changed files are restored even when
        // the version matches. The other roots are left to reconcile().
        installPlugin(mainRoot());
    } catch (const InstallError&) {
    }
}

void ClaudeIntegration::reconcile() const {
    if (!pluginInstalled(mainRoot()) && !legacyScriptsExist())
        return;
    const auto roots = ClaudeConfig::roots();
    for (const auto& root : roots) {
        // Unlike the refresh above, a root whose files are present and whose version matches is
        // not written again.
        if (pluginNeedsInstall(root)) {
            try {
                installPlugin(root);
            } catch (const InstallError&) {
            }
        }
    }
    stripLegacyHooks(roots);
    // The old scripts go only once no root's settings can still call them.
    for (const auto& root : ClaudeConfig::roots()) {
        try {
            // The settings are read from disk again because stripLegacyHooks skips failures
            // silently, so its result can't show that a root is free of old hooks.
            if (needsStrip(loadSettings(root).object))
                return;
        } catch (const InstallError&) {
            // A file that can't be read or parsed may still name the old scripts, so they stay
            // until a later run. A missing file loads as an empty object and does not hold them
            // back.
            return;
        }
    }
    removeLegacyScripts();
}

} // namespace zorvik
