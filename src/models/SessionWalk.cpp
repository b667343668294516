#include "models/SessionWalk.h"

#include "models/SessionStore.h"
#include "telemetry/Telemetry.h"

#include <algorithm>

namespace zorvik {

namespace {

std::size_t wrapped(long long index, std::size_t n) {
    const auto size = static_cast<long long>(n);
    return static_cast<std::size_t>(((index % size) + size) % size);
}

} // namespace

void SessionWalk::focusNextWaiting() {
    std::vector<Session*> waiting;
    for (Session* s : store_.displaySessions())
        if (s->agent().status().needsYou())
            waiting.push_back(s);
    waiting = StatusSnapshot::waitingOrder(waiting, [](Session* s) -> const StatusSnapshot& { return s->agent().status(); });
    if (waiting.empty())
        return;
    auto current = store_.focusedSessionID()
                       ? std::find_if(waiting.begin(), waiting.end(),
                                      [&](Session* s) { return s->id() == *store_.focusedSessionID(); })
                       : waiting.end();
    if (current == waiting.end()) {
        store_.focus(waiting.front()->id());
        return;
    }
    const std::size_t next = wrapped(current - waiting.begin() + 1, waiting.size());
    store_.focus(waiting[next]->id());
}

void SessionWalk::walkSessions(int step) {
    const auto list = store_.groups().sidebarSessions();
    if (list.empty() || step == 0)
        return;
    std::vector<std::size_t> visible;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const auto& group = list[i]->groupID();
        if (!group || !store_.groups().collapsed().count(*group))
            visible.push_back(i);
    }
    if (visible.empty()) // everything sits in collapsed groups: walk through all of it
        for (std::size_t i = 0; i < list.size(); ++i)
            visible.push_back(i);

    std::optional<std::size_t> position;
    if (store_.focusedSessionID()) {
        for (std::size_t i = 0; i < list.size(); ++i)
            if (list[i]->id() == *store_.focusedSessionID()) {
                position = i;
                break;
            }
    }

    std::size_t target;
    if (!position) {
        target = step < 1 ? visible.back() : visible.front();
    } else if (auto k = std::find(visible.begin(), visible.end(), *position); k != visible.end()) {
        target = visible[wrapped(static_cast<long long>(k - visible.begin()) + step, visible.size())];
    } else if (step < 1) {
        auto before = std::find_if(visible.rbegin(), visible.rend(), [&](std::size_t i) { return i < *position; });
        target = before != visible.rend() ? *before : visible.back();
    } else {
        auto after = std::find_if(visible.begin(), visible.end(), [&](std::size_t i) { return i > *position; });
        target = after != visible.end() ? *after : visible.front();
    }
    store_.focus(list[target]->id());
    store_.recordEvent(TelemetryEvent::FeatureUsed{Feature::sessionWalked});
}

void SessionWalk::walkGroups(int step) {
    std::vector<SidebarSection> kept;
    for (auto& section : store_.groups().sections())
        if (!section.sessions.empty() && (!section.group || !store_.groups().collapsed().count(section.group->id)))
            kept.push_back(std::move(section));
    if (kept.size() < 2 || step == 0)
        return;

    std::optional<std::string> current;
    if (store_.focusedSessionID())
        if (Session* focused = store_.session(*store_.focusedSessionID()))
            current = store_.groups().groupOf(*focused);
    std::size_t index = 0;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        const std::optional<std::string> id = kept[i].group ? std::optional(kept[i].group->id) : std::nullopt;
        if (id == current) {
            index = i;
            break;
        }
    }
    const auto& target = kept[wrapped(static_cast<long long>(index) + step, kept.size())];
    store_.focus(target.sessions.front()->id());
    store_.recordEvent(TelemetryEvent::FeatureUsed{Feature::groupWalked});
}

} // namespace zorvik
