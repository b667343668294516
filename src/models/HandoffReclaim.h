#pragma once

#include "models/HandoffSessionRecord.h"
#include "models/HandoffStoreRecord.h"

#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace zorvik {

// What a live update that was rolled back gives back to the giving side's
// store: the pseudo-terminal masters it kept, the sessions the new version
// opened and closed during its trial, and the newest picture it sent. The
// descriptors belong to whoever holds the value.
struct HandoffReclaim {
    struct Terminal {
        int fd = -1;   // a pseudo-terminal master
        pid_t pid = 0; // the child on it
        bool operator==(const Terminal&) const = default;
    };
    struct Created {
        HandoffSessionRecord record;
        Terminal terminal;
        bool operator==(const Created&) const = default;
    };
    struct Journal {
        HandoffStoreRecord store;
        std::vector<HandoffSessionRecord> sessions;
        bool operator==(const Journal&) const = default;
    };

    std::map<std::string, Terminal> terminals; // by session id
    std::vector<Created> created;
    std::vector<std::string> closed;
    std::optional<Journal> latest;
    double trial = 0; // seconds from `ready` to the rollback; 0 without `ready`
    // The screens the new version gave back, encoded, by session id: what
    // its programs printed during the trial.
    std::map<std::string, std::string> screens;
    // Sessions whose output the new version read during the trial and did
    // not give back.
    std::vector<std::string> outputLost;
    // The typed input the new version held or had not written, by session
    // id: written after what this side had not written itself.
    std::map<std::string, std::string> input;

    // The line a session shows when what it printed during the trial is lost.
    static constexpr const char* lostNote =
        "What this session printed while the new version was tried could not be kept.";
};

} // namespace zorvik
