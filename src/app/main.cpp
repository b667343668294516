#include "app/QuitSignals.h"
#include "app/SingleInstance.h"
#include "app/ZorvikTerminalApp.h"
#include "catalog/AppVariant.h"
#include "handoff/HandoffLaunch.h"
#include "platform/FontConfigWarmUp.h"
#include "handoff/HandoffFigures.h"
#include "platform/ResourceBundle.h"
#include "platform/Log.h"
#include "telemetry/CrashCapture.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QIcon>
#include <cstdlib>

int main(int argc, char** argv) {
    // A process launched to receive a live update, asked for the figures,
    // says how far its start has come.
    const std::optional<zorvik::HandoffLaunch> launch = zorvik::HandoffLaunch::fromThisProcess();
    const bool receiving = launch.has_value();
    auto stage = [receiving](std::string_view name) {
        if (receiving)
            zorvik::HandoffFigures::stage(name);
    };
    stage("main entered");
    // Before anything else can fault: a crash from here on leaves a file
    // the crash reporter sends on the next start.
    zorvik::CrashCapture::install(zorvik::AppVariants::configDir(zorvik::AppVariants::current()) / "crashes");
    const bool hasDisplay = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY") ||
                            std::getenv("QT_QPA_PLATFORM");
    if (!hasDisplay) {
        zorvik::Log::write("start", "Zorvik needs a graphical display: run it from a desktop session, "
                                    "or start one for it with `xvfb-run -a make run`.");
        return 1;
    }
    // Read while the display connection is made.
    zorvik::FontConfigWarmUp::start();
    QApplication app(argc, argv);
    stage("application up");
    QApplication::setApplicationName("Zorvik Terminal");
    QApplication::setDesktopFileName("zorvik");
    // The main window's close button decides itself (hide to the tray, or
    // quit after asking); a window going away never ends the sessions.
    QApplication::setQuitOnLastWindowClosed(false);
    if (auto icon = zorvik::ResourceBundle::find("zorvik.svg"))
        QApplication::setWindowIcon(QIcon(QString::fromStdString(icon->string())));

    // A second launch brings the running window forward and leaves. A
    // process launched to take a live update over is the one exception: it
    // claims the instance when it takes over, and stays hidden until then.
    zorvik::SingleInstance instance;
    if (!receiving && instance.askRunningToRaise())
        return 0;

    zorvik::ZorvikTerminalApp::Options options;
    options.launch = launch;
    zorvik::ZorvikTerminalApp zorvik(options);
    stage("application made");
    auto claim = [&instance, &zorvik] { instance.listen([&zorvik] { zorvik.raiseRequested(); }); };
    zorvik.claimInstance = claim;
    zorvik::QuitSignals::install();
    if (!receiving) {
        claim();
        zorvik.activate();
    }
    return app.exec();
}
