// The live settings alone: the hot key and the look follow the settings
// and the process's part in a live update, through the window port.
#include "StorePartRig.h"
#include "models/LiveSettings.h"

#include <gtest/gtest.h>

namespace zorvik::test {
namespace {

// A hot key that counts how many are held and fires when told.
struct FakeHotKey final : GlobalHotKey {
    GlobalHotKey::OnFire fire;
    int& held;
    FakeHotKey(GlobalHotKey::OnFire f, int& h) : fire(std::move(f)), held(h) { ++held; }
    ~FakeHotKey() override { --held; }
    bool active() const override { return true; }
};

struct LiveRig : StorePartRig {
    LiveSettings::QuickTerminalsByOwner quickTerminals;
    HandoffRole role = HandoffRole::none;
    int held = 0;
    FakeHotKey* key = nullptr;
    std::vector<std::uint32_t> toggles;
    std::vector<bool> looks;
    LiveSettings live{sessions,
                      quickTerminals,
                      *config,
                      window,
                      [this](GlobalHotKey::OnFire onFire) {
                          auto made = std::make_unique<FakeHotKey>(std::move(onFire), held);
                          key = made.get();
                          return made;
                      },
                      [this] { return role; }};

    LiveRig() {
        window.onToggleSummonPanel = [this](const HotKeyPress& press) { toggles.push_back(press.x11Time); };
        window.onSetLightAppearance = [this](bool light) { looks.push_back(light); };
    }
};

TEST(LiveSettingsAlone, TheHotKeyIsHeldWhileTheSettingAndTheRoleAllowIt) {
    LiveRig r;
    r.config->setGlobalSummonEnabled(true);
    r.live.reconcileGlobalHotKey();
    r.live.reconcileGlobalHotKey();
    EXPECT_EQ(r.held, 1) << "one key, however often reconciled";
    r.key->fire(HotKeyPress{42, {}});
    EXPECT_EQ(r.toggles, std::vector<std::uint32_t>{42});

    r.role = HandoffRole::watching;
    r.live.reconcileGlobalHotKey();
    EXPECT_EQ(r.held, 0) << "a process that hands its sessions over gives the key up";
    r.role = HandoffRole::none;
    r.live.reconcileGlobalHotKey();
    EXPECT_EQ(r.held, 1);
    r.config->setGlobalSummonEnabled(false);
    r.live.reconcileGlobalHotKey();
    EXPECT_EQ(r.held, 0);
}

TEST(LiveSettingsAlone, EveryTerminalTakesTheSettingsAndTheLookIsSetOncePerChange) {
    LiveRig r;
    Session& a = r.add("a");
    r.quickTerminals["a"] = std::shared_ptr<Session>(r.make(0, {}, true));
    Session& quick = *r.quickTerminals["a"];
    const int before = r.terminalOf(a).settingsApplied;
    const int quickBefore = r.terminalOf(quick).settingsApplied;
    r.live.applySettingsToAll();
    r.live.applySettingsToAll();
    EXPECT_EQ(r.terminalOf(a).settingsApplied, before + 2);
    EXPECT_EQ(r.terminalOf(quick).settingsApplied, quickBefore + 2);
    EXPECT_EQ(r.looks, std::vector<bool>{false}) << "the dark default, told once";
    r.config->setThemeID("solarized-light");
    r.live.applySettingsToAll();
    EXPECT_EQ(r.looks, (std::vector<bool>{false, true}));
}

} // namespace
} // namespace zorvik::test
