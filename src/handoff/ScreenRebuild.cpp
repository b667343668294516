/*
 * Rebuilds an encoded screen in three steps: a blank engine is requested from the terminal, a
 * worker decodes the data and replays it into that engine, and the result is put in place. What is
 * set after `run` tells `apply` the outcome: an engine was replayed, a snapshot alone was only
 * decoded, and neither means decoding failed.
 */
#include "handoff/ScreenRebuild.h"

#include "handoff/HandoffScreenBounds.h"

#include "platform/LongWork.h"

#include <span>

namespace zorvik {

ScreenSnapshot::Decoded ScreenRebuild::decode(const std::string& data) {
    return ScreenSnapshot::decode(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(data.data()), data.size()),
                                  handoffScreenBounds::ours());
}

void releaseOnWorker(std::shared_ptr<void> held) {
    if (held)
        longWork::start([held = std::move(held)]() mutable { held.reset(); });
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
        error = decoded.error.empty() ? std::string("it could not be read") : decoded.error;
        // Without this, `apply` would install the blank engine and report success.
        engine.reset();
        return;
    }
    // Copied before the snapshot is moved or dropped, so `whole` works on both paths.
    linesCut = decoded.snapshot->linesCut;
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
    // Only the last reference frees the contents, so a caller keeping its own copy decides where
    // that happens.
    releaseOnWorker(std::move(rebuild));
    return replayed;
}

// Fits the error into the brackets: "Bad header." becomes "bad header", while "EOF found" keeps
// its capital because its second letter is one too.
std::string ScreenRebuild::lostNote(const std::string& error) {
    std::string why = error;
    if (!why.empty() && why.back() == '.')
        why.pop_back();
    // A sentence of its own becomes part of this one.
    if (why.size() > 1 && why[0] >= 'A' && why[0] <= 'Z' && !(why[1] >= 'A' && why[1] <= 'Z'))
        why[0] = char(why[0] - 'A' + 'a');
    return "What this session showed before the update could not be carried over (" + why + ").";
}

} // namespace zorvik
