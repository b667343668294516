#pragma once

#include <optional>
#include <string>

namespace zorvik {

class Session;

// Where the sessions' starts and closes are told while a live update may be
// on trial: the store's handoff part is the implementer and passes them on
// only during a trial. Main thread only.
class TrialReports {
public:
    virtual ~TrialReports() = default;
    // A session or quick terminal (`ownerID` names its owner) started its
    // shell.
    virtual void reportStart(Session& session, const std::optional<std::string>& ownerID) = 0;
    // A session or quick terminal was closed, or its shell ended.
    virtual void reportClose(const std::string& id) = 0;
};

} // namespace zorvik
