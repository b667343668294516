/*
 * Drives the profile manager through its real widgets, clicking buttons and sending keys, then
 * checks what reached the config, the window state, the menu and the launch calls. The fixture
 * holds one store and one config that the view and the menu both work on, so an edit in one can be
 * read back through the other. Most tests fill the config, set the selection, open a view and only
 * then act on it. Two tests go through the sheet presenter instead, because they check how the
 * sheet opens and closes around a launch or a key press.
 */
#include "../KeyInput.h"
#include "../UiTestSupport.h"
#include "catalog/AppConfig.h"
#include "ui/profiles/ProfilesView.h"
#include "ui/SheetPresenter.h"
#include "ui/WindowSheets.h"
#include "ui/ZorvikCommands.h"
#include "models/ProfilesSheet.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace zorvik::test {
namespace {

namespace fs = std::filesystem;

struct ProfilesTest : ::testing::Test, UiFixture {
    // Answer given to the view when it asks for a folder; nullopt plays a cancelled choice.
    std::optional<std::string> chooserAnswer;
    // Folder the view asked the chooser to start in, kept from the latest call.
    QString chooserStart;

    // Builds a view whose services stay inside the fixture: a launch goes to actions.spawn and a
    // folder choice is answered at once with no dialog. The lambdas capture the fixture, so the
    // view must not outlive it.
    std::unique_ptr<ProfilesView> open() {
        ProfilesView::Services services;
        services.spawn = [this](const Profile& p) { actions.spawn(p, std::nullopt); };
        services.chooseFolder = [this](QWidget*, const QString& start) {
            chooserStart = start;
            return chooserAnswer;
        };
        auto view = std::make_unique<ProfilesView>(store, parts.profilesSheet(), *config, std::move(services));
        view->show();
        // Runs what construction and showing have queued, so that callers read settled widgets.
        drainMainQueue();
        return view;
    }

    // Appends one profile by copying the list and setting it back whole. It does not select the
    // profile; callers do that with the id of the returned copy, which has to match the stored
    // one.
    Profile profile(const std::string& name, const std::string& cwd, std::optional<std::string> command = {}) {
        Profile p;
        p.name = name;
        p.cwd = cwd;
        p.command = std::move(command);
        auto all = config->profiles();
        all.push_back(p);
        config->setProfiles(all);
        return p;
    }

    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const Profile& p : config->profiles())
            out.push_back(p.name);
        return out;
    }

    // Reads the rows as displayed, while names() reads the config. Checking both tells a list that
    // was not refreshed from a change that was not stored.
    static QStringList listTitles(ProfilesView& v) {
        QStringList out;
        auto* list = v.findChild<QListWidget*>("profileList");
        for (int i = 0; i < list->count(); ++i)
            out << list->item(i)->text();
        return out;
    }

    // The File menu's profile submenu as it is filled when opened.
    QStringList menuTitles() {
        // The bar and its commands are built anew on each call, so the titles reflect the config
        // at that moment and nothing is left from an earlier call.
        QMenuBar bar;
        ZorvikCommands commands(store, *config, actions, bar);
        QMenu* sub = nullptr;
        // Both menus are matched by their visible text. If either is renamed, sub stays null and
        // the result is empty.
        for (QAction* a : bar.actions())
            if (a->text() == "File")
                for (QAction* b : a->menu()->actions())
                    if (b->text() == "Launch Session with Profile")
                        sub = b->menu();
        QStringList out;
        if (!sub)
            return out;
        // Nothing opens the menu on screen, so the signal that triggers the filling is sent by
        // hand.
        emit sub->aboutToShow();
        // Separators become "-", which makes the border between the profiles and the fixed items
        // part of the comparison.
        for (QAction* a : sub->actions())
            out << (a->isSeparator() ? QString("-") : a->text());
        return out;
    }

    // Replaces a field's text the way typing does.
    static void retype(QLineEdit* field, const QString& text) {
        // Clearing first means that an empty text is still an edit: the backspace alone does it.
        // For other texts the view passes through an empty field before the new characters arrive.
        field->selectAll();
        key(field, Qt::Key_Backspace);
        type(field, text);
    }

    template <class T>
    static T* child(ProfilesView& v, const char* name) {
        // A missing widget is reported under its object name. ASSERT_NE cannot be used here, as it
        // needs a function that returns void.
        auto* w = v.findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
};

// Covers no profiles, profiles without a selection, and a selected profile. Launching and deleting
// need a selection, adding never does, and the menu offers managing only once a profile exists.
TEST_F(ProfilesTest, EmptyStatesAndTheButtonsTheyDisable) {
    struct Case {
        int profiles;
        bool selectFirst;
        const char* heading; // empty: the form shows
        bool createButton;
        bool canDelete;
        QStringList menu;
    };
    // The second row also shows that the view picks no profile by itself when nothing is selected.
    const Case cases[] = {
        {0, false, "No profiles yet", true, false, {"Create Profile…"}},
        {2, false, "No profile selected", false, false, {"a", "b", "-", "Create Profile…", "Manage Profiles…"}},
        {2, true, "", false, true, {"a", "b", "-", "Create Profile…", "Manage Profiles…"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.heading);
        // Config and selection belong to the fixture and outlast each view, so both are reset to
        // keep the rows independent.
        config->setProfiles({});
        store.window().setProfilesSelection(std::nullopt);
        // Index 0 gives "a" and index 1 gives "b", the names the menu column expects.
        for (int i = 0; i < c.profiles; ++i)
            profile(std::string(1, char('a' + i)), home.path().string());
        if (c.selectFirst)
            store.window().setProfilesSelection(config->profiles().front().id);
        auto v = open();
        auto* detail = child<QStackedWidget>(*v, "profileDetail");
        // Page 0 holds the empty state and page 1 the form.
        EXPECT_EQ(detail->currentIndex(), *c.heading ? 0 : 1);
        if (*c.heading) {
            EXPECT_EQ(child<QLabel>(*v, "profileEmptyHeading")->text(), c.heading);
            EXPECT_TRUE(child<QLabel>(*v, "profileEmptyText")->isVisibleTo(v.get()));
        }
        // isVisibleTo asks whether the button would show inside the view, so it is also false when
        // the button sits on the stack page that is not current.
        EXPECT_EQ(child<QPushButton>(*v, "profileEmptyCreate")->isVisibleTo(v.get()), c.createButton);
        EXPECT_EQ(child<QToolButton>(*v, "profileRemove")->isEnabled(), c.canDelete);
        EXPECT_EQ(child<QPushButton>(*v, "profileLaunch")->isEnabled(), c.canDelete);
        EXPECT_TRUE(child<QToolButton>(*v, "profileAdd")->isEnabled());
        EXPECT_EQ(menuTitles(), c.menu);
    }
}

// A new profile is named after the last part of the default directory, and later ones get a number
// starting at 2: three clicks give "proj", "proj 2" and "proj 3".
TEST_F(ProfilesTest, ProfilesMadeFromOneFolderAreNumberedAndTheNewestIsEdited) {
    fs::create_directories(home.path() / "proj");
    config->setDefaultDirectory((home.path() / "proj").string());
    auto v = open();
    // A widget gets keyboard focus only in an active window, which the last check depends on.
    v->activateWindow();
    for (int i = 0; i < 3; ++i)
        child<QToolButton>(*v, "profileAdd")->click();
    EXPECT_EQ(names(), (std::vector<std::string>{"proj", "proj 2", "proj 3"}));
    EXPECT_EQ(listTitles(*v), (QStringList{"proj", "proj 2", "proj 3"}));
    EXPECT_EQ(store.window().profilesSelection(), config->profiles().back().id);
    EXPECT_EQ(std::count(usage.begin(), usage.end(), "profileCreated"), 3);
    auto* name = child<QLineEdit>(*v, "profileName");
    EXPECT_EQ(name->text(), "proj 3");
    // The name field takes the keyboard one turn later.
    ASSERT_TRUE(spinUntil([&] { return name->hasFocus(); }));
}

// An empty name is stored as it is. "Untitled" is only how the list displays it, so it must appear
// neither in the config nor in the menu.
TEST_F(ProfilesTest, AClearedNameIsUntitledInTheListAndEmptyInTheMenu) {
    const Profile p = profile("Work", home.path().string());
    store.window().setProfilesSelection(p.id);
    auto v = open();
    retype(child<QLineEdit>(*v, "profileName"), "");
    EXPECT_EQ(config->profiles().front().name, "");
    EXPECT_EQ(listTitles(*v), QStringList{"Untitled"});
    EXPECT_EQ(menuTitles(), (QStringList{"", "-", "Create Profile…", "Manage Profiles…"}));
    // Typed as it stands, blanks and all.
    retype(child<QLineEdit>(*v, "profileName"), " A & B ");
    EXPECT_EQ(config->profiles().front().name, " A & B ");
    // A single "&" in an action's text marks a shortcut letter, so the menu has to double it to
    // display one. The stored name keeps the single "&".
    EXPECT_EQ(menuTitles().front(), " A && B ");
}

TEST_F(ProfilesTest, TheFolderIsStoredExpandedShownWithTildeAndWarnedAboutWhenNoFolder) {
    fs::create_directories(home.path() / "work");
    std::ofstream(home.path() / "notes.txt") << "x";
    const Profile p = profile("Work", home.path().string());
    store.window().setProfilesSelection(p.id);
    struct Case {
        QString typed;
        std::string stored;
        bool warning;
    };
    const std::string h = home.path().string();
    // Blank text counts as no folder and gives no warning, though three spaces are stored as three
    // spaces. A file warns just like a missing path, because only an existing directory is
    // accepted.
    const Case cases[] = {
        {"~/work", h + "/work", false},
        {"", "", false},
        {"   ", "   ", false},
        {"~/notes.txt", h + "/notes.txt", true},
        {"~/missing", h + "/missing", true},
        {h.c_str() + QString("/work"), h + "/work", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        auto v = open();
        retype(child<QLineEdit>(*v, "profileFolder"), c.typed);
        EXPECT_EQ(config->profiles().front().cwd, c.stored);
        EXPECT_EQ(child<QLabel>(*v, "profileFolderWarning")->isVisibleTo(v.get()), c.warning);
        // Expanding "~" affects only the stored value; writing it back would change the text while
        // the user is typing.
        EXPECT_EQ(child<QLineEdit>(*v, "profileFolder")->text(), c.typed) << "the typed text stays as typed";
        // A fresh sheet shows the stored folder with the home as "~".
        auto again = open();
        // rfind(h, 0) == 0 tests for a prefix. A stored home path plus "/work" is expected as
        // "~/work", even in the row where the full path was typed; blank values have no such
        // prefix and show unchanged.
        EXPECT_EQ(child<QLineEdit>(*again, "profileFolder")->text().toStdString(),
                  c.stored.rfind(h, 0) == 0 ? "~" + c.stored.substr(h.size()) : c.stored);
    }
}

// A name follows the folder when it equals the folder's last part or is empty. With the folder at
// "proj", choosing "api" renames "proj" and "" to "api", but leaves "My stuff" alone.
TEST_F(ProfilesTest, ChoosingAFolderRenamesOnlyANameThatFollowedTheOldFolder) {
    const std::string h = home.path().string();
    struct Case {
        std::string name;
        std::optional<std::string> chosen;
        std::string nameAfter;
        std::string folderAfter;
    };
    const Case cases[] = {
        {"proj", h + "/api", "api", h + "/api"},
        {"", h + "/api", "api", h + "/api"},
        {"My stuff", h + "/api", "My stuff", h + "/api"},
        {"proj", std::nullopt, "proj", h + "/proj"}, // cancelled
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        config->setProfiles({});
        const Profile p = profile(c.name, h + "/proj");
        store.window().setProfilesSelection(p.id);
        chooserAnswer = c.chosen;
        auto v = open();
        child<QPushButton>(*v, "profileChoose")->click();
        EXPECT_EQ(chooserStart.toStdString(), h + "/proj");
        EXPECT_EQ(config->profiles().front().name, c.nameAfter);
        EXPECT_EQ(config->profiles().front().cwd, c.folderAfter);
        // The rename does not come from typing, so the open form has to be refreshed as well as
        // the config.
        EXPECT_EQ(child<QLineEdit>(*v, "profileName")->text().toStdString(), c.nameAfter);
    }
}

// Clearing the field must store nullopt rather than an empty string, while other text keeps its
// leading blank.
TEST_F(ProfilesTest, AnEmptiedCommandStoresNoneAndLaunchesAPlainShell) {
    const Profile p = profile("Agent", home.path().string(), "claude");
    store.window().setProfilesSelection(p.id);
    auto v = open();
    EXPECT_EQ(child<QLineEdit>(*v, "profileCommand")->text(), "claude");
    retype(child<QLineEdit>(*v, "profileCommand"), "");
    EXPECT_EQ(config->profiles().front().command, std::nullopt);
    retype(child<QLineEdit>(*v, "profileCommand"), " npm test");
    EXPECT_EQ(config->profiles().front().command, std::optional<std::string>(" npm test"));
    // Emptied again after a command was stored, so the launch shows that the latest edit is used
    // and not an earlier one.
    retype(child<QLineEdit>(*v, "profileCommand"), "");
    child<QPushButton>(*v, "profileLaunch")->click();
    ASSERT_EQ(spawnedProfiles.size(), 1u);
    EXPECT_EQ(spawnedProfiles[0]->command, std::nullopt);

    // Through the store: the session runs no command of its own.
    Session* s = parts.lifecycle().spawn(config->profiles().front(), std::nullopt);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->command(), std::nullopt);
}

TEST_F(ProfilesTest, ADraggedOrderReachesTheMenuAndSurvivesARestart) {
    for (const char* n : {"one", "two", "three"})
        profile(n, home.path().string());
    auto v = open();
    auto* list = child<QListWidget>(*v, "profileList");
    // The last row dropped at the top, as the list's internal move does it.
    ASSERT_TRUE(list->model()->moveRow(QModelIndex(), 2, QModelIndex(), 0));
    // The view has to pick up the model's row move and write the order back: moving row 2 of one,
    // two, three to the top gives three, one, two.
    EXPECT_EQ(names(), (std::vector<std::string>{"three", "one", "two"}));
    EXPECT_EQ(listTitles(*v), (QStringList{"three", "one", "two"}));
    // Cuts off the separator and the fixed items that follow the three profiles.
    EXPECT_EQ(menuTitles().mid(0, 3), (QStringList{"three", "one", "two"}));
    // The order has to be in the file before a second config reads it.
    settle();
    AppConfig::Options options;
    options.configPath = home.path() / "config" / "config.json";
    // Shares no memory with the fixture's config, so the order it reports can only come from the
    // file.
    AppConfig reread(options);
    std::vector<std::string> order;
    for (const Profile& p : reread.profiles())
        order.push_back(p.name);
    EXPECT_EQ(order, (std::vector<std::string>{"three", "one", "two"}));
}

// The selection goes to whatever now sits at the deleted index, or to the new last profile if that
// index is gone. Deleting index 1 of a, b, c selects c; deleting index 2 selects b; deleting the
// only one leaves no selection.
TEST_F(ProfilesTest, DeletingMovesTheSelectionToTheProfileInItsPlace) {
    struct Case {
        const char* what;
        std::vector<std::string> profiles;
        std::size_t deleted;
        std::optional<std::string> selectedAfter;
    };
    const Case cases[] = {
        {"middle", {"a", "b", "c"}, 1, "c"},
        {"last", {"a", "b", "c"}, 2, "b"},
        {"only", {"a"}, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        config->setProfiles({});
        for (const auto& n : c.profiles)
            profile(n, home.path().string());
        store.window().setProfilesSelection(config->profiles()[c.deleted].id);
        auto v = open();
        child<QToolButton>(*v, "profileRemove")->click();
        std::optional<std::string> selectedName;
        if (auto s = v->selected())
            selectedName = s->name;
        // Compared as optionals, so having no selection is a checked result too.
        EXPECT_EQ(selectedName, c.selectedAfter);
        EXPECT_EQ(config->profiles().size(), c.profiles.size() - 1);
        if (c.selectedAfter)
            EXPECT_EQ(child<QLineEdit>(*v, "profileName")->text().toStdString(), *c.selectedAfter);
        EXPECT_EQ(child<QToolButton>(*v, "profileRemove")->isEnabled(), c.selectedAfter.has_value());
    }
}

TEST_F(ProfilesTest, LaunchClosesTheSheetBeforeTheSessionExists) {
    const Profile p = profile("Work", home.path().string());
    QMainWindow window;
    window.resize(900, 600);
    SheetPresenter presenter(store.window(), &window);
    presenter.add(WindowSheets::profiles(parts, *config, actions));
    window.show();
    // Both flags start as true, so the final checks pass only if the launch itself found the sheet
    // closed and hidden.
    bool openAtSpawn = true;
    bool sheetShownAtSpawn = true;
    // Takes the place of the fixture's spawn, so it has to record the profile itself. It returns
    // no session because only the state at the moment of the call matters.
    actions.spawn = [&](const std::optional<Profile>& launched, const std::optional<std::string>&) -> Session* {
        openAtSpawn = store.window().isOpen(Overlay::profiles);
        sheetShownAtSpawn = presenter.shown() && presenter.shown()->isVisible();
        spawnedProfiles.push_back(launched);
        return nullptr;
    };
    parts.profilesSheet().open(false);
    ASSERT_TRUE(spinUntil([&] { return presenter.shown() != nullptr; }));
    // The test never set a selection; opening the sheet chose the only profile.
    EXPECT_EQ(store.window().profilesSelection(), p.id);
    presenter.shown()->findChild<QPushButton*>("profileLaunch")->click();
    ASSERT_EQ(spawnedProfiles.size(), 1u);
    EXPECT_EQ(spawnedProfiles[0]->id, p.id);
    EXPECT_FALSE(openAtSpawn);
    EXPECT_FALSE(sheetShownAtSpawn);
}

// The same presenter serves all three rounds, so this also checks that a closed sheet can be
// opened again.
TEST_F(ProfilesTest, DoneAndEscapeCloseTheSheetAndKeepTheSelection) {
    const Profile p = profile("Work", home.path().string());
    QMainWindow window;
    SheetPresenter presenter(store.window(), &window);
    presenter.add(WindowSheets::profiles(parts, *config, actions));
    window.show();
    for (const char* how : {"Done", "Escape", "Return"}) {
        SCOPED_TRACE(how);
        parts.profilesSheet().open(false);
        ASSERT_TRUE(spinUntil([&] { return presenter.shown() != nullptr; }));
        QDialog* sheet = presenter.shown();
        if (std::string(how) == "Done")
            sheet->findChild<QPushButton*>("profileDone")->click();
        else
            key(sheet, std::string(how) == "Escape" ? Qt::Key_Escape : Qt::Key_Return);
        // The overlay state must be closed as soon as the click or key returns, whereas the dialog
        // may take some turns of the event loop to go, hence the wait that follows.
        EXPECT_FALSE(store.window().isOpen(Overlay::profiles));
        ASSERT_TRUE(spinUntil([&] { return presenter.shown() == nullptr; }));
        EXPECT_EQ(store.window().profilesSelection(), p.id);
    }
}

TEST_F(ProfilesTest, TheManagerOnScreenEmptyAndFilled) {
    const auto dir = fs::path(ZORVIK_BINARY_DIR) / "screenshots";
    fs::create_directories(dir);
    // A failed ASSERT in here leaves only the lambda, so the test itself carries on with its next
    // step.
    auto shoot = [&](ProfilesView& v, const char* name) {
        ASSERT_TRUE(settleAnimations(v)); // grab() paints at once; what is posted lands first
        drainMainQueue();
        EXPECT_EQ(v.size(), QSize(640, 400));
        EXPECT_TRUE(v.grab().save(QString::fromStdString((dir / name).string())));
    };
    {
        // The inner block destroys the empty view before any profile is added.
        auto v = open();
        shoot(*v, "profiles-empty.png");
    }
    fs::create_directories(home.path() / "code" / "zorvik");
    profile("zorvik", (home.path() / "code" / "zorvik").string(), "claude");
    profile("Notes", (home.path() / "Documents" / "a very long folder name that is cut at its head").string());
    profile("", home.path().string());
    // Selects "Notes", whose long folder is not created here, so the picture includes a shortened
    // path and the folder warning. The unnamed third profile adds an "Untitled" row.
    store.window().setProfilesSelection(config->profiles()[1].id);
    auto v = open();
    shoot(*v, "profiles-filled.png");
}

} // namespace
} // namespace zorvik::test
