// The state file alone, over a list of sessions and their groups: a save
// asked for through the list lands once on a later turn, only when the
// process's part in a live update lets it write, and a restore remakes
// the sessions through the maker it is handed.
#include "EventLoop.h"
#include "StoreLifecycleSupport.h"
#include "StorePartRig.h"
#include "models/SessionGroups.h"
#include "models/StateFile.h"
#include "models/UnsavedNotice.h"
#include "models/WindowState.h"

#include <gtest/gtest.h>

namespace zorvik::test {
namespace {

struct StateFileRig : StorePartRig {
    SessionGroups groups{sessions, *config};
    WindowState windowState{clock, usage};
    FakeStoreAgents agents;
    HandoffRole role = HandoffRole::none;
    UnsavedNotice unsaved{windowState, *config};
    StateFile file{sessions, groups, windowState, *config, agents, [this] { return role; }, unsaved};

    // What the file holds once what was saved so far is on it.
    std::optional<PersistedState> onDisk() const {
        file.waitForWrites();
        return PersistedState::decode(LifecycleFixture::read(file.path()));
    }
};

TEST(StateFileAlone, ASaveAskedThroughTheListIsWrittenOnceOnALaterTurn) {
    StateFileRig r;
    r.add("a").setCustomName("build");
    r.add("b");
    r.sessions.requestSave();
    r.sessions.requestSave();
    EXPECT_TRUE(r.file.savePending());
    EXPECT_FALSE(std::filesystem::exists(r.file.path()));
    drainMainQueue();
    EXPECT_FALSE(r.file.savePending());
    const auto saved = r.onDisk();
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->sessions.size(), 2u);
    EXPECT_EQ(saved->sessions[0].customName, "build");

    // A process that no longer holds the sessions leaves the file alone.
    r.role = HandoffRole::watching;
    r.groups.create("Later", "b");
    r.file.save();
    EXPECT_FALSE(r.onDisk()->groups.value_or(std::vector<SessionGroup>{}).size());
    r.role = HandoffRole::none;
    r.file.save();
    EXPECT_EQ(r.onDisk()->groups.value_or(std::vector<SessionGroup>{}).size(), 1u);
}

TEST(StateFileAlone, ARestoreRemakesTheSessionsThroughTheMakerGiven) {
    StateFileRig r;
    r.add("a").setCustomName("kept");
    r.groups.create("G", "a");
    r.file.save();

    StateFileRig again;
    r.file.waitForWrites();
    LifecycleFixture::write(again.file.path(), LifecycleFixture::read(r.file.path()));
    std::vector<std::optional<Profile>> made;
    again.file.restore([&](const std::optional<Profile>& profile) {
        made.push_back(profile);
        std::shared_ptr<Session> s = again.make(static_cast<std::int64_t>(made.size()), profile);
        again.sessions.append(s);
        return s.get();
    });
    ASSERT_EQ(made.size(), 1u);
    ASSERT_EQ(again.sessions.sessions().size(), 1u);
    Session& restored = *again.sessions.sessions().front();
    EXPECT_EQ(restored.customTitle(), "kept");
    ASSERT_EQ(again.groups.list().size(), 1u);
    EXPECT_EQ(restored.groupID(), again.groups.list().front().id);
    EXPECT_EQ(again.sessions.focusedSessionID(), restored.id()) << "the first restored session is focused";
}

} // namespace
} // namespace zorvik::test
