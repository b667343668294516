#pragma once

#include "catalog/NotificationSound.h"
#include "update/UpdateEligibility.h"

#include <QString>
#include <QUrl>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace zorvik {

class SettingsSection;
struct SettingsPage;

// What the update checker lends the Updates section. The checker binds
// here; until it does, the section shows the stand-in: a build that takes
// no updates, with a "Check Now" that is greyed and a status that says so.
struct SettingsUpdateHooks {
    // The build's update rights, fixed for the launch. Empty: disabled, with
    // the sentence for a bare build product.
    std::function<UpdateEligibility()> eligibility;
    // The checker's rows at the end of the section ("Check Now", its status
    // line, "What's New in …"), built into `parent`. Empty: the stand-in.
    std::function<QWidget*(QWidget* parent)> checkerRows;
    // Lets a rolled-back version be offered again and checks. Empty: the
    // version's entries leave the ledger and nothing is checked.
    std::function<void(const std::string& version)> allowAgain;
    // The updates folder holding "rollbacks.json". Empty: the installer's.
    std::function<std::optional<std::filesystem::path>()> updatesFolder;
};

// Everything the Settings window uses besides the settings and the store.
// Each empty member falls back to the desktop's own (see SettingsWindow);
// tests put doubles in.
struct SettingsServices {
    // The monospaced families the font picker offers, sorted.
    std::function<std::vector<std::string>()> monospacedFontNames;
    // The family terminals draw with when `wanted` is the setting: itself
    // when installed, else the one that stands in for it.
    std::function<std::string(const std::string& wanted)> drawnFontFamily;
    // Plays one alert sound for its preview.
    std::function<void(NotificationSound)> playSound;
    // The folder chooser: starts in `start`, gives the chosen folder's
    // absolute path, none on cancel.
    std::function<std::optional<std::string>(QWidget* parent, const QString& start)> chooseFolder;
    // Opens a web address; only http and https ones ever reach it.
    std::function<void(const QUrl&)> openUrl;
    // Asks the desktop again whether notifications can be shown.
    std::function<void()> refreshNotificationPermission;
    // The desktop lends no global shortcut for the summon hot key (the
    // store's live settings know). Unset: it lends one.
    std::function<bool()> globalHotKeyUnavailable;
    // The environment switched telemetry off for this launch.
    std::optional<bool> telemetryDisabledByEnvironment;
    // This build switches usage reports on by itself (release and
    // prerelease builds), and has an address to send them to.
    std::optional<bool> telemetryOnByDefault;
    std::optional<bool> telemetryHasDestination;
    // The product's legal pages; a link without an address is not shown.
    QUrl privacyPolicyUrl;
    QUrl termsOfUseUrl;
    SettingsUpdateHooks updates;
    // The sidebar row layout editor, first in "Sidebar Rows"; it writes the
    // layout itself. Empty: the section holds only the model label picker.
    std::function<QWidget*()> rowLayoutEditor;
    // The agent integration sections, which close the form. Empty: none.
    std::function<std::vector<SettingsSection*>(SettingsPage& page)> agentSections;
};

} // namespace zorvik
