#pragma once

#include "models/Layout.h"
#include "models/ObservedValue.h"

#include <QMetaObject>
#include <QObject>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik {

class Session;

// The window's sessions: the list (quick terminals aside), the user's order
// of them, the pane layout, the focused session and the numbers given out.
// This is the view of the sessions the store's parts are handed; the store
// owns it. Main thread only.
//
// `changed()` is sent after every change of a value here and for every
// change inside a session whose changes are relayed; the parts that keep
// observed state of their own send it through `publishChange()`.
class SessionList final : public QObject {
    Q_OBJECT
public:
    explicit SessionList(QObject* parent = nullptr) : QObject(parent) {}
    ~SessionList() override;

    // Every session of the window, in the order they were added.
    const std::vector<std::shared_ptr<Session>>& sessions() const { return sessions_; }
    // The first session with exactly this id; quick terminals are not found.
    Session* session(std::string_view id) const;
    // Adds a session at the end of `sessions` and of `order`, and relays its
    // changes. A session whose id is already here is refused (false): ids
    // name sessions everywhere.
    bool append(std::shared_ptr<Session> session);
    // Takes the session with this id out of `sessions` and its id out of
    // `order`, and stops relaying its changes, nothing more: its shell, the
    // layout and the focus are the caller's. False (and nothing changed)
    // when none has the id.
    bool remove(const std::string& id);
    // Relays a session's (or quick terminal's) changes, in place of any
    // relay of its id before.
    void relayChanges(Session& session);
    // Stops relaying a session's (or quick terminal's) changes.
    void forgetChanges(const std::string& id);

    // The user's order of session ids; may name ids without a session and
    // miss sessions: readers tolerate both.
    const std::vector<std::string>& order() const { return order_; }
    void setOrder(std::vector<std::string> order) { publish(order_, std::move(order)); }
    const std::optional<Layout>& layout() const { return layout_; }
    void setLayout(std::optional<Layout> layout) { publish(layout_, std::move(layout)); }
    const std::optional<std::string>& focusedSessionID() const { return focusedSessionID_; }
    void setFocusedSessionID(std::optional<std::string> id) { publish(focusedSessionID_, std::move(id)); }
    // How many session numbers were given out; numbers are never reused.
    std::int64_t sessionCounter() const { return sessionCounter_; }
    void setSessionCounter(std::int64_t n) { sessionCounter_ = n; }

    // The user's order: `order` first (unknown ids skipped), then every
    // session missing from it, in the order they were added.
    std::vector<Session*> displaySessions() const;

    // Shows the session (in the focused session's pane when that one is
    // shown, else alone), focuses it and sends `focusGiven`. Nothing for an
    // unknown id.
    void focus(const std::string& sessionID);
    // The first session in display order, shown alone; none without one.
    void focusFirstDisplayed();

    // A part's own observed state changed: sends `changed()`.
    void publishChange() { emit changed(); }
    // What the user changed is worth keeping: asks for a save of the state
    // file on a later turn.
    void requestSave() { emit saveRequested(); }

signals:
    void changed();
    // `focus` showed and focused the session: the user is looking at it.
    void focusGiven(const std::string& sessionID);
    void saveRequested();

private:
    template <class T>
    void publish(T& field, T value) {
        if (assignIfChanged(field, std::move(value)))
            emit changed();
    }

    std::vector<std::shared_ptr<Session>> sessions_;
    std::vector<std::string> order_;
    std::optional<Layout> layout_;
    std::optional<std::string> focusedSessionID_;
    std::int64_t sessionCounter_ = 0;
    std::map<std::string, QMetaObject::Connection> relays_;
};

} // namespace zorvik
