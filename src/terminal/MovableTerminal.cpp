#include "terminal/MovableTerminal.h"

#include "terminal/PtyProcess.h"

namespace zorvik {

std::string MovableTerminal::handOverInput() { return process().handOverInput(); }

} // namespace zorvik
