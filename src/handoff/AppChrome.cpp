#include "handoff/AppChrome.h"

#include "models/ObservedValue.h"

namespace zorvik {

AppChrome& AppChrome::shared() {
    // Never destroyed: the application holds it to the end of the process.
    static AppChrome* chrome = new AppChrome(initialMenuBarInserted(HandoffLaunch::current()));
    return *chrome;
}

void AppChrome::setMenuBarInserted(bool inserted) {
    if (assignIfChanged(menuBarInserted_, inserted))
        emit menuBarInsertedChanged(inserted);
}

} // namespace zorvik
