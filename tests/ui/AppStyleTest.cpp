#include "ui/AppStyle.h"

#include <QApplication>
#include <QImage>
#include <QMainWindow>
#include <QMenuBar>
#include <QStyleFactory>
#include <QStyleOption>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace zorvik {
namespace {

// How far two pictures of the same size are apart: the mean difference of
// their coverage, 0 (the same) to 255.
double coverageDistance(const QImage& a, const QImage& b) {
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    double sum = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int col = 0; col < x.width(); ++col)
            sum += std::abs(qAlpha(x.pixel(col, row)) - qAlpha(y.pixel(col, row)));
    return sum / (x.width() * x.height());
}

QImage overflowArrows(const QStyle& style, Qt::LayoutDirection direction, QSize size) {
    QStyleOption option;
    option.direction = direction;
    return style.standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton, &option).pixmap(size).toImage();
}

// The arrows the menu bar shows when its menus do not fit are drawn here,
// and look like the platform style's own in both reading directions and at
// both pixel densities.
TEST(AppStyle, TheMenuBarsOverflowArrowsLookLikeThePlatformStyles) {
    const std::unique_ptr<QStyle> platform(QStyleFactory::create(QApplication::style()->name()));
    ASSERT_NE(platform, nullptr);
    AppStyle::install();
    AppStyle::install(); // once per process
    QStyle& ours = *QApplication::style();
    ASSERT_NE(&ours, platform.get());
    for (QSize size : {QSize(16, 10), QSize(32, 20)}) {
        for (Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
            const QImage drawn = overflowArrows(ours, direction, size);
            const QImage builtIn = overflowArrows(*platform, direction, size);
            ASSERT_EQ(drawn.size(), size);
            ASSERT_EQ(builtIn.size(), size);
            const Qt::LayoutDirection other =
                direction == Qt::LeftToRight ? Qt::RightToLeft : Qt::LeftToRight;
            SCOPED_TRACE(std::to_string(size.width()) + (direction == Qt::LeftToRight ? " ltr" : " rtl"));
            EXPECT_LT(coverageDistance(drawn, builtIn), 25);
            EXPECT_GT(coverageDistance(drawn, overflowArrows(*platform, other, size)), 60)
                << "the arrows point the other way";
        }
    }
    // Everything else is the platform style's.
    EXPECT_EQ(ours.pixelMetric(QStyle::PM_MenuBarHMargin), platform->pixelMetric(QStyle::PM_MenuBarHMargin));
    EXPECT_EQ(ours.standardPalette(), platform->standardPalette());
}

bool imageFormatPluginLoaded() {
    std::ifstream maps("/proc/self/maps");
    std::stringstream text;
    text << maps.rdbuf();
    return text.str().find("/imageformats/") != std::string::npos;
}

// Reading the first image file loads every image-format plugin: the main
// window's menu bar reads none.
TEST(AppStyle, AMenuBarIsMadeWithoutReadingAnImageFile) {
    if (imageFormatPluginLoaded())
        GTEST_SKIP() << "an earlier test in this process already read an image; run this one alone";
    AppStyle::install();
    QMainWindow window;
    window.menuBar()->addMenu("File");
    window.show();
    EXPECT_FALSE(imageFormatPluginLoaded());
}

} // namespace
} // namespace zorvik
