#pragma once

#include "catalog/HandoffRole.h"
#include "models/StorePorts.h"

#include <QObject>

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace zorvik {

class Session;
class SessionList;
class SessionMaker;
class SessionWiring;
class StateFile;
class TrialReports;
class WindowState;

// Each session's scratch quick terminal: a shell in its owner's folder that
// shows over the owner, is toggled with one key, can become a session of
// its own, and ends with its owner. Which owners' quick terminals are shown
// and whether one has the keyboard is window state (`WindowState`); this
// holds the terminals. Owned by the store; works over the sessions (for the
// focused session and the promoted ones), the window state, the session
// maker, the wiring a promoted session gets, the state file, the trial's
// reports and the window port. A change of the set is a change of the
// sessions (`SessionList::publishChange`). Main thread only.
// A QObject only to guard the wired terminals' callbacks (it has no signals).
class QuickTerminals final : public QObject {
public:
    using ByOwner = std::map<std::string, std::shared_ptr<Session>>;

    // Every reference outlives this object.
    struct Neighbours {
        SessionList& sessions;
        WindowState& windowState;
        const SessionMaker& maker;
        SessionWiring& wiring;
        StateFile& stateFile;
        TrialReports& reports;
        const StoreWindowPort& window;
        UsageRecorder& record;
        std::function<HandoffRole()> role;
    };

    explicit QuickTerminals(Neighbours neighbours) : n_(std::move(neighbours)) {}

    // Every quick terminal, by its owner's id.
    const ByOwner& all() const { return terminals_; }
    // The owner's quick terminal; none when it has none.
    Session* of(const std::string& ownerID) const;
    // The focused session's quick terminal; none without one.
    Session* current() const;
    // The focused session's quick terminal is shown.
    bool isOpen() const;

    // Hides the focused session's quick terminal when shown; otherwise
    // shows it (reopening the window), starting it on first use, and gives
    // it the keyboard.
    void toggle();
    // The focused session's quick terminal becomes a numbered session of
    // the window, focused and saved.
    void promote();
    // Ends the owner's quick terminal (its owner closes) and hides it.
    void discard(const std::string& ownerID);
    // Takes `terminal` as the owner's quick terminal, wired to the sessions
    // (its notices, focus, end and the live update's reports).
    void adopt(const std::string& ownerID, std::shared_ptr<Session> terminal);
    // Drops the owner's entry without touching its shell, and hides it.
    void forget(const std::string& ownerID);

private:
    void wire(Session& quick, const std::string& ownerID);
    // The owner's quick terminal is no longer shown.
    void hide(const std::string& ownerID);

    Neighbours n_;
    ByOwner terminals_;
};

} // namespace zorvik
