#pragma once

#include <functional>

class QMenu;

namespace zorvik {

class Updater;

// The tray menu's "Update" section: the state in one disabled line, the
// restart (or live update) for a staged copy, the release notes of the
// offered release, and "Check for Updates". Nothing for a build that
// cannot update. Main thread.
namespace UpdateMenuSection {

// `checked` runs when the user asks for a check (usage event), then the
// check starts, then `activate` brings the application forward.
void fill(QMenu* menu, Updater& updater, const std::function<void()>& checked, const std::function<void()>& activate);

} // namespace UpdateMenuSection
} // namespace zorvik
