/*
 * Checks the acknowledgements from two sides: that the entries match what the build links and
 * ships, and that the sheet shows their notices properly. The first side reads the CMake files as
 * text, lists the generated fonts and compares both with Acknowledgement::all(). The second opens
 * the view through the fixture, or through a SheetPresenter when closing is tested, and finds its
 * widgets by object names built from notice keys. Several tests read the generated resources in
 * the build directory, so those must have been made before the tests run.
 */
#include "KeyInput.h"
#include "UiTestSupport.h"
#include "catalog/AppConfig.h"
#include "catalog/Theme.h"
#include "platform/ResourceBundle.h"
#include "ui/AcknowledgementsView.h"
#include "ui/kit/LinkButtons.h"
#include "ui/SheetPresenter.h"
#include "ui/WindowSheets.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QToolButton>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include "TestFiles.h"

namespace zorvik::test {
namespace {

namespace fs = std::filesystem;

using zorvik::test::readFile;

// What the build files find and link: every find_package and pkg-config
// module in the top-level file and under src/ (tests, benchmarks and tools
// ship nothing). PkgConfig is the finder itself.
std::set<std::string> linkedByTheBuild(const fs::path& source) {
    std::vector<fs::path> files{source / "CMakeLists.txt"};
    for (const auto& e : fs::recursive_directory_iterator(source / "src"))
        if (e.path().filename() == "CMakeLists.txt")
            files.push_back(e.path());
    std::set<std::string> found;
    // Only the package name is captured, so find_package(Qt6 COMPONENTS Widgets) gives "Qt6" and
    // the components need no entries of their own.
    static const std::regex findPackage(R"(find_package\(\s*([A-Za-z0-9_]+))");
    // The first word in the parentheses is the prefix for CMake's variables and is skipped. The
    // group takes all the words after it, options and modules alike, also across line breaks.
    static const std::regex pkgModules(R"(pkg_check_modules\(\s*[A-Za-z0-9_]+((?:\s+[^\s)]+)+)\s*\))");
    // Options to leave out of the module list. One that is used in a build file but not named here
    // would be taken for a library and reported as unacknowledged.
    static const std::set<std::string> keywords{"REQUIRED", "QUIET", "IMPORTED_TARGET", "GLOBAL", "NO_CMAKE_PATH",
                                                "NO_CMAKE_ENVIRONMENT_PATH"};
    for (const fs::path& f : files) {
        // The regex iterators point into this string, so it has to be a named variable that
        // outlives both loops.
        const std::string text = readFile(f);
        for (std::sregex_iterator m(text.begin(), text.end(), findPackage), end; m != end; ++m)
            if ((*m)[1] != "PkgConfig")
                found.insert((*m)[1]);
        for (std::sregex_iterator m(text.begin(), text.end(), pkgModules), end; m != end; ++m) {
            // Splits the captured words and cuts off a version bound: " REQUIRED IMPORTED_TARGET
            // libfoo>=1.2" leaves "libfoo". Without a bound, find_first_of gives npos and substr
            // keeps the whole word.
            std::istringstream words((*m)[1].str());
            for (std::string w; words >> w;)
                if (!keywords.count(w))
                    found.insert(w.substr(0, w.find_first_of("<>=")));
        }
    }
    return found;
}

// The libraries and shipped fonts without an entry.
std::vector<std::string> unacknowledged(const std::set<std::string>& linked, const std::vector<std::string>& fonts,
                                        const std::vector<Acknowledgement>& entries) {
    // Libraries are looked up in links and fonts in covers. The two sets stay apart so that a
    // font's entry cannot stand in for a library of the same name.
    std::set<std::string> named, covered;
    for (const Acknowledgement& a : entries) {
        named.insert(a.links.begin(), a.links.end());
        covered.insert(a.covers.begin(), a.covers.end());
    }
    std::vector<std::string> missing;
    for (const std::string& l : linked)
        if (!named.count(l))
            missing.push_back(l);
    for (const std::string& f : fonts)
        if (!covered.count(f))
            missing.push_back(f);
    return missing;
}

// Lists the font files the build generated, in the form "Fonts/name.ttf" that the entries' covers
// use. The iterator throws if the folder does not exist, and it promises no particular order.
std::vector<std::string> shippedFonts() {
    std::vector<std::string> fonts;
    const fs::path dir = fs::path(ZORVIK_BINARY_DIR) / "generated-resources" / "Fonts";
    for (const auto& e : fs::directory_iterator(dir)) {
        std::string ext = e.path().extension().string();
        // Lowercased so that a file ending in .TTF is counted as well.
        std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
        if (ext == ".ttf" || ext == ".otf")
            fonts.push_back("Fonts/" + e.path().filename().string());
    }
    return fonts;
}

// Opens the view on the fixture's store and config. Links the view opens land in `opened` instead
// of a browser, through a callback that holds `this`, so a view must not outlive its test.
struct AcknowledgementsTest : ::testing::Test, UiFixture {
    std::vector<QUrl> opened;

    std::unique_ptr<AcknowledgementsView> open() {
        auto v = std::make_unique<AcknowledgementsView>(store, *config, [this](const QUrl& u) { opened.push_back(u); });
        v->show();
        return v;
    }
    // Gives null when no notice has that key. Keys look like "Qt/GPL-3.txt", the entry's directory
    // and the file name.
    static QToolButton* toggle(AcknowledgementsView& v, const std::string& key) {
        return v.findChild<QToolButton*>(QString::fromStdString("notice." + key));
    }
    static QLabel* noticeText(AcknowledgementsView& v, const std::string& key) {
        return v.findChild<QLabel*>(QString::fromStdString("noticeText." + key));
    }
    // The notices expected to start open, worked out from the entries themselves so that a new
    // library needs no change here.
    static std::set<std::string> singleNoticeKeys() {
        std::set<std::string> keys;
        for (const Acknowledgement& a : Acknowledgement::all())
            if (a.notices.size() == 1)
                keys.insert(a.key(a.notices.front()));
        return keys;
    }
};

// Compares the build with the entries, then takes entries away to prove that the comparison can
// fail.
TEST_F(AcknowledgementsTest, EveryLinkedLibraryAndShippedFontHasAnEntryWithItsNotices) {
    const auto linked = linkedByTheBuild(ZORVIK_SOURCE_DIR);
    // The check sees what the build really links.
    for (const char* expected : {"Qt6", "nlohmann_json", "libutf8proc", "SQLite3", "OpenSSL", "libcanberra", "xcb"})
        EXPECT_TRUE(linked.count(expected)) << expected;
    const auto fonts = shippedFonts();
    // An empty list would let the font check pass without testing anything, and fonts.front()
    // below needs an element.
    ASSERT_FALSE(fonts.empty());
    EXPECT_EQ(unacknowledged(linked, fonts, Acknowledgement::all()), std::vector<std::string>{});

    // An entry taken away is missed, a library or a font alike.
    struct Case {
        const char* dropped;
        std::string missed;
    };
    // The last case expects whichever font is listed first to be missed, which relies on the
    // DejaVu Sans Mono entry being the one that covers it.
    for (const Case& c : {Case{"Qt", "Qt6"}, Case{"OpenSSL", "OpenSSL"}, Case{"DejaVu Sans Mono", fonts.front()}}) {
        std::vector<Acknowledgement> fewer;
        for (const Acknowledgement& a : Acknowledgement::all())
            if (a.directory != c.dropped)
                fewer.push_back(a);
        // Only the entries were thinned out; the same libraries and fonts are passed again, so
        // what is newly missing comes from the dropped entry.
        const auto missing = unacknowledged(linked, fonts, fewer);
        EXPECT_NE(std::find(missing.begin(), missing.end(), c.missed), missing.end()) << c.dropped;
    }

    // Every notice was copied into the resources at build time.
    for (const Acknowledgement& a : Acknowledgement::all()) {
        EXPECT_FALSE(a.notices.empty()) << a.name;
        EXPECT_TRUE(LinkButtons::openable(QUrl(QString::fromStdString(a.url)))) << a.url;
        for (const auto& n : a.notices) {
            const auto text = a.text(n);
            // Stops the test here, since the next line dereferences the text.
            ASSERT_TRUE(text) << a.key(n);
            // A length no real licence text falls short of, so an empty or stub file is caught.
            EXPECT_GT(text->size(), 200u) << a.key(n);
        }
    }
}

TEST_F(AcknowledgementsTest, ARemovedNoticeSaysSoAndTheOthersStayWhole) {
    // A stand-in installation: the generated notices, one of them removed.
    const fs::path resources = home.path() / "resources";
    fs::create_directories(resources);
    fs::copy(fs::path(ZORVIK_BINARY_DIR) / "generated-resources" / "Acknowledgements", resources / "Acknowledgements",
             fs::copy_options::recursive);
    fs::remove(resources / "Acknowledgements" / "Qt" / "LGPL-3.txt");
    // The override is in force just while the view opens. It is lifted before the clicks, so the
    // message expected below appears only if the notice was looked up during opening. Left in
    // place, this static setting would also point later tests at the temporary folder.
    ResourceBundle::overrideRoot(resources);
    auto v = open();
    ResourceBundle::overrideRoot(std::nullopt);
    // Both Qt notices start closed, as Qt has more than one, so they are opened first.
    for (const char* key : {"Qt/LGPL-3.txt", "Qt/GPL-3.txt"})
        toggle(*v, key)->click();
    EXPECT_EQ(noticeText(*v, "Qt/LGPL-3.txt")->text(), "This build is missing LGPL-3.txt.");
    EXPECT_TRUE(noticeText(*v, "Qt/GPL-3.txt")->text().contains("GNU GENERAL PUBLIC LICENSE"));
    EXPECT_TRUE(noticeText(*v, "SQLite/copyright.txt")->text().contains("sqlite"));
}

TEST_F(AcknowledgementsTest, EachOpeningStartsWithOnlySingleNoticesOpen) {
    const auto initial = singleNoticeKeys();
    // These two checks guard the examples used below: one notice that starts open and one that
    // starts closed. If an entry gains or loses notices, they fail first and show why.
    ASSERT_TRUE(initial.count("SQLite/copyright.txt"));
    ASSERT_FALSE(initial.count("Qt/GPL-3.txt"));
    {
        auto v = open();
        EXPECT_EQ(v->expanded(), initial);
        // isVisibleTo asks whether the label would show within the view, so the answer does not
        // depend on the view being on screen.
        EXPECT_TRUE(noticeText(*v, "SQLite/copyright.txt")->isVisibleTo(v.get()));
        EXPECT_FALSE(noticeText(*v, "Qt/GPL-3.txt")->isVisibleTo(v.get()));
        toggle(*v, "Qt/GPL-3.txt")->click();
        // The clicks flip both notices away from their starting state, so the second opening would
        // show either one if it were remembered.
        toggle(*v, "SQLite/copyright.txt")->click();
        EXPECT_TRUE(v->isExpanded("Qt/GPL-3.txt"));
        EXPECT_TRUE(noticeText(*v, "Qt/GPL-3.txt")->isVisibleTo(v.get()));
        EXPECT_FALSE(v->isExpanded("SQLite/copyright.txt"));
    }
    // The first view is gone by now, so a leftover could come only from state kept outside it.
    auto again = open();
    EXPECT_EQ(again->expanded(), initial);
    EXPECT_FALSE(noticeText(*again, "Qt/GPL-3.txt")->isVisibleTo(again.get()));
}

TEST_F(AcknowledgementsTest, DoneReturnAndEscapeCloseTheSheet) {
    QMainWindow window;
    window.resize(900, 700);
    SheetPresenter presenter(store.window(), &window);
    presenter.add(WindowSheets::acknowledgements(store, *config));
    window.show();
    for (const char* how : {"Done", "Return", "Escape"}) {
        SCOPED_TRACE(how);
        // The test sets just the store's flag; the presenter answers by raising the sheet.
        store.window().setOpen(Overlay::acknowledgements, true);
        ASSERT_TRUE(spinUntil([&] { return presenter.shown() != nullptr; }));
        QDialog* sheet = presenter.shown();
        EXPECT_EQ(sheet->size(), QSize(640, 560));
        if (std::string(how) == "Done")
            sheet->findChild<QPushButton*>("acknowledgementsDone")->click();
        else
            key(sheet, std::string(how) == "Return" ? Qt::Key_Return : Qt::Key_Escape);
        // Read without waiting: the button or key must have cleared the flag by the time its
        // handler returns.
        EXPECT_FALSE(store.window().isOpen(Overlay::acknowledgements));
        // The sheet itself may go a little later. Waiting for it keeps the next round from finding
        // this round's sheet still shown.
        ASSERT_TRUE(spinUntil([&] { return presenter.shown() == nullptr; }));
    }
}

// The divider is black or white at alpha 26 of 255, about a tenth. The test checks both the colour
// the view reports and the pixels it paints.
TEST_F(AcknowledgementsTest, TheDividerIsBlackOnLightAndWhiteOnDark) {
    struct Case {
        std::string theme;
        QColor divider;
        const char* screenshot;
    };
    const Case cases[] = {
        {Theme::solarizedLight().id, QColor(0, 0, 0, 26), "acknowledgements-light.png"},
        {"zorvik-dark", QColor(255, 255, 255, 26), "acknowledgements-dark.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.theme);
        config->setThemeID(c.theme);
        auto v = open();
        EXPECT_EQ(v->dividerColor().rgba(), c.divider.rgba());
        ASSERT_TRUE(settleAnimations(*v)); // grab() paints at once; what is posted lands first
        drainMainQueue();
        const QImage shot = v->grab().toImage();
        const auto dir = fs::path(ZORVIK_BINARY_DIR) / "screenshots";
        fs::create_directories(dir);
        EXPECT_TRUE(shot.save(QString::fromStdString((dir / c.screenshot).string())));
        // The line drawn is that colour over the sheet's background.
        QWidget* line = v->findChild<QWidget*>("acknowledgementsDivider");
        // mapTo gives logical coordinates while the image is in device pixels, so on a display
        // with ratio 2 the point (320, 50) is pixel (640, 100).
        const QPoint at = line->mapTo(v.get(), QPoint(line->width() / 2, 0)) * shot.devicePixelRatio();
        const QColor bg = Theme::color(config->theme().background);
        const QColor drawn = shot.pixelColor(at);
        // Mixes 26 parts of the divider with 230 of the background: white over a channel of 30
        // gives (30 * 230 + 255 * 26) / 256 = 52. Dividing by 256 rather than 255 and rounding
        // down shift this slightly, which the tolerance of 3 absorbs.
        const QColor blended((bg.red() * 230 + c.divider.red() * 26) / 256, (bg.green() * 230 + c.divider.green() * 26) / 256,
                             (bg.blue() * 230 + c.divider.blue() * 26) / 256);
        EXPECT_NEAR(drawn.red(), blended.red(), 3);
        EXPECT_NEAR(drawn.blue(), blended.blue(), 3);
    }
}

TEST_F(AcknowledgementsTest, SourceLinksOpenOnlyWebAndMailAddresses) {
    struct Case {
        const char* text;
        bool opens;
    };
    const Case cases[] = {
        {"https://github.com/nlohmann/json", true}, {"http://example.org/x", true},
        {"mailto:help@zorvik.example", true},       {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},             {"https://", false},
        {"mailto:", false},                         {"not an address", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LinkButtons::address(c.text).has_value(), c.opens) << c.text;

    auto v = open();
    // findChild returns a single match, which the last line expects to be the link of the first
    // entry.
    auto* link = v->findChild<QPushButton*>("acknowledgementLink");
    ASSERT_NE(link, nullptr);
    link->click();
    // Exactly one address, and an element to read in the next line.
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].toString().toStdString(), Acknowledgement::all().front().url);
}

} // namespace
} // namespace zorvik::test
