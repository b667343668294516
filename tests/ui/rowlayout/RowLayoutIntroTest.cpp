/*
 * Checks when the introduction to the row layout opens by itself, how it is closed for good, and
 * how it fits its height to the screen. Opening is decided when a main window is shown, from the
 * settings, the first-run switch in the actions and the hand-off role; the outcome is read from
 * the store's overlay flags and from the sheet presenter. Closing the sheet marks it as seen in
 * the settings, which is what a later window goes by. The tests of size and colour build the sheet
 * directly, without a window.
 */
#include "../UiTestSupport.h"
#include "ui/MainWindow.h"
#include "ui/SheetPresenter.h"
#include "ui/rowlayout/RowLayoutEditor.h"
#include "ui/rowlayout/RowLayoutEditorState.h"
#include "ui/rowlayout/RowLayoutIntro.h"
#include "models/StoreAssembly.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include <filesystem>
#include <memory>

namespace zorvik::test {
namespace {

// A main window that may show the first-run sheets, over settings that
// have seen the onboarding but not the introduction.
struct RowLayoutIntroTest : ::testing::Test, UiFixture {
    RowLayoutIntroTest() {
        // Has to be set before openWindow(), which hands the actions to the window it builds.
        actions.firstRunSheets = true;
        config->setOnboardingSeen(true);
        settle();
    }

    // The window is owned by the caller, so a test can destroy it and open another over the same
    // store and settings, much as a second launch would find them. The sheet is there to be looked
    // at once settle() has run.
    std::unique_ptr<MainWindow> openWindow() {
        auto window = std::make_unique<MainWindow>(parts, *config, actions);
        window->resize(1000, 700);
        window->show();
        settle();
        return window;
    }

    // Null both when no sheet is up and when the one shown is of another type, such as the
    // onboarding.
    static RowLayoutIntro* shownIntro(MainWindow& window) {
        return qobject_cast<RowLayoutIntro*>(window.sheets().shown());
    }
};

TEST_F(RowLayoutIntroTest, OpensWhenTheWindowAppearsAndOnceClosedNeverAgain) {
    auto window = openWindow();
    EXPECT_TRUE(store.window().isOpen(Overlay::rowLayoutIntro));
    EXPECT_FALSE(store.window().isOpen(Overlay::onboarding));
    RowLayoutIntro* intro = shownIntro(*window);
    ASSERT_NE(intro, nullptr);
    EXPECT_EQ(intro->windowModality(), Qt::WindowModal);
    EXPECT_EQ(intro->width(), RowLayoutIntro::sheetWidth);
    ASSERT_NE(intro->editor(), nullptr);

    // Closed untouched, with Escape.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(intro, &escape);
    settle();
    EXPECT_TRUE(config->rowLayoutIntroSeen());
    EXPECT_FALSE(store.window().isOpen(Overlay::rowLayoutIntro));
    EXPECT_EQ(window->sheets().shown(), nullptr);

    // The first window goes before the second is made. What carries over is the seen flag, so the
    // second window staying without a sheet is due to that flag.
    window.reset();
    auto again = openWindow();
    EXPECT_FALSE(store.window().isOpen(Overlay::rowLayoutIntro));
    EXPECT_EQ(shownIntro(*again), nullptr);
}

TEST_F(RowLayoutIntroTest, DoneLowersTheFlagAndEditsStay) {
    auto window = openWindow();
    RowLayoutIntro* intro = shownIntro(*window);
    ASSERT_NE(intro, nullptr);
    EXPECT_TRUE(intro->doneButton()->isDefault());
    // Edited through the state, without a mouse gesture. Done is clicked afterwards to show that
    // closing doesn't take the edit back.
    intro->editor()->state().move(RowToken::mode, RowLayout::Slot::hidden(), 0);
    intro->doneButton()->click();
    settle();
    EXPECT_FALSE(store.window().isOpen(Overlay::rowLayoutIntro));
    EXPECT_TRUE(config->rowLayoutIntroSeen());
    EXPECT_EQ(config->rowLayout().hidden(), RowLayout::Line{RowToken::mode});
}

TEST_F(RowLayoutIntroTest, AFreshConfigurationOpensTheOnboardingInstead) {
    // Now neither sheet has been seen, and the onboarding takes precedence: the two are never up
    // together here.
    config->setOnboardingSeen(false);
    auto window = openWindow();
    EXPECT_TRUE(store.window().isOpen(Overlay::onboarding));
    EXPECT_FALSE(store.window().isOpen(Overlay::rowLayoutIntro));
}

TEST_F(RowLayoutIntroTest, AHandoffRoleOtherThanNoneOpensNeitherSheet) {
    // A process launched to receive a live update.
    StoreServices services;
    services.handoffRole = [] { return HandoffRole::receiving; };
    services.receivingHandoff = true;
    // Each value would open a sheet in an ordinary launch: true the introduction, false the
    // onboarding. Both have to be tried to show that the role holds back the two of them.
    for (bool onboardingSeen : {true, false}) {
        config->setOnboardingSeen(onboardingSeen);
        // A store of its own, built with the receiving role; the flags are read from this one and
        // not from the fixture's. It is declared before the window, so the window is destroyed
        // first.
        StoreAssembly receivingParts(*config, services);
        SessionStore& receiving = receivingParts.store();
        MainWindow window(receivingParts, *config, actions);
        window.resize(1000, 700);
        window.show();
        settle();
        EXPECT_FALSE(receiving.window().isOpen(Overlay::onboarding));
        EXPECT_FALSE(receiving.window().isOpen(Overlay::rowLayoutIntro));
    }
}

TEST_F(RowLayoutIntroTest, OnAShortScreenTheEditorAreaScrollsAndKeeps180) {
    RowLayoutIntro intro(store, *config);
    // The height the editor takes when nothing is cut off, used below as the measure for both the
    // shrunken and the full area.
    const int whole = intro.editorHeight();
    EXPECT_GT(whole, 400);
    intro.fitInto(600);
    intro.show();
    settle();
    QScrollArea* area = intro.editorArea();
    EXPECT_GE(area->height(), RowLayoutIntro::minEditorArea);
    EXPECT_LT(area->height(), whole);
    EXPECT_LE(intro.height(), 600);
    EXPECT_GT(area->verticalScrollBar()->maximum(), 0);

    // Asking for 300 would leave the editor area less than its minimum, so the minimum wins and
    // the sheet may come out taller than asked.
    intro.fitInto(300); // never below the least height
    settle();
    EXPECT_EQ(area->height(), RowLayoutIntro::minEditorArea);

    intro.fitInto(2000); // room for all of it
    settle();
    EXPECT_EQ(area->height(), whole);
    EXPECT_EQ(area->verticalScrollBar()->maximum(), 0);
}

TEST_F(RowLayoutIntroTest, TheFooterLineIsBlackOnALightThemeAndWhiteOnADarkOne) {
    RowLayoutIntro intro(store, *config);
    config->setThemeID(Theme::solarizedLight().id);
    // Read straight after the theme changes, with no settle(), so the colour must follow the
    // setting at once.
    EXPECT_EQ(intro.footerLine(), QColor::fromRgbF(0, 0, 0, 0.10f));
    config->setThemeID(Theme::zorvikDark().id);
    EXPECT_EQ(intro.footerLine(), QColor::fromRgbF(1, 1, 1, 0.10f));
}

TEST_F(RowLayoutIntroTest, Picture) {
    // A new sheet is built for each theme after the theme is set, so the picture shows it as first
    // opened and not in the middle of a change.
    for (bool light : {false, true}) {
        const Theme& theme = light ? Theme::solarizedLight() : Theme::zorvikDark();
        config->setThemeID(theme.id);
        RowLayoutIntro intro(store, *config);
        intro.fitInto(1000);
        intro.show();
        settle();
        ASSERT_TRUE(settleAnimations(intro));
        const QImage image = intro.grab().toImage();
        const std::filesystem::path dir = std::filesystem::path(ZORVIK_BINARY_DIR) / "screenshots";
        std::filesystem::create_directories(dir);
        EXPECT_TRUE(image.save(QString::fromStdString(
            (dir / (std::string("rowlayout-intro-") + (light ? "light" : "dark") + ".png")).string())));
        // The sheet stands on the theme's background.
        EXPECT_EQ(image.pixelColor(2, 2), Theme::color(theme.background));
    }
}

} // namespace
} // namespace zorvik::test
