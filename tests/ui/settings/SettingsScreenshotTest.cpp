#include "SettingsTestSupport.h"

#include "catalog/Theme.h"

#include <QApplication>
#include <QPainter>
#include <QScrollArea>

#include <gtest/gtest.h>

namespace zorvik {
namespace {

struct SettingsScreenshotTest : test::SettingsFixture {
    ~SettingsScreenshotTest() override { QApplication::setPalette(QPalette()); }
};

// The window as it opens and the whole form below its search bar, in the
// dark and the light look, to build/screenshots/ for a look.
TEST_F(SettingsScreenshotTest, WholeFormDarkAndLight) {
    store.setNotificationPermission(NotificationPermission::unavailable);
    config->setUpdatesSkippedVersion("1.3.0");
    writeLedger(R"([{"version":"1.4.0","fromVersion":"1.3.2","reason":"crashed","at":"2026-11-02T10:00:00Z",
                     "reportURL":"https://issues.zorvik.example/new"}])");
    services.privacyPolicyUrl = QUrl("https://zorvik.example/privacy");
    services.termsOfUseUrl = QUrl("https://zorvik.example/terms");
    const std::filesystem::path dir = std::filesystem::path(ZORVIK_BINARY_DIR) / "screenshots";
    std::filesystem::create_directories(dir);
    for (const char* themeID : {"zorvik-dark", "solarized-light"}) {
        config->setThemeID(themeID);
        const bool light = config->theme().bgLuminance() > 0.5;
        QApplication::setPalette(Theme::appearancePalette(light));
        window.reset();
        SettingsWindow& w = open();
        test::drainMainQueue();
        const std::string look = light ? "light" : "dark";
        const QImage shot = w.grab().toImage();
        ASSERT_FALSE(shot.isNull());
        EXPECT_EQ(shot.size() / shot.devicePixelRatio(), QSize(540, 600));
        EXPECT_TRUE(shot.save(QString::fromStdString((dir / ("settings-window-" + look + ".png")).string())));

        QWidget* form = w.findChild<QScrollArea*>("settingsScroll")->widget();
        const QImage whole = form->grab().toImage();
        EXPECT_GT(whole.height() / whole.devicePixelRatio(), 600) << "the form is taller than the window";
        EXPECT_TRUE(whole.save(QString::fromStdString((dir / ("settings-form-" + look + ".png")).string())));
        // The form is drawn in the look: its background is dark or light.
        const QColor corner = whole.pixelColor(2, 2);
        EXPECT_EQ(corner.lightness() > 128, light) << look;

        w.setQuery("sound");
        test::drainMainQueue(); // the form lays itself out again
        EXPECT_TRUE(w.grab().save(QString::fromStdString((dir / ("settings-query-sound-" + look + ".png")).string())));
    }
}

} // namespace
} // namespace zorvik
