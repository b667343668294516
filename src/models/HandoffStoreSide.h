#pragma once

#include "models/HandoffSessionRecord.h"
#include "models/HandoffStoreRecord.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zorvik {

class MovableTerminal;

// The store and its sessions as they travel in a live update: the welcome
// of the giving side, the journal of the receiving side's trial.
struct HandoffPicture {
    HandoffStoreRecord store;
    std::vector<HandoffSessionRecord> sessions;
    bool operator==(const HandoffPicture&) const = default;
};

// What a giving side's store offers a live update: what to pack. The
// store's own handoff part is the implementer; tests stand in. Main thread.
class HandoffPacking {
public:
    virtual ~HandoffPacking() = default;
    // The store and its sessions for the welcome.
    virtual HandoffPicture picture() const = 0;
    // The store's part of it alone, as it is now.
    virtual HandoffStoreRecord storeRecord() const { return picture().store; }
    // The panes to hand over, by session id, quick terminals included.
    virtual std::map<std::string, MovableTerminal*> panes() const = 0;
    // Scrollback lines and title to capture for one pane.
    virtual std::int64_t captureScrollback(const std::string& id) const = 0;
    virtual std::optional<std::string> captureTitle(const std::string& id) const = 0;
};

// What a receiving side's store offers a live update: what to adopt. The
// store's own handoff part is the implementer; tests stand in. Main thread.
class HandoffAdopting {
public:
    virtual ~HandoffAdopting() = default;
    // The sessions of a welcome rebuilt (without shells); their panes by id.
    virtual std::map<std::string, MovableTerminal*> adopt(const HandoffStoreRecord& store,
                                                      const std::vector<HandoffSessionRecord>& sessions) = 0;
    // A rebuilt session whose terminal never came is dropped.
    virtual void discard(const std::string& id) = 0;
    // Whether session `id`'s pane shows as soon as this side takes over.
    virtual bool shownAtTakeOver(const std::string& /*id*/) const { return true; }
    // The store's current picture, for the trial's journal.
    virtual HandoffPicture picture() const = 0;
};

} // namespace zorvik
