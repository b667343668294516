/*
 * Shows one agent integration's state and starts its setup actions. A click goes through run(),
 * which greys the busy controls, does the work on the worker, then hands the result to the
 * action's callback and the fresh reading to show(). New readings and messages are stored first
 * and then drawn by render(), which works from that stored state alone. Background health reads
 * carry a ticket from reads_, so one overtaken by a later read is dropped.
 */
#include "ui/settings/IntegrationPanel.h"

#include "ui/settings/SettingsWidgets.h"
#include "ui/kit/BoxLayouts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace zorvik {

IntegrationPanel::IntegrationPanel(AgentKind kind, AgentIntegrations::Lookup lookup, IntegrationHealthView::Look look,
                                   QWidget* parent)
    : QWidget(parent), kind_(kind), lookup_(std::move(lookup)) {
    setObjectName("integrationPanel");
    auto* column = columnLayout(this, {}, 6);
    healthView_ = new IntegrationHealthView(look, this);
    column->addWidget(healthView_);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    // Other kinds leave enableButton_ null, so code that touches it tests it first.
    if (kind == AgentKind::claude) {
        enableButton_ = new QPushButton("Turn the zorvik plugin back on", this);
        enableButton_->setObjectName("enableButton");
        enableButton_->setAutoDefault(false);
        buttons->addWidget(enableButton_);
        connect(enableButton_, &QPushButton::clicked, this, &IntegrationPanel::enable);
    }
    setupButton_ = new QPushButton(this);
    setupButton_->setObjectName("setupButton");
    setupButton_->setAutoDefault(false);
    buttons->addWidget(setupButton_);
    buttons->addStretch(1);
    column->addLayout(buttons);
    connect(setupButton_, &QPushButton::clicked, this, &IntegrationPanel::install);

    messageLabel_ = SettingsWidgets::caption({}, this);
    messageLabel_->setObjectName("integrationMessage");
    messageLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(messageLabel_);
    addBusyControl(setupButton_);
    if (enableButton_)
        addBusyControl(enableButton_);
    // Needs the widgets above to exist; with no health yet, the setup button gets its "not
    // installed" title.
    render();
}

// Touches no widget, because run() and readHealthInBackground() call it on the worker.
IntegrationPanel::Reading IntegrationPanel::read(const AgentIntegration& integration) {
    return Reading{integration.health(), integration.isPluginDisabled()};
}

void IntegrationPanel::readHealthHere() {
    if (const AgentIntegration* i = integration()) {
        ++reads_; // an older background read no longer shows
        show(read(*i));
    }
}

void IntegrationPanel::readHealthInBackground() {
    const AgentIntegration* i = integration();
    if (!i)
        return;
    // Only the verdict is cleared: pluginDisabled_ keeps its last value until the answer comes, so
    // the enable button does not flicker.
    healthView_->setHealth(std::nullopt);
    render();
    // Two quick calls take tickets 1 and 2; when the first read answers, reads_ is already 2 and
    // its reading is dropped.
    const int ticket = ++reads_;
    IntegrationRuns::inBackground(
        this, [i] { return read(*i); },
        [this, ticket](const Reading& r) {
            if (ticket == reads_)
                show(r);
        });
}

void IntegrationPanel::show(const Reading& reading) {
    healthView_->setHealth(reading.health);
    pluginDisabled_ = reading.pluginDisabled;
    render();
}

void IntegrationPanel::clearMessage() { setMessage(std::nullopt); }

void IntegrationPanel::setMessage(std::optional<std::string> message) {
    message_ = std::move(message);
    render();
}

// A control added during a run starts greyed and is released by the setBusy(false) that ends it.
void IntegrationPanel::addBusyControl(QWidget* control) {
    busyControls_.push_back(control);
    control->setEnabled(!busy_);
}

void IntegrationPanel::setBusy(bool busy) {
    busy_ = busy;
    // A control the section removed meanwhile is skipped.
    std::erase_if(busyControls_, [](const QPointer<QWidget>& w) { return w.isNull(); });
    for (const QPointer<QWidget>& w : busyControls_)
        w->setEnabled(!busy);
    if (busy)
        setCursor(Qt::BusyCursor);
    else
        unsetCursor();
    // Sent last, so listeners find busy_ and the controls already switched. At the end of a run
    // this still comes before the new message and reading are in place.
    emit busyChanged(busy);
}

void IntegrationPanel::render() {
    // The fallback only serves the button's title; the health view itself keeps its empty verdict.
    const IntegrationHealth shown = health().value_or(IntegrationHealth::notInstalled());
    setupButton_->setText(SettingsWidgets::literal(QString::fromStdString(shown.buttonTitle(kind_))));
    if (enableButton_)
        enableButton_->setVisible(pluginDisabled_);
    messageLabel_->setVisible(message_.has_value());
    messageLabel_->setText(message_ ? QString::fromStdString(*message_) : QString());
}

// A click while busy, or with no integration found, is dropped by run(). The message is set before
// `installed` is called, and the new health is shown after both.
void IntegrationPanel::install() {
    run([](const AgentIntegration& i) { return IntegrationRuns::install(i); },
        [this](const IntegrationRuns::Result& r) {
            setMessage(r.ok ? r.text : "Failed: " + r.text);
            if (installed)
                installed(r.ok);
        });
}

// Success with no changed roots means nothing had to be switched, hence the separate wording.
void IntegrationPanel::enable() {
    run([](const AgentIntegration& i) { return IntegrationRuns::enable(i); },
        [this](const IntegrationRuns::Result& r) {
            if (!r.ok)
                setMessage("Couldn't enable it: " + r.text);
            else
                setMessage(r.changedRoots.empty() ? "It was already on."
                                                  : "Enabled. Run /reload-plugins in sessions already open.");
        });
}

} // namespace zorvik
