#pragma once

namespace zorvik {

class SessionGroups;
class SessionList;
class UsageRecorder;

// Moving the focus through the window's sessions from the keyboard: to the
// next session waiting for the user, or one step along the sidebar's
// sessions or its groups (collapsed groups skipped). Owned by the store;
// works over the sessions and their groups. Main thread only.
class SessionWalk {
public:
    // Every reference outlives this object.
    SessionWalk(SessionList& sessions, const SessionGroups& groups, UsageRecorder& record)
        : sessions_(sessions), groups_(groups), record_(record) {}

    // The waiting session after the focused one, in waiting order, round
    // the end; the first when the focused one does not wait.
    void focusNextWaiting();
    // `step` sessions on in the sidebar (back when negative), round the end.
    void walkSessions(int step);
    // The first session of the group `step` groups on, round the end.
    void walkGroups(int step);

private:
    SessionList& sessions_;
    const SessionGroups& groups_;
    UsageRecorder& record_;
};

} // namespace zorvik
