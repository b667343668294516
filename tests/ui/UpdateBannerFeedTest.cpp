// The update banner over the real checker and a loopback feed whose version
// carries 60,000 characters of build metadata: the banner names the short
// version and keeps the sidebar's width (build/screenshots/
// update-banner-long-metadata.png).
#include "../update/CheckerRig.h"
#include "UiTestSupport.h"

#include "ui/update/UpdateBanner.h"

#include <QImage>

#include <gtest/gtest.h>

#include <filesystem>

namespace zorvik::test {
namespace {

struct BannerOverFeed : ::testing::Test, UiFixture {};

TEST_F(BannerOverFeed, AVersionWithLongBuildMetadataShowsShortAndKeepsTheSidebarsWidth) {
    CheckerRig rig;
    rig.offer("1.5.0", {{"version", "1.5.0+" + std::string(60000, 'b')}});
    rig.config->setUpdatesInstallAutomatically(false);
    rig.make();
    rig.checker->configure(rig.config.get());
    rig.checker->check(true);
    ASSERT_TRUE(rig.settle());
    ASSERT_EQ(rig.phase(), "available 1.5.0");

    UpdateBanner banner(store, *config, *rig.checker);
    banner.setFixedWidth(260);
    banner.show();
    banner.adjustSize();
    ASSERT_TRUE(banner.isVisible());
    ASSERT_TRUE(banner.content());
    EXPECT_EQ(banner.content()->title, "Zorvik 1.5.0 is available");
    for (const auto& action : banner.content()->actions)
        EXPECT_LT(action.help.size(), 200u) << action.label;
    EXPECT_LE(banner.sizeHint().width(), 260);
    EXPECT_LT(banner.height(), 200) << "the banner stays a strip";

    const std::filesystem::path dir = std::filesystem::path(ZORVIK_BINARY_DIR) / "screenshots";
    std::filesystem::create_directories(dir);
    const QImage image = banner.grab().toImage();
    EXPECT_TRUE(image.save(QString::fromStdString((dir / "update-banner-long-metadata.png").string())));
}

} // namespace
} // namespace zorvik::test
