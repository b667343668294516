#pragma once

#include <map>
#include <memory>
#include <string>

namespace zorvik {

class Session;
class SessionStore;

// Each session's scratch quick terminal: a shell in its owner's folder that
// shows over the owner, is toggled with one key, can become a session of
// its own, and ends with its owner. Which owners' quick terminals are shown
// and whether one has the keyboard is window state (`WindowState`); this
// holds the terminals. Owned by the store, which it uses for the focused
// session, new sessions and the live update's reports; a change of the set
// is a change of the store. Main thread only.
class QuickTerminals final {
public:
    using ByOwner = std::map<std::string, std::shared_ptr<Session>>;

    explicit QuickTerminals(SessionStore& store) : store_(store) {}
    QuickTerminals(const QuickTerminals&) = delete;
    QuickTerminals& operator=(const QuickTerminals&) = delete;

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
    // Takes `terminal` as the owner's quick terminal, wired to the store
    // (its notices, focus, end and the live update's reports).
    void adopt(const std::string& ownerID, std::shared_ptr<Session> terminal);
    // Drops the owner's entry without touching its shell, and hides it.
    void forget(const std::string& ownerID);

private:
    void wire(Session& quick, const std::string& ownerID);
    // The owner's quick terminal is no longer shown.
    void hide(const std::string& ownerID);

    SessionStore& store_;
    ByOwner terminals_;
};

} // namespace zorvik
