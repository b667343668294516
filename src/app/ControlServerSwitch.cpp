#include "app/ControlServerSwitch.h"

#include "app/AppControlState.h"
#include "catalog/AppConfig.h"
#include "control/ControlServer.h"
#include "control/SessionStoreControl.h"
#include "handoff/HandoffState.h"
#include "models/SessionStore.h"
#include "models/StoreAssembly.h"
#include "platform/Log.h"

namespace zorvik {

ControlServerSwitch::ControlServerSwitch(Parts parts, QObject* parent)
    : QObject(parent), parts_(std::move(parts)), server_(std::make_unique<ControlServer>()) {
    connect(&parts_.config, &AppConfig::settingChanged, this, [this](SettingId id) {
        if (id == SettingId::controlServerEnabled)
            apply();
    });
}

ControlServerSwitch::~ControlServerSwitch() = default;

void ControlServerSwitch::launchSetUp() {
    launchSetUp_ = true;
    apply();
}

void ControlServerSwitch::apply() {
    // Before the window first showed, and while a live update holds the
    // server, the setting waits.
    const HandoffRole role = parts_.assembly.handoffRole();
    if (!launchSetUp_ && role != HandoffRole::trial)
        return;
    if (role == HandoffRole::watching || role == HandoffRole::receiving)
        return;
    startBySetting();
}

void ControlServerSwitch::startBySetting() {
    if (!parts_.config.controlServerEnabled()) {
        server_->stop();
        return;
    }
    if (!control_) {
        ResourceMonitor& resources = parts_.resources();
        control_ = std::make_shared<SessionStoreControl>(parts_.assembly);
        control_->setResourceMonitor(&resources);
        control_->setAppState(std::make_shared<AppControlState>(&parts_.assembly.store(), parts_.liveUpdates, &parts_.handoff));
    }
    server_->setSocketPath(ControlServer::defaultSocketPath());
    if (server_->start(control_))
        return;
    // The sessions' agents would find nobody on the path they were given:
    // the window says so, rather than the agents failing one by one.
    const std::string said = "Agents in the sessions cannot reach this Zorvik: its control socket is off. " +
                             server_->failure();
    Log::write("control", said);
    parts_.assembly.store().window().flash(said, ToastTone::failure);
}

void ControlServerSwitch::restart() {
    server_->stop();
    startBySetting();
}

void ControlServerSwitch::takeOver(int listening) {
    if (listening < 0) {
        restart();
        return;
    }
    // Off until now: nothing of this server's is at the path to remove.
    server_->setSocketPath(ControlServer::defaultSocketPath());
    server_->listenOn(listening);
    startBySetting();
}

void ControlServerSwitch::quit() {
    const HandoffRole role = parts_.handoff.role;
    if (role == HandoffRole::watching || role == HandoffRole::receiving)
        server_->stopListening();
    else
        server_->stop();
}

} // namespace zorvik
