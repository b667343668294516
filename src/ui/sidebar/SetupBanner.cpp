/*
 * Shows a strip naming the agents whose plugin isn't set up, with a button that installs it or
 * switches it back on. A click hands run() to IntegrationRuns::inBackground(), whose callback
 * stores the message, records the Claude results and asks the setup state to refresh. What is
 * shown rests on two fields: shownAgents_, the list as last taken over, and message_, the last
 * outcome. refresh() writes both into the widgets, so it has to follow any change to them.
 */
#include "ui/sidebar/SetupBanner.h"

#include "models/SessionStore.h"
#include "models/AgentSetupState.h"
#include "catalog/AppConfig.h"
#include "telemetry/Telemetry.h"
#include "ui/kit/IntegrationRuns.h"
#include "ui/kit/WidgetColors.h"
#include "ui/kit/SymbolPixmaps.h"
#include "ui/kit/BoxLayouts.h"
#include "ui/kit/TextWidgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace zorvik {
namespace {

std::vector<std::string> displayNames(const std::vector<AgentKind>& agents) {
    std::vector<std::string> names;
    for (AgentKind a : agents)
        names.emplace_back(displayName(a));
    return names;
}

QLabel* wrappingLabel(QWidget* parent, const char* name) {
    QLabel* l = plainLabel(parent, {}, interfaceFont(11, QFont::Normal), name);
    l->setWordWrap(true);
    return l;
}

} // namespace

SetupBanner::SetupBanner(SessionStore& store, AgentSetupState& agentSetup, AppConfig& config, QWidget* parent,
                         AgentIntegrations::Lookup lookup)
    : QWidget(parent), store_(store), agentSetup_(agentSetup), config_(config),
      lookup_(lookup ? std::move(lookup) : IntegrationRuns::registry()) {
    setObjectName("setupBanner");
    auto* column = columnLayout(this, {12, 9, 12, 9}, 6);

    auto* heading = rowLayout(nullptr, {}, 5);
    mark_ = new QLabel(this);
    title_ = plainLabel(this, "Live status is off", interfaceFont(11, QFont::DemiBold), "setupBannerTitle");
    heading->addWidget(mark_);
    heading->addWidget(title_, 1);
    column->addLayout(heading);

    body_ = wrappingLabel(this, "setupBannerBody");
    messageLabel_ = wrappingLabel(this, "setupBannerMessage");
    column->addWidget(body_);
    column->addWidget(messageLabel_);

    button_ = textButton(this, "Set up now", interfaceFont(11, QFont::Medium), "setupBannerButton");
    // Reached by Tab; a click leaves the keyboard with the terminal.
    button_->setFocusPolicy(Qt::TabFocus);
    column->addWidget(button_, 0, Qt::AlignLeft);
    connect(button_, &QPushButton::clicked, this, &SetupBanner::install);

    connect(&store_, &SessionStore::changed, this, &SetupBanner::storeChanged);
    // applyTheme() uses the mark, the labels and the button, so the theme is followed only once
    // they all exist.
    followTheme(this, config_);
    // refresh() reads this copy rather than asking agentSetup_, and storeChanged() compares
    // against it, so it must be filled first.
    shownAgents_ = agentSetup_.bannerAgents();
    refresh();
}

// Commas go between all but the last two names, which `joining` links: A, B and C with "or" give
// "A, B or C", and two names give "A or B". An empty list gives an empty string.
std::string SetupBanner::list(const std::vector<std::string>& names, std::string_view joining) {
    if (names.empty())
        return {};
    if (names.size() == 1)
        return names.front();
    std::string out;
    for (std::size_t i = 0; i + 1 < names.size(); ++i) {
        if (i)
            out += ", ";
        out += names[i];
    }
    out += ' ';
    out += joining;
    out += ' ';
    out += names.back();
    return out;
}

std::string SetupBanner::enabledMessage(AgentKind agent, const std::vector<std::string>& changedRoots) {
    const std::string name(displayName(agent));
    // No changed roots after a successful enable means there was nothing to switch.
    if (changedRoots.empty())
        return name + "'s plugin was already on.";
    return "Switched " + name + "'s plugin back on. Sessions already open keep the hooks they started with.";
}

// Works only on its arguments and touches no widget, so it can run in the background. Agents are
// handled one by one, and a failure doesn't stop the ones after it.
SetupBanner::Outcome SetupBanner::run(const std::vector<AgentKind>& agents, const AgentIntegrations::Lookup& lookup) {
    Outcome outcome;
    std::vector<std::string> installed;
    std::vector<std::string> failures;
    for (AgentKind agent : agents) {
        const AgentIntegration* integration = lookup ? lookup(agent) : nullptr;
        // An agent without an integration is passed over and counts as neither installed nor
        // failed.
        if (!integration)
            continue;
        const std::string name(displayName(agent));
        IntegrationRuns::Result r;
        std::string resultText;
        // A plugin that is present but switched off is enabled, not installed again.
        if (integration->isPluginDisabled()) {
            r = IntegrationRuns::enable(*integration);
            if (r.ok)
                resultText = enabledMessage(agent, r.changedRoots);
        } else {
            r = IntegrationRuns::install(*integration);
            if (r.ok)
                resultText = r.text;
        }
        if (r.ok) {
            installed.push_back(name);
            // The detailed text is kept only for a lone agent; several successes are summed up
            // after the loop.
            if (agents.size() == 1)
                outcome.message = resultText;
        } else {
            failures.push_back(name + ": " + r.text);
        }
        // Successes and failures are both noted, for Claude alone; install() turns each into a
        // telemetry event.
        if (agent == AgentKind::claude)
            outcome.claudeResults.push_back(r.ok);
    }
    // Failures take the whole message: if one agent installs and another fails, only the failing
    // one is named. The summary tests the number of agents asked for, so two agents with one
    // passed over still give "Installed for" and the single name. If neither case applies and no
    // lone success set it, the message stays unset.
    if (!failures.empty()) {
        std::string joined;
        for (const auto& f : failures)
            joined += (joined.empty() ? "" : " \u00b7 ") + f;
        outcome.message = joined;
    } else if (agents.size() >= 2 && !installed.empty()) {
        outcome.message = "Installed for " + list(installed, "and") + ".";
    }
    return outcome;
}

void SetupBanner::install() {
    // Drops a second request while one is running; the callback clears the flag.
    if (busy_)
        return;
    busy_ = true;
    button_->setEnabled(false);
    setCursor(Qt::BusyCursor);
    // Asked for anew at the click, then copied into the job, so later changes to the setup state
    // can't alter a run under way.
    const std::vector<AgentKind> agents = agentSetup_.bannerAgents();
    // The job copies the list and the lookup and doesn't capture `this`; only the completion
    // callback touches the widget.
    IntegrationRuns::inBackground(
        this, [agents, lookup = lookup_] { return run(agents, lookup); },
        [this](Outcome outcome) {
            busy_ = false;
            button_->setEnabled(true);
            unsetCursor();
            for (bool ok : outcome.claudeResults)
                store_.recordEvent(TelemetryEvent::ClaudeIntegrationInstalled{ok});
            // An outcome without a message leaves the earlier one standing.
            if (outcome.message)
                message_ = outcome.message;
            // Shows the message against the agents still listed. The list itself changes only in
            // storeChanged().
            refresh();
            agentSetup_.refresh();
        });
}

void SetupBanner::storeChanged() {
    // An unchanged list ends here, which spares a redraw and keeps the message. A list that
    // shrinks but isn't empty keeps it too.
    if (agentSetup_.bannerAgents() == shownAgents_)
        return;
    shownAgents_ = agentSetup_.bannerAgents();
    // The message belongs to the strip as shown; a strip that goes away
    // takes it along.
    if (shownAgents_.empty())
        message_.reset();
    refresh();
}

void SetupBanner::refresh() {
    // With no agents the whole strip is hidden, so the sentence built below with an empty name
    // isn't seen.
    setVisible(!shownAgents_.empty());
    const QString names = QString::fromStdString(list(displayNames(shownAgents_), "or"));
    body_->setText("The zorvik plugin isn't set up for " + names +
                   ", so these rows can't tell you what a session is doing.");
    button_->setToolTip("Install the zorvik plugin for " + names);
    // A hidden label takes no room in the column, so the strip has no gap while there is no
    // message.
    messageLabel_->setVisible(message_.has_value());
    messageLabel_->setText(message_ ? QString::fromStdString(*message_) : QString());
}

void SetupBanner::applyTheme() {
    const Theme& theme = config_.theme();
    const QColor fg = theme.text();
    const QColor ink = theme.ink();
    const QColor orange = theme.isLight() ? QColor("#e8870e") : QColor("#ff9f0a");
    // The colour is baked into the pixmap, so it is made again for each theme.
    mark_->setPixmap(SymbolPixmaps::symbol("exclamationmark.triangle.fill", 11, orange, devicePixelRatioF()));
    setTextColor(title_, fg);
    setTextColor(body_, theme.text(Theme::TextTone::secondary));
    setTextColor(messageLabel_, theme.text(Theme::TextTone::tertiary));
    button_->setStyleSheet(QString("QPushButton { background: %1; color: %2; border: none; border-radius: 5px;"
                                   " padding: 3px 8px; }"
                                   "QPushButton:hover { background: %3; }"
                                   "QPushButton:disabled { color: %4; }")
                               .arg(styleRgba(withAlpha(ink, 0.16)), styleRgba(fg), styleRgba(withAlpha(ink, 0.22)),
                                    styleRgba(theme.text(Theme::TextTone::tertiary))));
    // The background isn't part of any style sheet: paintEvent() reads the theme itself and needs
    // a repaint to pick up the new one.
    update();
}

void SetupBanner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const Theme& theme = config_.theme();
    const QColor bg = Theme::color(theme.background);
    const QColor raised =
        theme.isLight() ? Theme::blended(bg, Qt::black, 0.04) : Theme::blended(bg, Qt::white, 0.03);
    p.fillRect(rect(), raised);
    // Drawn after the fill, which would otherwise cover this line along the top edge.
    p.fillRect(QRect(0, 0, width(), 1), withAlpha(theme.ink(), 0.10));
}

} // namespace zorvik
