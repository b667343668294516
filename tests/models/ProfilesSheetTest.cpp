// The profiles sheet alone: over the sessions (for the focused folder), the
// window state, the settings and the window port.
#include "EventLoop.h"
#include "SessionPartsRig.h"
#include "models/Profiles.h"
#include "models/ProfilesSheet.h"

#include <gtest/gtest.h>

namespace zorvik::test {
namespace {

struct SheetRig : SessionPartsRig {
    int activations = 0;
    ProfilesSheet sheet{sessions, windowState, *config, window, recorder()};

    SheetRig() {
        window.onActivate = [this](const std::string&) { ++activations; };
    }
};

TEST(ProfilesSheetAlone, ANewProfileTakesTheFocusedSessionsFolder) {
    SheetRig r;
    const auto folder = r.home.path() / "proj";
    std::filesystem::create_directories(folder);
    Profile profile;
    profile.id = Uuid::random();
    profile.cwd = folder.string();
    r.sessions.append(r.make(1, profile, false, false, "a"));
    r.sessions.focus("a");
    const std::optional<Uuid> id = r.sheet.newProfile();
    ASSERT_TRUE(id);
    ASSERT_EQ(r.config->profiles().size(), 1u);
    EXPECT_EQ(r.config->profiles()[0].id, *id);
    EXPECT_EQ(r.config->profiles()[0].cwd, folder.string());
    EXPECT_EQ(r.events, std::vector<TelemetryEvent>{TelemetryEvent::FeatureUsed{Feature::profileCreated}});
}

TEST(ProfilesSheetAlone, OpeningReopensTheWindowAndShowsTheSheetOnTheNextTurn) {
    SheetRig r;
    Profiles profiles(*r.config);
    const Uuid first = profiles.create(std::string("first"), "/", std::nullopt);
    const Uuid second = profiles.create(std::string("second"), "/", std::nullopt);
    r.windowVisible = false;
    r.windowState.setProfilesSelection(Uuid::random()); // deleted elsewhere
    r.sheet.open(false);
    EXPECT_EQ(r.reopened, 1);
    EXPECT_EQ(r.activations, 1);
    EXPECT_EQ(r.windowState.profilesSelection(), first);
    EXPECT_FALSE(r.windowState.isOpen(Overlay::profiles));
    ASSERT_TRUE(spinUntil([&] { return r.windowState.isOpen(Overlay::profiles); }));

    r.sheet.deleteProfile(first);
    EXPECT_EQ(r.windowState.profilesSelection(), second) << "the selection moves to the one in its place";
}

} // namespace
} // namespace zorvik::test
