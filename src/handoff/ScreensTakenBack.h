#pragma once

#include "models/HandoffReclaim.h"

#include <map>
#include <string>

namespace zorvik {

class MovableTerminal;

// The screens a new version gave back with its take-back (what its programs
// printed during the trial), put back without a main-thread turn spent on
// them. The store has taken each terminal back with its output held and its
// screen still to come; each screen is then decoded and replayed on a
// worker and put in place before what was held. A terminal whose screen
// could not be read is asked to redraw and shows one line saying its output
// of the trial could not be kept. Main thread; the rebuilding on workers,
// apart from the caller, which may end first.
namespace ScreensTakenBack {

// Starts rebuilding every screen of `reclaim` whose terminal (among
// `terminals`, by session id) awaits it.
void restore(const std::map<std::string, MovableTerminal*>& terminals, const HandoffReclaim& reclaim);

} // namespace ScreensTakenBack

} // namespace zorvik
