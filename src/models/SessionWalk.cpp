/*
 * Moves the focus between sessions from the keyboard or another command: to the next one that
 * needs the user, through the sidebar, or from group to group. Each walk builds a list of possible
 * targets, finds the focused session in it and steps with wraparound. The two sidebar walks leave
 * out collapsed groups and record their use once the focus has moved.
 */
#include "models/SessionWalk.h"

#include "models/Session.h"
#include "models/SessionGroups.h"
#include "models/SessionList.h"
#include "models/UsageRecorder.h"
#include "telemetry/TelemetryEvent.h"

#include <algorithm>

namespace zorvik {

namespace {

// In C++ the remainder keeps the sign of the dividend, so size is added before the second one: for
// -1 of 3, -1 becomes 2, the last index. n must not be zero; callers return early on empty lists.
std::size_t wrapped(long long index, std::size_t n) {
    const auto size = static_cast<long long>(n);
    return static_cast<std::size_t>(((index % size) + size) % size);
}

} // namespace

void SessionWalk::focusNextWaiting() {
    std::vector<Session*> waiting;
    for (Session* s : sessions_.displaySessions())
        if (s->agent().status().needsYou())
            waiting.push_back(s);
    waiting = StatusSnapshot::waitingOrder(waiting, [](Session* s) -> const StatusSnapshot& { return s->agent().status(); });
    if (waiting.empty())
        return;
    auto current = sessions_.focusedSessionID()
                       ? std::find_if(waiting.begin(), waiting.end(),
                                      [&](Session* s) { return s->id() == *sessions_.focusedSessionID(); })
                       : waiting.end();
    // When the focus is on a session that is not waiting, or on none, the walk starts at the head
    // of the waiting order.
    if (current == waiting.end()) {
        sessions_.focus(waiting.front()->id());
        return;
    }
    const std::size_t next = wrapped(current - waiting.begin() + 1, waiting.size());
    sessions_.focus(waiting[next]->id());
}

void SessionWalk::walkSessions(int step) {
    const auto list = groups_.sidebarSessions();
    if (list.empty() || step == 0)
        return;
    // Holds indices into list in ascending order, which lets the searches below compare them with
    // the focused position.
    std::vector<std::size_t> visible;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const auto& group = list[i]->groupID();
        if (!group || !groups_.collapsed().count(*group))
            visible.push_back(i);
    }
    if (visible.empty()) // everything sits in collapsed groups: walk through all of it
        for (std::size_t i = 0; i < list.size(); ++i)
            visible.push_back(i);

    std::optional<std::size_t> position;
    if (sessions_.focusedSessionID()) {
        for (std::size_t i = 0; i < list.size(); ++i)
            if (list[i]->id() == *sessions_.focusedSessionID()) {
                position = i;
                break;
            }
    }

    std::size_t target;
    if (!position) {
        // With no focused session in the list, a backward step enters at the end and a forward
        // step at the start.
        target = step < 1 ? visible.back() : visible.front();
    } else if (auto k = std::find(visible.begin(), visible.end(), *position); k != visible.end()) {
        target = visible[wrapped(static_cast<long long>(k - visible.begin()) + step, visible.size())];
    } else if (step < 1) {
        // The focused session is hidden in a collapsed group, so the nearest visible one on that
        // side is taken. With visible 0, 1, 5 and position 3, going back gives 1 and going forward
        // gives 5.
        auto before = std::find_if(visible.rbegin(), visible.rend(), [&](std::size_t i) { return i < *position; });
        target = before != visible.rend() ? *before : visible.back();
    } else {
        auto after = std::find_if(visible.begin(), visible.end(), [&](std::size_t i) { return i > *position; });
        target = after != visible.end() ? *after : visible.front();
    }
    sessions_.focus(list[target]->id());
    record_.record(TelemetryEvent::FeatureUsed{Feature::sessionWalked});
}

void SessionWalk::walkGroups(int step) {
    std::vector<SidebarSection> kept;
    // The section without a group has no ID to collapse, so it is kept whenever it has sessions.
    for (auto& section : groups_.sections())
        if (!section.sessions.empty() && (!section.group || !groups_.collapsed().count(section.group->id)))
            kept.push_back(std::move(section));
    if (kept.size() < 2 || step == 0)
        return;

    std::optional<std::string> current;
    if (sessions_.focusedSessionID())
        if (Session* focused = sessions_.session(*sessions_.focusedSessionID()))
            current = groups_.groupOf(*focused);
    std::size_t index = 0;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        // The section without a group yields an empty ID, which matches a focused session that
        // belongs to no group.
        const std::optional<std::string> id = kept[i].group ? std::optional(kept[i].group->id) : std::nullopt;
        if (id == current) {
            index = i;
            break;
        }
    }
    const auto& target = kept[wrapped(static_cast<long long>(index) + step, kept.size())];
    // Empty sections were left out above, so front() has a session to return.
    sessions_.focus(target.sessions.front()->id());
    record_.record(TelemetryEvent::FeatureUsed{Feature::groupWalked});
}

} // namespace zorvik
