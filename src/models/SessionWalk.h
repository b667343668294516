#pragma once

namespace zorvik {

class SessionStore;

// Moving the focus through the window's sessions from the keyboard: to the
// next session waiting for the user, or one step along the sidebar's
// sessions or its groups (collapsed groups skipped). Made over the store
// for each use; main thread only.
class SessionWalk {
public:
    explicit SessionWalk(SessionStore& store) : store_(store) {}

    // The waiting session after the focused one, in waiting order, round
    // the end; the first when the focused one does not wait.
    void focusNextWaiting();
    // `step` sessions on in the sidebar (back when negative), round the end.
    void walkSessions(int step);
    // The first session of the group `step` groups on, round the end.
    void walkGroups(int step);

private:
    SessionStore& store_;
};

} // namespace zorvik
