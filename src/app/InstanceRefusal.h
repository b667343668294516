#pragma once

#include "models/StorePorts.h"

#include <QString>

#include <filesystem>

namespace zorvik::InstanceRefusal {

// Why a launch does not start while another Zorvik runs on its settings
// folder and cannot come forward where this launch's user is: two copies
// would each restore the same sessions and save over the other's sessions
// and settings.

// The other one shows on `display`, another display than this launch's.
StoreAlert onAnotherDisplay(const std::filesystem::path& folder, const QString& display);
// The other one answers on the folder's control socket `socket` but takes
// no request to come forward (a build from before it could).
StoreAlert unreachable(const std::filesystem::path& socket);
// The other one holds `folder` but answers nowhere this launch can reach
// (another login's, whose runtime folder holds its socket while the
// settings folder cannot be written).
StoreAlert holdsTheFolder(const std::filesystem::path& folder);

// Says `why` on standard error and in an alert the user dismisses; the
// exit status the launch then ends with. Main thread, with the application
// object made.
int tell(const StoreAlert& why);

} // namespace zorvik::InstanceRefusal
