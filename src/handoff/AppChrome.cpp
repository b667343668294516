/*
 * Stores the flag before signalling, so slots reading it see the new value.
 */
#include "handoff/AppChrome.h"

#include "models/ObservedValue.h"

namespace zorvik {

void AppChrome::setMenuBarInserted(bool inserted) {
    if (assignIfChanged(menuBarInserted_, inserted))
        emit menuBarInsertedChanged(inserted);
}

} // namespace zorvik
