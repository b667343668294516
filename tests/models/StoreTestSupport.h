#pragma once

#include "EventLoop.h"
#include "SessionTestSupport.h"
#include "SettingsSaves.h"
#include "models/SessionStore.h"
#include "models/StoreAssembly.h"
#include "telemetry/TelemetryEvent.h"

#include <initializer_list>
#include <string>
#include <vector>

namespace zorvik::test {

// A store over terminal doubles; sessions are named by short ids. The
// neighbours given are called, but none is started.
struct StoreFixture : SessionFixture {
    StoreAssembly parts;
    SessionStore& store = parts.store();
    std::vector<std::string> usage;

    explicit StoreFixture(StoreServices neighbours = {})
        : parts(*config, std::move(neighbours), StoreAssembly::Start::nothing) {
        store.setEventRecorder([this](const TelemetryEvent& e) {
            if (const auto* used = std::get_if<TelemetryEvent::FeatureUsed>(&e.kind()))
                usage.emplace_back(rawValue(used->feature));
        });
    }

    Session& add(const std::string& id, std::optional<std::string> group = std::nullopt) {
        auto s = std::shared_ptr<Session>(make(static_cast<std::int64_t>(store.sessions().size()) + 1, {}, false,
                                               false, id));
        s->setGroupID(std::move(group));
        store.appendSession(s);
        return *s;
    }

    void addAll(std::initializer_list<const char*> ids) {
        for (const char* id : ids)
            add(id);
    }

    Session& get(const std::string& id) { return *store.session(id); }

    static std::vector<std::string> ids(const std::vector<Session*>& sessions) {
        std::vector<std::string> out;
        for (Session* s : sessions)
            out.push_back(s->id());
        return out;
    }

    // "group name: a b c" per section; "-" for the ungrouped one.
    std::vector<std::string> sections() const {
        std::vector<std::string> out;
        for (const auto& section : store.groups().sections()) {
            std::string line = section.group ? section.group->name : "-";
            line += ":";
            for (Session* s : section.sessions)
                line += " " + s->id();
            out.push_back(line);
        }
        return out;
    }

    // A group with a readable name whose id the tests can use.
    std::string group(const std::string& name) { return store.groups().create(name, std::nullopt); }

    // Lets the coalesced saves run, and the settings' reach the disk.
    void settle() {
        drainMainQueue();
        ASSERT_TRUE(settingsSaved(*config));
    }
};

// `since` in seconds since 1970.
inline StatusSnapshot waiting(SessionState state, double since) {
    StatusSnapshot s;
    s.state = state;
    s.waitingSince = WallTimes::fromSeconds(since);
    return s;
}

using Ids = std::vector<std::string>;

} // namespace zorvik::test
