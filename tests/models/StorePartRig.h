#pragma once

#include "ManualScheduler.h"
#include "ScriptedStorePorts.h"
#include "SessionTestSupport.h"
#include "models/SessionList.h"
#include "models/StorePorts.h"

#include <memory>
#include <string>
#include <vector>

namespace zorvik::test {

// What one of the store's parts is built over when it is tested alone: the
// sessions (terminal doubles, short ids), a clock moved by hand, and the
// window and notification ports recording what they are asked, and the
// usage events recorded.
struct StorePartRig : SessionFixture {
    SessionList sessions;
    ManualScheduler clock;
    ScriptedWindowPort window;
    ScriptedNotificationPort notifications;
    RecordedUsage usage;
    std::vector<StoreAlert> alerts;
    std::vector<int> answers; // consumed in order; none left: the last button
    std::vector<SessionNotification> posted;
    std::vector<std::string> withdrawn;
    std::vector<int> badges;
    int attentionRequests = 0;
    int saveRequests = 0;
    int changes = 0;

    StorePartRig() {
        window.onAsk = [this](const StoreAlert& alert) {
            alerts.push_back(alert);
            if (answers.empty())
                return -1;
            const int answer = answers.front();
            answers.erase(answers.begin());
            return answer;
        };
        notifications.onPost = [this](const SessionNotification& n) { posted.push_back(n); };
        notifications.onWithdraw = [this](const std::string& id) { withdrawn.push_back(id); };
        notifications.onBadge = [this](int n) { badges.push_back(n); };
        notifications.onAttention = [this] { ++attentionRequests; };
        QObject::connect(&sessions, &SessionList::saveRequested, [this] { ++saveRequests; });
        QObject::connect(&sessions, &SessionList::changed, [this] { ++changes; });
    }

    Session& add(const std::string& id) {
        std::shared_ptr<Session> s = make(static_cast<std::int64_t>(sessions.sessions().size()) + 1, {}, false, false, id);
        sessions.append(s);
        return *s;
    }

    FakeSessionTerminal& terminalOf(Session& s) { return static_cast<FakeSessionTerminal&>(s.terminal()); }
};

} // namespace zorvik::test
