// The terminal carried to another process and back: its screen taken into a
// snapshot, a snapshot restored into a fresh terminal, output held while
// that happens, and the redraw nudge.
#include "terminal/SessionTerminalHost.h"

#include <QTimer>

#include <algorithm>
#include <utility>

#include "snapshot/ScreenSnapshot.h"
#include "terminal/MemoryRelease.h"
#include "terminal/PtyFork.h"
#include "terminal/SessionTerminalView.h"

namespace zorvik {

ScreenSnapshot SessionTerminalHost::takeSnapshot(std::int64_t scrollback, std::optional<std::string> title) {
    restoreNow();
    // The mode probe's answers come back through the interceptor and never
    // reach the child; an interceptor set before is dropped.
    auto exchange = [this](std::string_view bytes) {
        std::string answers;
        replyInterceptor = [&answers](std::string_view b) { answers.append(b); };
        view_->feed(bytes);
        replyInterceptor = nullptr;
        return answers;
    };
    return captureScreen(view_->terminal(), scrollback, std::move(title), exchange);
}

bool SessionTerminalHost::engineLent() const { return standIn_ && view_ && &view_->terminal() == standIn_; }

std::unique_ptr<vt::Terminal> SessionTerminalHost::lendEngine() {
    restoreNow();
    if (!view_ || engineLent())
        return nullptr;
    // The stand-in shows the screen alone (a few dozen rows: read and
    // rebuilt here in well under a frame), as a restore would.
    std::unique_ptr<vt::Terminal> standIn = view_->blankEngine();
    const ScreenSnapshot screen = takeSnapshot(0, std::nullopt);
    vt::Terminal& into = *standIn;
    replayScreen(into, screen, [&into](std::string_view bytes) { into.feed(bytes); });
    standIn_ = standIn.get();
    // Held from here on; shown once the engine is back unless something
    // else held it first (a release under way goes on then).
    releaseOnReturn_ = !heldOutput || releasing_;
    holdOutput();
    return view_->exchangeEngine(std::move(standIn));
}

std::unique_ptr<vt::Terminal> SessionTerminalHost::returnEngine(std::unique_ptr<vt::Terminal> engine) {
    if (!engine || !engineLent())
        return engine; // the screen was replaced meanwhile, or the view is gone
    standIn_ = nullptr;
    view_->adoptEngine(std::move(engine));
    view_->showReplayed();
    memoryRelease::soon();
    if (std::exchange(releaseOnReturn_, false))
        releaseHeldOutput();
    else if (!screenToCome_)
        for (auto& then : std::exchange(screenWaiters_, {}))
            then();
    return nullptr;
}

void SessionTerminalHost::restoreSnapshot(const ScreenSnapshot& snapshot) {
    const bool release = endLending();
    replyInterceptor = [](std::string_view) {};
    replayScreen(view_->terminal(), snapshot, [this](std::string_view bytes) { view_->feed(bytes); });
    replyInterceptor = nullptr;
    view_->showReplayed();
    if (release)
        releaseHeldOutput();
}

void SessionTerminalHost::adoptRestoredEngine(std::unique_ptr<vt::Terminal> engine) {
    const bool release = endLending();
    view_->adoptEngine(std::move(engine));
    view_->showReplayed();
    // The blank engine it replaced and the replay's buffers are gone.
    memoryRelease::soon();
    if (release)
        releaseHeldOutput();
}

// A screen put in place while the engine is lent replaces it: the engine
// given back later is not taken, and a release the lending put off goes
// ahead after that screen instead (true: it is due).
bool SessionTerminalHost::endLending() {
    if (!engineLent())
        return false;
    standIn_ = nullptr;
    return std::exchange(releaseOnReturn_, false);
}

QObject* SessionTerminalHost::lifetimeObject() { return view_.data(); }

std::unique_ptr<vt::Terminal> SessionTerminalHost::blankScreenEngine() { return view_->blankEngine(); }

void SessionTerminalHost::holdOutput() {
    if (releasing_ && heldOutput) {
        // A release under way stops: what it has not shown stays held.
        releasing_ = false;
        heldOutput->erase(0, shownOfHeld_);
        if (clearInHeldOutput_)
            clearInHeldOutput_ = *clearInHeldOutput_ - std::min(*clearInHeldOutput_, shownOfHeld_);
        shownOfHeld_ = 0;
    }
    if (!heldOutput)
        heldOutput.emplace();
}

void SessionTerminalHost::releaseHeldOutput() {
    if (engineLent()) {
        releaseOnReturn_ = true; // shown after the engine, once it is back
        return;
    }
    screenToCome_ = false;
    if (releasing_)
        return; // under way: the rest follows
    releasing_ = true;
    shownOfHeld_ = 0;
    heldAtSlice_ = heldOutput ? heldOutput->size() : 0;
    showHeldSlice();
}

// The next slice of the held output shown: a bounded share of a turn's
// work, and whatever arrived since the slice before, so the backlog only
// shrinks however fast the program prints; the rest on a later turn.
// Output read meanwhile joins the held bytes, in order. Once all of it is
// shown, holding stops and what waited for the screen runs.
void SessionTerminalHost::showHeldSlice() {
    if (!releasing_)
        return;
    // With the view gone nothing shows it any more.
    if (heldOutput && view_ && shownOfHeld_ < heldOutput->size()) {
        const std::string_view held = *heldOutput;
        const std::size_t end =
            std::min(held.size(), shownOfHeld_ + heldSliceBytes + (held.size() - heldAtSlice_));
        if (clearInHeldOutput_ && *clearInHeldOutput_ <= end) {
            // The clear asked while the screen was still to come lands where
            // it was asked: after what had been held until then.
            const std::size_t at = std::max(*clearInHeldOutput_, shownOfHeld_);
            view_->feed(held.substr(shownOfHeld_, at - shownOfHeld_));
            view_->feed("\x1b[3J");
            shownOfHeld_ = at;
            clearInHeldOutput_.reset();
        }
        view_->feed(held.substr(shownOfHeld_, end - shownOfHeld_));
        shownOfHeld_ = end;
        heldAtSlice_ = held.size();
        if (shownOfHeld_ < held.size()) {
            QTimer::singleShot(0, this, [this] { showHeldSlice(); });
            return;
        }
    }
    releasing_ = false;
    shownOfHeld_ = 0;
    if (clearInHeldOutput_ && view_)
        view_->feed("\x1b[3J"); // asked after everything held
    heldOutput.reset();
    clearInHeldOutput_.reset();
    // Run after the state is settled: a waiter may read or clear again.
    auto waiters = std::exchange(screenWaiters_, {});
    for (auto& then : waiters)
        then();
}

void SessionTerminalHost::showAnsweredOutput(std::string_view bytes) {
    if (!view_ || bytes.empty())
        return;
    replyInterceptor = [](std::string_view) {};
    view_->showOutput(bytes);
    replyInterceptor = nullptr;
}

void SessionTerminalHost::restoreWhenNeeded(std::function<void()> rebuild) {
    // Shown, or awaited by a reader: the screen is needed now.
    if ((view_ && view_->isVisible()) || !screenWaiters_.empty()) {
        rebuild();
        return;
    }
    pendingRebuild_ = std::move(rebuild);
}

void SessionTerminalHost::screenComesLater() {
    if (heldOutput)
        screenToCome_ = true;
}

void SessionTerminalHost::whenScreenWhole(std::function<void()> then) {
    restoreNow(); // a screen that is here already is rebuilt now
    if ((screenToCome_ || engineLent() || releasing_) && view_) {
        screenWaiters_.push_back(std::move(then));
        return;
    }
    then();
}

void SessionTerminalHost::clearScrollback() {
    restoreNow();
    if ((screenToCome_ || engineLent() || releasing_) && heldOutput) {
        clearInHeldOutput_ = heldOutput->size();
        return;
    }
    if (view_)
        view_->feed("\x1b[3J");
    memoryRelease::soon();
}

void SessionTerminalHost::restoreNow() { runPendingRebuild(); }

void SessionTerminalHost::runPendingRebuild() const {
    if (!pendingRebuild_)
        return;
    // Taken first: the rebuild shows the view's content, which asks again.
    auto rebuild = std::move(pendingRebuild_);
    pendingRebuild_ = nullptr;
    rebuild();
}

void SessionTerminalHost::showNote(const std::string& text) {
    if (!view_)
        return;
    // On a line of its own, faint; the program's pen is otherwise kept.
    const bool midLine = view_->terminal().cursor().col > 0;
    const std::string line = std::string(midLine ? "\r\n" : "") + "\x1b[2m" + text + "\x1b[22m\r\n";
    if ((engineLent() || releasing_) && heldOutput)
        heldOutput->append(line); // after what is still held
    else
        view_->feed(line);
}

std::string SessionTerminalHost::handOverInput() {
    // Each sends as typed, in the order promised, and its ticket goes with
    // it; one promised meanwhile goes too.
    while (!promisedInput_.empty()) {
        auto first = promisedInput_.begin();
        std::function<void()> sendNow = std::move(first->second);
        promisedInput_.erase(first);
        sendNow();
    }
    return process_.handOverInput();
}

void SessionTerminalHost::nudgeRedraw() {
    if (!process_.running())
        return;
    PtyWindowSize size = ptyWindowSize();
    if (size.rows < 2)
        return;
    if (process_.childfd() >= 0) {
        PtyWindowSize smaller = size;
        smaller.rows = std::uint16_t(size.rows - 1);
        setPtyWindowSize(process_.childfd(), smaller);
    }
    // The timer's context is the terminal: gone with it, nothing runs.
    QTimer::singleShot(nudgeRestoreDelay, this, [this] {
        if (!process_.running() || process_.childfd() < 0)
            return;
        setPtyWindowSize(process_.childfd(), ptyWindowSize());
    });
}

}  // namespace zorvik
