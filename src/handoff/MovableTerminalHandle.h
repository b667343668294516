#pragma once

#include "terminal/MovableTerminal.h"

#include <QPointer>

namespace zorvik {

// A terminal a live update carries, held weakly: none once its object is
// gone. Main thread only.
class MovableTerminalHandle {
public:
    MovableTerminalHandle() = default;
    explicit MovableTerminalHandle(MovableTerminal* terminal)
        : terminal_(terminal), guard_(terminal ? terminal->lifetimeObject() : nullptr) {}
    MovableTerminal* get() const { return guard_ ? terminal_ : nullptr; }
    MovableTerminal* operator->() const { return get(); }
    explicit operator bool() const { return get() != nullptr; }

private:
    MovableTerminal* terminal_ = nullptr;
    QPointer<QObject> guard_;
};

} // namespace zorvik
