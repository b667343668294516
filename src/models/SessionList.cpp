/*
 * Keeps the sessions in the order they were added and, apart from that, the user's order as plain
 * ids, which displaySessions merges for the views. Changes inside a session are passed on as this
 * list's own through one connection per id. Focusing also adjusts the layout, so the focused
 * session is a shown one.
 */
#include "models/SessionList.h"

#include "models/Session.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace zorvik {

SessionList::~SessionList() {
    for (auto& [id, connection] : relays_)
        QObject::disconnect(connection);
}

Session* SessionList::session(std::string_view id) const {
    for (const auto& s : sessions_)
        if (s->id() == id)
            return s.get();
    return nullptr;
}

bool SessionList::append(std::shared_ptr<Session> session) {
    if (!session || this->session(session->id()))
        return false;
    const std::string id = session->id();
    Session* raw = session.get();
    sessions_.push_back(std::move(session));
    // The order may already name this id; the session then takes that place instead of moving to
    // the end.
    if (std::find(order_.begin(), order_.end(), id) == order_.end())
        order_.push_back(id);
    relayChanges(*raw);
    emit changed();
    return true;
}

// The id is still read after the erase, so the string must not belong to the session being
// dropped. The signal comes from setOrder.
bool SessionList::remove(const std::string& id) {
    auto it = std::find_if(sessions_.begin(), sessions_.end(), [&](const auto& s) { return s->id() == id; });
    if (it == sessions_.end())
        return false;
    sessions_.erase(it);
    forgetChanges(id);
    auto order = order_;
    order.erase(std::remove(order.begin(), order.end(), id), order.end());
    setOrder(std::move(order));
    return true;
}

void SessionList::relayChanges(Session& session) {
    // Overwriting the stored connection would not disconnect it, and changes would be sent twice.
    forgetChanges(session.id());
    relays_[session.id()] = QObject::connect(&session, &Session::changed, this, &SessionList::changed);
}

void SessionList::forgetChanges(const std::string& id) {
    if (auto it = relays_.find(id); it != relays_.end()) {
        QObject::disconnect(it->second);
        relays_.erase(it);
    }
}

// With order b, x, a and sessions a, b, c this gives b, a, c: x has no session, and c is missing
// from the order.
std::vector<Session*> SessionList::displaySessions() const {
    std::vector<Session*> out;
    out.reserve(sessions_.size());
    // Views read this on every redraw: one pass over each list, not a scan
    // of the sessions per ordered id.
    std::unordered_map<std::string_view, Session*> byID;
    byID.reserve(sessions_.size());
    for (const auto& s : sessions_)
        byID.emplace(s->id(), s.get()); // the first session with an id wins
    std::unordered_set<std::string_view> ordered(order_.begin(), order_.end());
    for (const auto& id : order_)
        if (auto it = byID.find(id); it != byID.end())
            out.push_back(it->second);
    for (const auto& s : sessions_)
        if (!ordered.count(s->id()))
            out.push_back(s.get());
    return out;
}

void SessionList::focus(const std::string& sessionID) {
    if (!session(sessionID))
        return;
    if (layout_) {
        const auto leaves = layout_->leaves();
        const bool shown = std::find(leaves.begin(), leaves.end(), sessionID) != leaves.end();
        const bool focusedShown = focusedSessionID_ &&
                                  std::find(leaves.begin(), leaves.end(), *focusedSessionID_) != leaves.end();
        // With A and B shown and B focused, focusing C gives A and C. Focusing A leaves the layout
        // alone. If the focused session is not shown, C is shown alone.
        if (!shown && focusedShown)
            setLayout(layout_->replacingLeaf(*focusedSessionID_, Layout::leaf(sessionID)));
        else if (!shown)
            setLayout(Layout::leaf(sessionID));
    } else {
        setLayout(Layout::leaf(sessionID));
    }
    setFocusedSessionID(sessionID);
    // Sent last, so listeners find the layout and focus already updated.
    emit focusGiven(sessionID);
}

void SessionList::focusFirstDisplayed() {
    const auto display = displaySessions();
    if (display.empty()) {
        setFocusedSessionID(std::nullopt);
        setLayout(std::nullopt);
        return;
    }
    setFocusedSessionID(display.front()->id());
    setLayout(Layout::leaf(display.front()->id()));
}

} // namespace zorvik
