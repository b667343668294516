/*
 * Gives the sidebar tests a real SidebarView over the store fixture, with commands that are
 * written down instead of carried out. The sidebar owns the command object, and the fixture keeps
 * a plain pointer to it, through which tests read the records and set the answers. titles() and
 * choose() let a test read a menu and pick from it by text.
 */
#pragma once

#include "../models/StoreTestSupport.h"
#include "catalog/Profile.h"
#include "ui/sidebar/SessionMenus.h"
#include "ui/row/SessionRowView.h"
#include "ui/row/SidebarCommands.h"
#include "ui/sidebar/SidebarView.h"
#include "ui/update/UpdateBanner.h"
#include "update/Updater.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zorvik::test {

// Records what the sidebar asks for instead of starting processes or
// dialogs; `chosenFolder` answers the folder chooser.
struct RecordingCommands final : SidebarCommands {
    struct Spawn {
        std::optional<Profile> profile;
        std::optional<std::string> group;
    };
    std::vector<Spawn> spawns;
    std::vector<std::string> calls; // "close:<id>", "mute:<id>", …
    std::optional<std::string> chosenFolder;
    // Counts each time the folder chooser is asked for, also when chosenFolder is empty and the
    // answer is none.
    int folderQuestions = 0;
    std::optional<std::string> resume; // the resume command of every session

    void spawn(const std::optional<Profile>& p, const std::optional<std::string>& g) override {
        spawns.push_back({p, g});
    }
    void close(const std::string& id) override { calls.push_back("close:" + id); }
    void closeAll() override { calls.push_back("closeAll"); }
    void toggleMute(const std::string& id) override { calls.push_back("mute:" + id); }
    void clearScrollback(Session& s) override { calls.push_back("clear:" + s.id()); }
    void clearAllScrollback() override { calls.push_back("clearAll"); }
    // A question and not an action, so it leaves no entry in calls.
    std::optional<std::string> resumeCommand(const Session&) const override { return resume; }
    void copyResumeCommand(const std::string& id) override { calls.push_back("copyResume:" + id); }
    void refocusTerminal() override { calls.push_back("refocus"); }
    void openProfiles(bool creating) override { calls.push_back(creating ? "createProfile" : "manageProfiles"); }
    void showInFileManager(const std::string& path) override { calls.push_back("show:" + path); }
    std::optional<std::string> chooseDirectory(QWidget*) override {
        ++folderQuestions;
        return chosenFolder;
    }
};

// A store over terminal doubles with a sidebar on recording commands.
struct SidebarFixture : StoreFixture {
    // Owned by the sidebar and valid just as long as it lives.
    RecordingCommands* commands = nullptr;
    std::unique_ptr<SidebarView> sidebar;

    SidebarFixture() {
        // These settings are shared by the whole process. They are fixed before the view is built,
        // so the rows and menus do not depend on the agents installed on the machine.
        SessionRowView::setMultipleAgents(false);
        SessionMenus::setInstalledAgentsSource([] { return std::set<AgentKind>{}; });
        auto recording = std::make_unique<RecordingCommands>();
        // Taken before the move below, which leaves the unique_ptr empty.
        commands = recording.get();
        sidebar = std::make_unique<SidebarView>(store, parts.agentSetup(), *config, std::move(recording));
        // The update banner at its foot, as the window composes it.
        sidebar->addFootBanner(new UpdateBanner(store, *config, Updater::current(), sidebar.get()));
        sidebar->resize(280, 700);
    }
    ~SidebarFixture() {
        // The view goes first, while the store and the settings it was built on are still in
        // place; the shared settings are reset after it.
        sidebar.reset();
        SessionRowView::setMultipleAgents(std::nullopt);
        SessionMenus::setInstalledAgentsSource({});
    }
};

// The titles of a menu's entries, "-" for a separator, a submenu as
// "Title>[a|b]".
inline std::vector<std::string> titles(const QMenu& menu) {
    std::vector<std::string> out;
    for (QAction* a : menu.actions()) {
        if (a->isSeparator()) {
            out.push_back("-");
        } else if (a->menu()) {
            // The submenu is read by the same function, so deeper menus nest: a submenu "Move"
            // with A and B gives "Move>[A|B]", and an empty one "Move>[]".
            std::string sub = a->text().toStdString() + ">[";
            bool first = true;
            for (const std::string& t : titles(*a->menu())) {
                sub += (first ? "" : "|") + t;
                first = false;
            }
            out.push_back(sub + "]");
        } else {
            out.push_back(a->text().toStdString());
        }
    }
    return out;
}

// Chooses the entry with this title (looked up in submenus too).
inline bool choose(QMenu& menu, const QString& title) {
    for (QAction* a : menu.actions()) {
        // Submenus are searched where they stand in the menu, and the first match wins. The title
        // of a submenu itself is never a match.
        if (a->menu() && choose(*a->menu(), title))
            return true;
        if (!a->isSeparator() && !a->menu() && a->text() == title) {
            // Triggering a disabled action does nothing in Qt, so without this check the choice
            // would seem to have worked.
            EXPECT_TRUE(a->isEnabled());
            a->trigger();
            return true;
        }
    }
    return false;
}

} // namespace zorvik::test
