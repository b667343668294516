/*
 * Keeps at most one quick terminal per owner in a map, while the window state holds the ids of the
 * owners whose terminal is shown; hiding one therefore leaves its shell running. Toggling makes
 * the terminal on first use and passes it to adopt, which wires its callbacks before storing it.
 * Promotion moves the same Session object from the map into the session list. An exit of the shell
 * and a discard both end in forget, which drops the entry and the shown mark together.
 */
#include "models/QuickTerminals.h"

#include "models/HandoffHold.h"
#include "models/Session.h"
#include "models/SessionList.h"
#include "models/SessionMaker.h"
#include "models/SessionWiring.h"
#include "models/StateFile.h"
#include "models/TrialReports.h"
#include "models/WindowState.h"
#include "platform/MainQueue.h"
#include "telemetry/TelemetryClasses.h"
#include "telemetry/TelemetryEvent.h"

#include <QPointer>

namespace zorvik {

// The pointer is borrowed from the map's shared pointer, so do not keep it across a call that may
// drop or replace the entry.
Session* QuickTerminals::of(const std::string& ownerID) const {
    auto it = terminals_.find(ownerID);
    return it == terminals_.end() ? nullptr : it->second.get();
}

Session* QuickTerminals::current() const {
    const auto& focused = n_.sessions.focusedSessionID();
    return focused ? of(*focused) : nullptr;
}

bool QuickTerminals::isOpen() const {
    const auto& focused = n_.sessions.focusedSessionID();
    return focused && n_.windowState.quickTerminalOpenFor().count(*focused) > 0;
}

void QuickTerminals::toggle() {
    const auto& focused = n_.sessions.focusedSessionID();
    if (!focused)
        return;
    Session* owner = n_.sessions.session(*focused);
    if (!owner)
        return;
    const std::string ownerID = owner->id();
    WindowState& window = n_.windowState;
    if (window.quickTerminalOpenFor().count(ownerID)) {
        // Only the shown mark goes; the map entry stays, so the next toggle brings back the same
        // shell.
        hide(ownerID);
        window.setQuickTerminalFocused(false);
        return;
    }
    n_.window.reopenIfHidden();
    if (!terminals_.count(ownerID)) {
        // Asked only when a new terminal would be made; an existing one can still be shown.
        if (refusedByHandoff(n_.role(), window, "opened"))
            return;
        Profile profile;
        profile.id = Uuid::random();
        // Where the session is now, not where its last prompt said it was.
        profile.cwd = owner->readCurrentDirectory();
        adopt(ownerID, std::shared_ptr<Session>(n_.maker.fresh(Uuid::random().toString(), 0, profile, true)));
    }
    // The set is edited as a copy and handed back whole, so the change goes through the window
    // state's setter.
    auto open = window.quickTerminalOpenFor();
    open.insert(ownerID);
    window.setQuickTerminalOpenFor(std::move(open));
    window.setQuickTerminalFocused(true);
    n_.record.record(TelemetryEvent::FeatureUsed{Feature::quickTerminal});
}

void QuickTerminals::adopt(const std::string& ownerID, std::shared_ptr<Session> terminal) {
    wire(*terminal, ownerID);
    // Replaces an earlier terminal of this owner, releasing the map's hold on it.
    terminals_[ownerID] = std::move(terminal);
    n_.sessions.publishChange();
}

// Publishes only when an entry was really erased, but clears the shown mark in either case.
void QuickTerminals::forget(const std::string& ownerID) {
    if (terminals_.erase(ownerID))
        n_.sessions.publishChange();
    hide(ownerID);
}

void QuickTerminals::hide(const std::string& ownerID) {
    auto open = n_.windowState.quickTerminalOpenFor();
    if (open.erase(ownerID))
        n_.windowState.setQuickTerminalOpenFor(std::move(open));
}

void QuickTerminals::wire(Session& quick, const std::string& ownerID) {
    QPointer<QuickTerminals> self(this);
    // Copied as a string because the session itself may be gone when the posted call below runs.
    const std::string quickID = quick.id();
    quick.onTerminated = [self, ownerID, quickID](Session&) {
        // Posted rather than run at once: forget may release the last reference to the very
        // session whose onTerminated is still executing.
        MainQueue::post(self, [self, ownerID, quickID] {
            if (!self)
                return;
            // Only the owner's current quick terminal: a promoted or replaced
            // one is no longer this entry.
            if (Session* current = self->of(ownerID); current && current->id() == quickID)
                self->forget(ownerID);
            self->n_.sessions.forgetChanges(quickID);
            self->n_.reports.reportClose(quickID);
            self->hide(ownerID);
            self->n_.windowState.setQuickTerminalFocused(false);
        });
    };
    quick.onStarted = [self, ownerID](Session& started) {
        if (self)
            self->n_.reports.reportStart(started, ownerID);
    };
    quick.onNotice = [self](const std::string& text) {
        if (self)
            self->n_.windowState.flash(text, ToastTone::failure);
    };
    quick.onFocused = [self] {
        MainQueue::post(self, [self] {
            if (self)
                self->n_.windowState.setQuickTerminalFocused(true);
        });
    };
    n_.sessions.relayChanges(quick);
}

void QuickTerminals::promote() {
    const auto& focused = n_.sessions.focusedSessionID();
    if (!focused)
        return;
    const std::string ownerID = *focused;
    auto it = terminals_.find(ownerID);
    if (it == terminals_.end())
        return;
    WindowState& window = n_.windowState;
    if (refusedByHandoff(n_.role(), window, "opened"))
        return;
    // This second reference keeps the session alive when forget erases the map's own.
    std::shared_ptr<Session> quick = it->second;
    forget(ownerID);
    window.setQuickTerminalFocused(false);

    SessionList& sessions = n_.sessions;
    // With the counter at 4, a scratch terminal becomes session 5. One that is no longer scratch
    // keeps the number it has, though the counter still moves on.
    sessions.setSessionCounter(sessions.sessionCounter() + 1);
    if (quick->isScratch())
        quick->promote(sessions.sessionCounter());
    sessions.append(quick);
    n_.wiring.wireSession(*quick);
    sessions.focus(quick->id());
    n_.stateFile.persist();
    // The count already includes the session appended above.
    n_.record.record(TelemetryEvent::SessionSpawned{bucket(std::ssize(sessions.sessions()))});
    window.flash("Now a session \u2014 start the agent in a new session for status");
}

void QuickTerminals::discard(const std::string& ownerID) {
    if (Session* quick = of(ownerID)) {
        // Cleared before terminate so that the exit handler cannot run as well and report the same
        // close a second time.
        quick->onTerminated = nullptr;
        n_.sessions.forgetChanges(quick->id());
        if (quick->isRunning())
            quick->terminate();
        n_.reports.reportClose(quick->id());
    }
    // Comes last because it may destroy the session whose id is used above; it also clears the
    // shown mark when the owner had no terminal.
    forget(ownerID);
}

} // namespace zorvik
