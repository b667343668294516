#pragma once

#include "update/Updater.h"

#include <optional>
#include <string>

namespace zorvik {

// The one-line update states: the Settings window's status beside
// "Check Now" and the tray menu's disabled line. Pure; main thread.
namespace UpdateStatusText {

// Always a line: "Not checked yet.", "Downloading… 42%", …
std::string settings(const Updater& updater);

// None when there is nothing to say (idle, ready without a staged copy,
// up to date once the notice is gone).
std::optional<std::string> trayLine(const Updater& updater);

// 0.427 → 42.
int percent(double fraction);

} // namespace UpdateStatusText
} // namespace zorvik
