// Every hook that the store, the control side and the window can call, as
// the application itself fills them in: an empty one would silently do
// nothing (or fall back to a stand-in) in the running application. The
// control side has no hooks of its own: it calls the store.
//
// Each struct is opened with a structured binding that names every member,
// so a member added without being named here does not compile.
#include "QuietAppOptions.h"
#include "TempHome.h"
#include "app/ZorvikTerminalApp.h"
#include "models/StoreAssembly.h"
#include "models/SessionStore.h"
#include "ui/MainWindow.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

namespace zorvik {
namespace {

// Collects the names of the empty hooks among the members it is shown.
struct EmptyHooks {
    std::vector<std::string> names;
    template <class T>
    void operator()(const char* name, const T& hook) {
        if constexpr (!std::is_same_v<T, bool>) // a flag, not a hook
            if (!hook)
                names.emplace_back(name);
    }
};

#define ZORVIK_HOOK(member) empty(#member, member)

std::vector<std::string> emptyServices(const StoreServices& services) {
    const auto& [makeTerminal, host, window, notifications, summaries, scheduler, agents, foregroundCommand,
                 probeInstalledAgents, makeGlobalHotKey, handoffRole, receivingHandoff,
                 considerUpdatingWithoutQuitting, writeStateFile] = services;
    // state.json is written by the one atomic writer: none is given.
    (void)writeStateFile;
    EmptyHooks empty;
    // The ports are interfaces: whatever implements one implements all of it.
    ZORVIK_HOOK(makeTerminal), ZORVIK_HOOK(window), ZORVIK_HOOK(notifications), ZORVIK_HOOK(summaries);
    ZORVIK_HOOK(agents), ZORVIK_HOOK(foregroundCommand), ZORVIK_HOOK(probeInstalledAgents);
    ZORVIK_HOOK(makeGlobalHotKey);
    ZORVIK_HOOK(handoffRole), ZORVIK_HOOK(receivingHandoff);
    ZORVIK_HOOK(considerUpdatingWithoutQuitting);
    ZORVIK_HOOK(scheduler);
    // The store stands the quiet ports in for those it was not given.
    if (dynamic_cast<const QuietWindowPort*>(window.get()))
        empty.names.emplace_back("window");
    if (dynamic_cast<const QuietNotificationPort*>(notifications.get()))
        empty.names.emplace_back("notifications");
    if (dynamic_cast<const QuietSummaryPort*>(summaries.get()))
        empty.names.emplace_back("summaries");
    if (host.userName.empty() && host.hostName.empty()) // a value, not a hook
        empty.names.emplace_back("host");
    return empty.names;
}

std::vector<std::string> emptyActions(const ShellActions& actions) {
    const auto& [spawn, close, toggleQuickTerminal, clearFocusedScrollback, applyThemeAppearance, terminalWidget,
                 quickTerminalWidget, focusedTerminalView, sessionTerminalView, toggleSummon, openProfiles, showSettings,
                 installedAgents, checkForUpdates, editFocused, showAbout, errorBell, quit, activate, onboarding,
                 firstRunSheets] = actions;
    EmptyHooks empty;
    ZORVIK_HOOK(spawn), ZORVIK_HOOK(close), ZORVIK_HOOK(toggleQuickTerminal), ZORVIK_HOOK(clearFocusedScrollback);
    ZORVIK_HOOK(applyThemeAppearance), ZORVIK_HOOK(terminalWidget), ZORVIK_HOOK(quickTerminalWidget);
    ZORVIK_HOOK(focusedTerminalView), ZORVIK_HOOK(sessionTerminalView), ZORVIK_HOOK(toggleSummon);
    ZORVIK_HOOK(openProfiles);
    ZORVIK_HOOK(showSettings), ZORVIK_HOOK(installedAgents), ZORVIK_HOOK(checkForUpdates), ZORVIK_HOOK(editFocused), ZORVIK_HOOK(showAbout), ZORVIK_HOOK(quit);
    ZORVIK_HOOK(errorBell);
    ZORVIK_HOOK(activate), ZORVIK_HOOK(firstRunSheets);
    // The onboarding's other services fall back to the application's own;
    // only the notification check has none.
    ZORVIK_HOOK(onboarding.refreshNotificationPermission);
    return empty.names;
}

#undef ZORVIK_HOOK

using Names = std::vector<std::string>;

struct AppHooks : ::testing::Test {
    test::TempHome home;
};

TEST_F(AppHooks, TheApplicationSetsEveryHookTheStoreAndTheWindowCall) {
    ZorvikTerminalApp app(test::quietOptions());
    app.activate(); // as at launch: the window's first showing wires the rest
    EXPECT_EQ(emptyServices(app.storeParts().services()), Names{}) << "store services left empty";
    EXPECT_EQ(emptyActions(app.actions()), Names{}) << "window actions left empty";
    EXPECT_TRUE(app.window().onAppear) << "the window's first showing starts nothing";
}

TEST_F(AppHooks, AHookLeftEmptyIsNamed) {
    ZorvikTerminalApp app(test::quietOptions());
    StoreServices services = app.storeParts().services();
    services.scheduler.reset();
    services.agents.reset();
    EXPECT_EQ(emptyServices(services), (Names{"agents", "scheduler"}));
    ShellActions actions = app.actions();
    actions.showAbout = nullptr;
    EXPECT_EQ(emptyActions(actions), Names{"showAbout"});
}

} // namespace
} // namespace zorvik
