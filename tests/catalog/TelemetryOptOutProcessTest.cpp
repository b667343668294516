#include "catalog/AppConfig.h"
#include "telemetry/Telemetry.h"

#include "EventLoop.h"
#include "TempHome.h"

#include <QCoreApplication>
#include <QProcess>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace zorvik;
namespace fs = std::filesystem;

namespace {

// The environment opt-out is read once per process, so it is checked in
// a child run of this test binary: the child builds the settings object
// exactly as the application does and lets it save. The child's test
// exists only in the child, so the suite never lists it.
class SaveAsTheApplicationDoes : public ::testing::Test {
    void TestBody() override {
        AppConfig config(AppConfig::forThisProcess(Telemetry::disabledByEnvironment()));
        test::drainMainQueue();
    }
};

const bool childRegistered = [] {
    if (!std::getenv("ZORVIK_OPT_OUT_CHILD"))
        return false;
    ::testing::RegisterTest("TelemetryOptOutChild", "SaveAsTheApplicationDoes", nullptr, nullptr,
                            __FILE__, __LINE__, []() -> ::testing::Test* { return new SaveAsTheApplicationDoes; });
    return true;
}();

nlohmann::json runChild(const std::optional<std::string>& doNotTrack) {
    test::TempHome home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", QString::fromStdString(home.path().string()));
    env.insert("ZORVIK_OPT_OUT_CHILD", "1");
    env.remove("DO_NOT_TRACK");
    env.remove("ZORVIK_NO_TELEMETRY");
    if (doNotTrack)
        env.insert("DO_NOT_TRACK", QString::fromStdString(*doNotTrack));
    QProcess child;
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=TelemetryOptOutChild.*"});
    EXPECT_TRUE(child.waitForFinished(60000))
        << QCoreApplication::applicationFilePath().toStdString()
        << " --gtest_filter=TelemetryOptOutChild.* did not finish within 60 s and was ended";
    EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().toStdString();

    for (const auto& dir : fs::directory_iterator(home.path() / ".config")) {
        std::ifstream in(dir.path() / "config.json");
        if (in)
            return nlohmann::json::parse(in);
    }
    ADD_FAILURE() << "the child wrote no config.json";
    return {};
}

} // namespace

TEST(TelemetryOptOutProcess, DoNotTrackDisablesTelemetry) {
    nlohmann::json optedOut = runChild(" YES ");
    EXPECT_EQ(optedOut["telemetryEnabled"], false);
    EXPECT_EQ(optedOut["telemetryDefaultApplied"], false); // left for a launch without the opt-out
    EXPECT_FALSE(optedOut.contains("telemetryInstallID"));

    nlohmann::json plain = runChild(std::nullopt);
    EXPECT_EQ(plain["telemetryDefaultApplied"], true);
}
