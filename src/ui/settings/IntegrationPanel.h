#pragma once

#include "status/integrations/AgentIntegrations.h"
#include "ui/kit/IntegrationRuns.h"
#include "ui/settings/IntegrationHealthView.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QPushButton;

namespace zorvik {

// The working part of an agent integration section: the health line, the
// setup button titled by the health (with "Turn the zorvik plugin back on"
// beside it while Claude Code's plugin is switched off) and the line saying
// how the last action went. What the user starts runs on the integrations'
// worker, never on the main thread; while it runs every button of the
// section is greyed, and its result line and the health read again appear
// when it ends. Main thread; the lookup's integrations live for the process.
class IntegrationPanel : public QWidget {
    Q_OBJECT
public:
    // A verdict read with what goes with it.
    struct Reading {
        IntegrationHealth health = IntegrationHealth::notInstalled();
        bool pluginDisabled = false;
    };

    IntegrationPanel(AgentKind kind, AgentIntegrations::Lookup lookup, IntegrationHealthView::Look look,
                     QWidget* parent = nullptr);

    AgentKind kind() const { return kind_; }
    const AgentIntegration* integration() const { return lookup_ ? lookup_(kind_) : nullptr; }

    // Reads the health here, at once (a few small files).
    void readHealthHere();
    // Forgets the health and reads it on the worker; until it answers the
    // section shows none (the read runs the agent's own tool).
    void readHealthInBackground();
    void show(const Reading& reading);
    // Forgets the last action's line (a new opening of the window).
    void clearMessage();

    // Runs `work` on the worker with the section's buttons greyed, then
    // `done` with its value and a fresh reading of the health, both taken
    // on the worker.
    template <class Work, class Done>
    void run(Work work, Done done) {
        const AgentIntegration* i = integration();
        if (!i || busy_)
            return;
        setBusy(true);
        IntegrationRuns::inBackground(
            this,
            [i, work] {
                auto value = work(*i);
                return std::make_pair(std::move(value), read(*i));
            },
            [this, done](auto result) {
                setBusy(false);
                done(std::move(result.first));
                show(result.second);
            });
    }

    // Greys `control` with the section's buttons while an action runs.
    void addBusyControl(QWidget* control);
    bool busy() const { return busy_; }

    // Told of every finished install: whether it succeeded.
    std::function<void(bool succeeded)> installed;

    const std::optional<IntegrationHealth>& health() const { return healthView_->health(); }
    bool pluginDisabled() const { return pluginDisabled_; }
    const std::optional<std::string>& message() const { return message_; }

    static Reading read(const AgentIntegration& integration);

signals:
    void busyChanged(bool busy);

private:
    void install();
    void enable();
    void setMessage(std::optional<std::string> message);
    void setBusy(bool busy);
    void render();

    AgentKind kind_;
    AgentIntegrations::Lookup lookup_;
    bool busy_ = false;
    bool pluginDisabled_ = false;
    int reads_ = 0; // background reads asked for, so only the newest shows
    std::optional<std::string> message_;
    IntegrationHealthView* healthView_ = nullptr;
    QPushButton* enableButton_ = nullptr;
    QPushButton* setupButton_ = nullptr;
    QLabel* messageLabel_ = nullptr;
    std::vector<QPointer<QWidget>> busyControls_;
};

} // namespace zorvik
