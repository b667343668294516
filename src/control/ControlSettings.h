#pragma once

#include "control/ControlCommands.h"
#include "catalog/SettingsTable.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik {

class AppConfig;

// The settings the control interface reads and changes: get_settings and
// set_setting. Main thread only.
namespace ControlCommands::Settings {

// The keys set_setting accepts, in the settings table's order (the
// legacy row flags after the row layout).
const std::vector<std::string_view>& writableInOrder();
// Reported by get_settings, changed only in the Settings window; in the
// table's order.
const std::vector<std::string_view>& readOnly();

// The key's current value as a reply gives it; none for a key the
// interface does not expose.
std::optional<nlohmann::json> read(std::string_view key, const AppConfig& config);
// {"settings": {…}, "readOnly": {…}, "writable": [sorted keys]}.
nlohmann::json readable(const AppConfig& config);
// Checks the value by the key's rule and assigns it; a refused value
// assigns nothing. Throws Failure (or RowLayout::Invalid for a layout).
void write(const std::string& key, const nlohmann::json& value, AppConfig& config);

// ---- converters; the key begins every refusal ----
std::string text(const nlohmann::json& value, std::string_view key);
// A number within the row's range; outside it, the row's range rule is the refusal.
double number(const nlohmann::json& value, std::string_view key, const SettingDescriptor& row);
bool flag(const nlohmann::json& value, std::string_view key);
// The stored string of the option `value` names among `options`.
std::string option(const nlohmann::json& value, std::string_view key, const std::vector<std::string_view>& options);

// The set_setting command: write, then bring the live sessions up to date,
// show the toast and answer with the value read back.
void setSetting(const Request& request, ControlStore& store, const Done& done);

} // namespace ControlCommands::Settings
} // namespace zorvik
