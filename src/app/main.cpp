#include "app/InstanceRefusal.h"
#include "app/QuitSignals.h"
#include "app/SingleInstance.h"
#include "app/ZorvikTerminalApp.h"
#include "catalog/AppVariant.h"
#include "control/ControlServer.h"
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
#include <optional>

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

    // One Zorvik per settings folder: the one that holds the folder's lock.
    // A second launch on the same display brings the running window
    // forward and leaves; one on another display (another login on the
    // same home) says where Zorvik runs and leaves, as does one that finds
    // the folder held by a Zorvik it cannot reach, or the folder's control
    // socket answering. A process launched to take a live update over is
    // the exception: it starts beside the running one, claims the instance
    // when it takes over, and stays hidden until then.
    zorvik::SingleInstance instance(zorvik::SingleInstance::defaultPath(), zorvik::SingleInstance::thisDisplay());
    zorvik::ZorvikTerminalApp* running = nullptr;
    auto claim = [&instance, &running] {
        instance.listen([&running] {
            if (running)
                running->raiseRequested();
        });
    };
    if (!receiving) {
        const zorvik::SingleInstance::Running other = instance.claimOrAsk();
        if (other.answer == zorvik::SingleInstance::Answer::raised)
            return 0;
        const auto folder = zorvik::AppVariants::configDir(zorvik::AppVariants::current());
        std::optional<zorvik::StoreAlert> refused;
        if (other.answer == zorvik::SingleInstance::Answer::elsewhere)
            refused = zorvik::InstanceRefusal::onAnotherDisplay(folder, other.display);
        else if (other.answer == zorvik::SingleInstance::Answer::silent)
            refused = zorvik::InstanceRefusal::holdsTheFolder(folder);
        else if (const auto socket = zorvik::ControlServer::defaultSocketPath(); zorvik::ControlServer::answers(socket))
            refused = zorvik::InstanceRefusal::unreachable(socket);
        if (refused) {
            // The next launch need not wait for this one's alert to close.
            instance.letGo();
            return zorvik::InstanceRefusal::tell(*refused);
        }
        // Claimed before the settings and the sessions are read, so a
        // launch a moment later hands over to this one.
        claim();
    }
    // Quitting, this one will not come forward: a launch from now on waits
    // for the folder, which is let go once the sessions are saved and
    // ended, and then starts.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &instance, [&instance] { instance.stopListening(); });

    zorvik::ZorvikTerminalApp::Options options;
    options.launch = launch;
    zorvik::ZorvikTerminalApp zorvik(options);
    running = &zorvik;
    stage("application made");
    zorvik.claimInstance = claim;
    zorvik::QuitSignals::install([&zorvik] { zorvik.quitForSignal(); });
    if (!receiving)
        zorvik.activate();
    return app.exec();
}
