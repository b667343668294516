#pragma once

#include <QObject>

#include <functional>
#include <memory>

namespace zorvik {

class AppConfig;
class ControlServer;
class HandoffState;
class ResourceMonitor;
class StoreAssembly;
class SessionStoreControl;
class LiveUpdateStarter;

// The control socket by its setting (controlServerEnabled): off until the
// launch has set up, except in a version on trial in a live update; from
// then on started or stopped as the setting changes, and left alone while
// a live update's other side holds the socket. The control it serves is
// made on the first start. Main thread; owns the server and the control
// (the server goes first); the rest outlives it.
class ControlServerSwitch final : public QObject {
public:
    struct Parts {
        AppConfig& config;
        StoreAssembly& assembly;
        const HandoffState& handoff;
        std::weak_ptr<LiveUpdateStarter> liveUpdates;
        // The main window's monitor, which answers the control's resource
        // reads; the window is made when it is not yet.
        std::function<ResourceMonitor&()> resources;
    };

    explicit ControlServerSwitch(Parts parts, QObject* parent = nullptr);
    ~ControlServerSwitch() override;

    ControlServer& server() { return *server_; }

    // The launch has set up: the setting applies from now on, and now.
    void launchSetUp();
    // Applies the setting when the launch and the live update let it.
    void apply();
    // Starts the server on this home's socket when the setting is on (the
    // control made first), else stops it. A server that cannot listen is
    // said in the window's toast and the log.
    void startBySetting();
    // Stopped, then started when on.
    void restart();
    // Started when on at a live update's take-over, on `listening` (the
    // socket the running version passed, owned from now on) when there is
    // one (not -1) and it proves to be the one at the path, else on a
    // socket of its own.
    void takeOver(int listening);
    // At quit: the socket closes and goes away; while a live update's
    // other side holds it, the file is left to it.
    void quit();

private:
    Parts parts_;
    bool launchSetUp_ = false;
    std::shared_ptr<SessionStoreControl> control_;
    // Off until the setting and the launch start it; gone before the
    // control it serves.
    std::unique_ptr<ControlServer> server_;
};

} // namespace zorvik
