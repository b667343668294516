/*
 * Answers with `HandoffRole::none` while no role callback is set.
 */
#include "models/StoreServices.h"

namespace zorvik {

HandoffRole StoreServices::role() const { return handoffRole ? handoffRole() : HandoffRole::none; }

} // namespace zorvik
