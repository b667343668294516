#include "handoff/ScreenRebuild.h"

#include <QThreadPool>

#include <span>

namespace zorvik {

ScreenSnapshot::Decoded ScreenRebuild::decode(const std::string& data) {
    return ScreenSnapshot::decode(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(data.data()), data.size()));
}

void releaseOnWorker(std::shared_ptr<void> held) {
    if (held)
        QThreadPool::globalInstance()->start([held = std::move(held)]() mutable { held.reset(); });
}

std::shared_ptr<ScreenRebuild> ScreenRebuild::forTerminal(MovableTerminal* terminal) {
    auto rebuild = std::make_shared<ScreenRebuild>();
    if (terminal)
        rebuild->engine = terminal->blankScreenEngine();
    return rebuild;
}

void ScreenRebuild::run(const std::string& data) {
    ScreenSnapshot::Decoded decoded = decode(data);
    if (!decoded.snapshot) {
        engine.reset();
        return;
    }
    if (!engine) {
        snapshot = std::move(decoded.snapshot);
        return;
    }
    vt::Terminal& target = *engine;
    replayScreen(target, *decoded.snapshot, [&target](std::string_view bytes) { target.feed(bytes); });
}

bool ScreenRebuild::apply(std::shared_ptr<ScreenRebuild> rebuild, MovableTerminal& terminal) {
    bool replayed = true;
    if (rebuild->engine)
        terminal.adoptRestoredEngine(std::move(rebuild->engine));
    else if (rebuild->snapshot)
        terminal.restoreSnapshot(*rebuild->snapshot);
    else
        replayed = false;
    releaseOnWorker(std::move(rebuild));
    return replayed;
}

} // namespace zorvik
