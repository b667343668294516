// A release's minimum system version against the running kernel.
#include "update/SystemVersion.h"

#include <QString>
#include <QSysInfo>

#include <gtest/gtest.h>

namespace zorvik {
namespace {

TEST(SystemVersion, ReadsMinimumsAndKernelReleases) {
    using T = SystemVersion::Triple;
    struct Case {
        const char* text;
        T minimum;
        T kernel;
    };
    // The two readers part on mixed text. In 6.1.123-18 the third part is no plain number, so
    // minimum gives 0 where kernel keeps the leading 123; for a.4 minimum counts a as 0 and reads
    // on to 4, while kernel gives all zeros. Empty parts are passed over and a fourth is dropped,
    // so 5..15.2.9 gives 5, 15, 2.
    const Case cases[] = {
        {"", {0, 0, 0}, {0, 0, 0}},
        {"14", {14, 0, 0}, {14, 0, 0}},
        {"13.5.x", {13, 5, 0}, {13, 5, 0}},
        {"6.1.0-18-amd64", {6, 1, 0}, {6, 1, 0}},
        {"6.1.123-18", {6, 1, 0}, {6, 1, 123}},
        {"5..15.2.9", {5, 15, 2}, {5, 15, 2}},
        {"a.4", {0, 4, 0}, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(SystemVersion::minimum(c.text), c.minimum);
        EXPECT_EQ(SystemVersion::kernel(c.text), c.kernel);
    }
    EXPECT_TRUE(SystemVersion::satisfies("6.1", "6.1.0-18-amd64"));
    EXPECT_TRUE(SystemVersion::satisfies("6.0.99", "6.1.0-18-amd64"));
    EXPECT_FALSE(SystemVersion::satisfies("6.1.1", "6.1.0-18-amd64"));
    // Parts compare as numbers from the left: 10 is above 9 here, though text order would say
    // otherwise.
    EXPECT_FALSE(SystemVersion::satisfies("6.10", "6.9.12"));
}

TEST(SystemVersion, AgainstTheRunningKernel) {
    const std::string release = QSysInfo::kernelVersion().toStdString();
    const auto own = SystemVersion::kernel(release);
    const std::string ownText =
        std::to_string(own[0]) + "." + std::to_string(own[1]) + "." + std::to_string(own[2]);
    EXPECT_TRUE(SystemVersion::systemSatisfies(""));
    EXPECT_FALSE(SystemVersion::systemSatisfies("99"));
    // Read as a minimum, a release such as 6.1.123-18 drops to 6.1.0, so the running kernel still
    // meets it.
    EXPECT_TRUE(SystemVersion::systemSatisfies(release));
    EXPECT_TRUE(SystemVersion::systemSatisfies(ownText));
    EXPECT_FALSE(SystemVersion::systemSatisfies(std::to_string(own[0]) + "." + std::to_string(own[1]) + "." +
                                                std::to_string(own[2] + 1)));
}

} // namespace
} // namespace zorvik
