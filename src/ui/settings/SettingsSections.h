#pragma once

#include "catalog/NotificationSound.h"
#include "ui/settings/AgentSettingsHooks.h"
#include "ui/settings/SettingsPage.h"

#include <QString>

#include <functional>
#include <vector>

class QWidget;

namespace zorvik {

class SettingsSection;

// The sections of the Settings form, each built over the page's settings,
// store and services, in the form's order. Each returns a section whose
// controls the page's refreshers keep current.
namespace SettingsSections {

SettingsSection* appearance(SettingsPage& page);
SettingsSection* terminal(SettingsPage& page);
SettingsSection* sidebar(SettingsPage& page);
SettingsSection* sidebarRows(SettingsPage& page);
SettingsSection* notifications(SettingsPage& page);
SettingsSection* activity(SettingsPage& page);
SettingsSection* updates(SettingsPage& page);
SettingsSection* privacy(SettingsPage& page);
// "Claude Code integration" (with the control switches and the Claude
// configuration folders), then "Codex integration" and "Antigravity
// integration" whenever their agent is on this machine.
std::vector<SettingsSection*> agentIntegrations(SettingsPage& page, AgentSettingsHooks hooks);

// One alert-sound row: the title, a picker of every sound and a preview
// button (greyed for silence).
QWidget* soundPicker(SettingsPage& page, const QString& title, std::function<NotificationSound()> get,
                     std::function<void(NotificationSound)> set);

// The keyword list of every sound picker.
// The classic names stay findable beside the words the pickers show here.
inline constexpr const char* soundWords = "sound sounds audio tone chime alert beep silent none default basso blow "
                                          "bottle frog funk glass hero morse ping pop purr sosumi submarine tink "
                                          "message busy complete login instant device power warning network "
                                          "volume";

} // namespace SettingsSections
} // namespace zorvik
