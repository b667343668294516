/*
 * Shows a sheet about one agent's integration, with the texts and the button that fit the state of
 * its plugin. The constructor reads the plugin's flags once; from then on state() derives the view
 * from the flags held here and refresh() puts it on screen. The install and enable buttons both go
 * through runAction(), which does the work in the background, lets its caller change the flags and
 * then calls refresh() again. Closing by the footer button or reject() runs dismiss(), which
 * records the answer and ends in withdraw(); dismissed_ keeps the answer from being recorded
 * twice.
 */
#include "ui/ClaudeHooksPrompt.h"
#include "platform/QtText.h"

#include "models/SessionStore.h"
#include "models/AgentSetupState.h"
#include "catalog/AppConfig.h"
#include "telemetry/Telemetry.h"
#include "ui/kit/IntegrationRuns.h"
#include "ui/SetupComparison.h"
#include "ui/kit/WidgetColors.h"
#include "ui/kit/SymbolPixmaps.h"
#include "ui/kit/BoxLayouts.h"
#include "ui/kit/HairlineBar.h"
#include "ui/kit/TextWidgets.h"
#include "ui/kit/ThemedButtons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace zorvik {
namespace {

// The wrapped labels are fixed to this width and refresh() measures their height for the same
// width, so the two uses must stay equal or the last line is clipped.
constexpr int textWidth = 400;
const QColor amber("#f5a623");

// The label starts empty and refresh() fills it. Without wrap it keeps the natural width of its
// text, which suits a one-line command.
QLabel* textLabel(QWidget* parent, const char* name, const QFont& font, bool wrap) {
    QLabel* l = centredLabel(parent, {}, font, name);
    if (wrap) {
        l->setWordWrap(true);
        l->setFixedWidth(textWidth);
    }
    return l;
}

} // namespace

// An empty lookup falls back to the shared registry. build() has to come first, because
// applyTheme() and refresh() use the widgets it makes without checking them for null.
ClaudeHooksPrompt::ClaudeHooksPrompt(SessionStore& store, AgentSetupState& agentSetup, AppConfig& config,
                                     QWidget* parent, AgentIntegrations::Lookup lookup)
    : ThemedSheet(parent, "claudeHooksPrompt", "Zorvik Terminal", sheetWidth, sheetHeight), store_(store),
      agentSetup_(agentSetup), config_(config),
      lookup_(lookup ? std::move(lookup) : IntegrationRuns::registry()) {

    // What the sheet knows of the plugin is read once, as it appears.
    if (const AgentIntegration* i = integration()) {
        // Without an integration both flags stay false, so state() gives notInstalled and
        // runAction() returns without doing anything.
        pluginPresent_ = i->isPluginInstalled();
        pluginDisabled_ = i->isPluginDisabled();
    }
    build();
    followTheme(this, config_);
    refresh();
}

AgentKind ClaudeHooksPrompt::agent() const { return agentSetup_.promptAgent(); }

// The result can be null, so callers check it before use.
const AgentIntegration* ClaudeHooksPrompt::integration() const { return lookup_ ? lookup_(agent()) : nullptr; }

// The order of the tests matters, since several flags can be true together. A plugin that is
// present and disabled gives switchedOff, not notRunningHere; once enable() succeeds it is still
// present, but installed_ is tested first and gives done.
ClaudeHooksPrompt::State ClaudeHooksPrompt::state() const {
    if (installed_)
        return State::done;
    if (pluginDisabled_)
        return State::switchedOff;
    if (pluginPresent_)
        return State::notRunningHere;
    return State::notInstalled;
}

// Used twice: as the text of the chip in notRunningHere, and inside the message that enable()
// leaves after a change.
std::string ClaudeHooksPrompt::reloadHint(AgentKind agent) {
    if (agent == AgentKind::claude)
        return "/reload-plugins";
    return "start a new " + std::string(displayName(agent)) + " session";
}

std::string ClaudeHooksPrompt::enableHint(AgentKind agent) {
    switch (agent) {
    case AgentKind::claude:
        return "or: /plugin  \u2192  enable zorvik@skills-dir";
    case AgentKind::codex:
        return "or: codex plugin enable zorvik@zorvik";
    case AgentKind::antigravity:
        return "or: agy plugin enable zorvik";
    }
    // Reached only for a value without a case above; the hint is then blank.
    return {};
}

// Makes the widgets for all four states at once. refresh() later only shows, hides and renames
// them, so a change of state never rebuilds the layout.
void ClaudeHooksPrompt::build() {
    auto* root = columnLayout(this, {0, 28, 0, 0}, 0);

    symbol_ = new QLabel(this);
    symbol_->setObjectName("promptSymbol");
    symbol_->setAlignment(Qt::AlignCenter);
    title_ = textLabel(this, "promptTitle", interfaceFont(20, QFont::Bold), true);
    body_ = textLabel(this, "promptBody", interfaceFont(13, QFont::Normal), true);
    comparison_ = new SetupComparison(this);

    // The action area, one of four by state, with the message line 6 apart.
    auto* action = new QWidget(this);
    action->setObjectName("promptAction");
    auto* actionColumn = columnLayout(action, {}, 6);

    doneLine_ = new QWidget(action);
    auto* doneRow = rowLayout(doneLine_, {}, 6);
    doneMark_ = new QLabel(doneLine_);
    doneText_ = plainLabel(doneLine_, "Reporting is back on", interfaceFont(13, QFont::Medium), "promptDoneText");
    doneRow->addWidget(doneMark_);
    doneRow->addWidget(doneText_);

    enableBlock_ = new QWidget(action);
    auto* enableColumn = columnLayout(enableBlock_, {}, 6);
    enableButton_ = new QPushButton("Turn it back on", enableBlock_);
    enableButton_->setObjectName("promptEnableButton");
    enableHint_ = textLabel(enableBlock_, "promptEnableHint", interfaceFont(11, QFont::Normal, true), false);
    enableColumn->addWidget(enableButton_, 0, Qt::AlignHCenter);
    enableColumn->addWidget(enableHint_, 0, Qt::AlignHCenter);

    reloadChip_ = plainLabel(action, {}, interfaceFont(12, QFont::Normal, true), "promptReloadHint");
    // Lets the user select the hint and copy it.
    reloadChip_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    // Has no text yet, because its label names the agent, which refresh() fills in.
    installButton_ = new QPushButton(action);
    installButton_->setObjectName("promptInstallButton");

    message_ = textLabel(action, "promptMessage", interfaceFont(11, QFont::Normal), true);
    // The vertical Minimum policy makes the label's size hint its lower limit, so a long message
    // is not squeezed.
    message_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Minimum);

    // The casts give the braced list a single element type; with QWidget, QLabel and QPushButton
    // pointers mixed, the loop would not compile.
    for (QWidget* w : {doneLine_, enableBlock_, static_cast<QWidget*>(reloadChip_),
                       static_cast<QWidget*>(installButton_)})
        actionColumn->addWidget(w, 0, Qt::AlignHCenter);
    actionColumn->addWidget(message_, 0, Qt::AlignHCenter);

    // 18 points between the elements; when a long message needs the room
    // the gaps give way first, never the texts.
    bool first = true;
    for (QWidget* w : {static_cast<QWidget*>(symbol_), static_cast<QWidget*>(title_), static_cast<QWidget*>(body_),
                       static_cast<QWidget*>(comparison_), action}) {
        // Preferred lets a gap shrink below 18. The five elements have four gaps, so up to 72
        // points can be given up.
        if (!first)
            root->addSpacerItem(new QSpacerItem(0, 18, QSizePolicy::Minimum, QSizePolicy::Preferred));
        first = false;
        // Only the vertical policy changes: Minimum stops the layout from pressing an element
        // below its size hint, which leaves the gaps to shrink.
        w->setSizePolicy(w->sizePolicy().horizontalPolicy(), QSizePolicy::Minimum);
        root->addWidget(w, 0, Qt::AlignHCenter);
    }
    // Takes the height left over, which keeps the footer at the bottom edge.
    root->addStretch(1);

    auto* footer = new HairlineBar(this);
    // footer_ is held as a plain QWidget, and applyTheme() casts it back without a check, so it
    // must remain a HairlineBar.
    footer_ = footer;
    footer_->setObjectName("promptFooter");
    auto* footerRow = new QHBoxLayout(footer_);
    footerRow->setContentsMargins(16, 8, 16, 8);
    dismissButton_ = textButton(footer_, {}, interfaceFont(13, QFont::Normal), "promptDismissButton");
    dismissButton_->setFlat(true);
    settingsPointer_ = new QLabel(footer_);
    settingsPointer_->setObjectName("promptSettingsPointer");
    settingsPointer_->setFont(interfaceFont(11, QFont::Normal));
    footerRow->addWidget(dismissButton_);
    footerRow->addStretch(1);
    footerRow->addWidget(settingsPointer_);
    root->addWidget(footer_);

    connect(installButton_, &QPushButton::clicked, this, &ClaudeHooksPrompt::install);
    connect(enableButton_, &QPushButton::clicked, this, &ClaudeHooksPrompt::enable);
    connect(dismissButton_, &QPushButton::clicked, this, &ClaudeHooksPrompt::dismiss);
}

// Sets colours and pixmaps but no texts, so a change of theme needs no refresh().
void ClaudeHooksPrompt::applyTheme() {
    const Theme& theme = config_.theme();
    const QColor bg = Theme::color(theme.background);
    const QColor fg = theme.text();
    const QColor ink = theme.ink();
    // The symbols are rendered for this pixel ratio, to stay sharp on a high-density screen.
    const double dpr = devicePixelRatioF();

    QPalette pal = palette();
    pal.setColor(QPalette::Window, bg);
    pal.setColor(QPalette::WindowText, fg);
    setPalette(pal);
    setAutoFillBackground(true);

    symbol_->setPixmap(SymbolPixmaps::symbol("wave.3.right", 40, amber, dpr));
    setTextColor(title_, fg);
    setTextColor(body_, theme.text(Theme::TextTone::secondary));
    comparison_->setTheme(theme);

    const QColor green = theme.legible(theme.isLight() ? QColor("#28a745") : QColor("#30d158"));
    doneMark_->setPixmap(SymbolPixmaps::symbol("checkmark.circle.fill", 15, green, dpr));
    setTextColor(doneText_, green);
    setTextColor(enableHint_, theme.text(Theme::TextTone::tertiary));
    setTextColor(message_, theme.text(Theme::TextTone::secondary));
    setTextColor(settingsPointer_, theme.text(Theme::TextTone::tertiary));

    reloadChip_->setStyleSheet(QString("QLabel { background: %1; color: %2; border-radius: 5px; padding: 4px 10px; }")
                                   .arg(styleRgba(withAlpha(ink, 0.06)), styleRgba(fg)));
    // One sheet serves both large buttons. The hover colour is amber at 108% brightness; as 245 ×
    // 1.08 passes 255, Qt takes the excess from the saturation and the colour also turns a little
    // paler. The disabled rule is the look while an action runs, since setBusy() disables both
    // buttons.
    const QString large = QString("QPushButton { background: %1; color: #1a1206; border: none; border-radius: 7px;"
                                  " padding: 6px 16px; font-size: 13px; font-weight: 600; }"
                                  "QPushButton:hover { background: %2; }"
                                  "QPushButton:pressed { background: %3; }"
                                  "QPushButton:disabled { background: %4; color: %5; }")
                              .arg(amber.name(), amber.lighter(108).name(), amber.darker(110).name(),
                                   styleRgba(withAlpha(ink, 0.10)), styleRgba(theme.text(Theme::TextTone::tertiary)));
    installButton_->setStyleSheet(large);
    enableButton_->setStyleSheet(large);
    dismissButton_->setStyleSheet(ThemedButtons::quiet(theme));
    static_cast<HairlineBar*>(footer_)->hairline = withAlpha(ink, 0.10);
    update();
}

// Writes the whole view again from the flags and the agent, so it can be called after any change
// and as often as needed.
void ClaudeHooksPrompt::refresh() {
    const AgentKind a = agent();
    const QString name = qs(displayName(a));
    const State s = state();
    switch (s) {
    case State::done:
        title_->setText("Done");
        body_->setText("Sessions you start from now on will report themselves.");
        break;
    case State::switchedOff:
        title_->setText("Zorvik's plugin is switched off");
        body_->setText(name + " has Zorvik's plugin disabled, so no session is reporting anything and every row "
                              "will sit blank.");
        break;
    case State::notRunningHere:
        title_->setText("Zorvik's plugin isn't running here");
        body_->setText("The zorvik plugin is installed but isn't loaded in this session, so nothing is reporting "
                       "back. It may be switched off, or this session started before it was installed.");
        break;
    case State::notInstalled:
        title_->setText("This session is running " + name);
        body_->setText("Zorvik can't tell what it's doing yet. Install the zorvik plugin for " + name +
                       " and every row reports itself \u2014 so you know which session needs you without "
                       "checking each one.");
        break;
    }
    // Each state turns on one of these four widgets and hides the other three.
    doneLine_->setVisible(s == State::done);
    enableBlock_->setVisible(s == State::switchedOff);
    enableHint_->setText(qs(enableHint(a)));
    reloadChip_->setVisible(s == State::notRunningHere);
    reloadChip_->setText(qs(reloadHint(a)));
    installButton_->setVisible(s == State::notInstalled);
    installButton_->setText("Set up " + name + " Integration");
    // The message does not depend on the state: after a failed install the state is still
    // notInstalled, so the error stands under a button that can be pressed again.
    message_->setVisible(installMessage_.has_value());
    // The text has to be set before the loop below measures it. Qt answers -1 where a widget has
    // no height for a width, hence the lower limit of 0.
    message_->setText(installMessage_ ? qs(*installMessage_) : QString());
    // Wrapped texts take the height their width needs; the aligned layout
    // would otherwise size them from a guess and clip the last line.
    for (QLabel* l : {title_, body_, message_})
        l->setFixedHeight(std::max(0, l->heightForWidth(textWidth)));
    // With the plugin already there nothing is being put off, so the button says "Done" even while
    // the plugin is switched off.
    dismissButton_->setText(installed_ || pluginPresent_ ? "Done" : "Not now");
    // Return presses the way forward; with none left it closes the sheet.
    QPushButton* primary = s == State::notInstalled  ? installButton_
                           : s == State::switchedOff ? enableButton_
                                                     : dismissButton_;
    // In a dialog a push button is an auto-default by default and would take Return whenever it
    // has the focus; turning that off leaves Return to the primary button alone.
    for (QPushButton* b : {installButton_, enableButton_, dismissButton_}) {
        b->setAutoDefault(false);
        b->setDefault(b == primary);
    }
    settingsPointer_->setText("Settings \u25b8 " + name + " integration");
}

// The dismiss button stays enabled, so the sheet can be closed while an action is still running.
void ClaudeHooksPrompt::setBusy(bool busy) {
    busy_ = busy;
    installButton_->setEnabled(!busy);
    enableButton_->setEnabled(!busy);
    if (busy)
        setCursor(Qt::BusyCursor);
    else
        unsetCursor();
}

// `work` gets the integration and nothing of the sheet, because it runs on another thread; the
// integration must outlive that run. `apply` may change the flags and the message, and need not
// call refresh() itself.
template <class Work, class Apply>
void ClaudeHooksPrompt::runAction(Work work, Apply apply) {
    const AgentIntegration* i = integration();
    if (!i || busy_)
        return;
    // Set before the work starts, so that a second click meets the busy_ test above and returns.
    setBusy(true);
    // The agent is captured now: the store may name another one by the time the result arrives,
    // and the result belongs to the agent the work ran for.
    IntegrationRuns::inBackground(
        this, [i, work] { return work(*i); },
        [this, a = agent(), apply](IntegrationRuns::Result r) {
            setBusy(false);
            apply(a, r);
            // Comes last, because it draws what `apply` has just changed.
            refresh();
        });
}

// A failure leaves installed_ false, so the install button stays for another try.
void ClaudeHooksPrompt::install() {
    runAction(IntegrationRuns::install, [this](AgentKind a, const IntegrationRuns::Result& r) {
        if (r.ok) {
            installMessage_ = r.text;
            installed_ = true;
        } else {
            installMessage_ = "Failed: " + r.text;
        }
        // Recorded for a failed install as well, with the outcome in r.ok, but for no other agent.
        if (a == AgentKind::claude)
            store_.recordEvent(TelemetryEvent::ClaudeIntegrationInstalled{r.ok});
    });
}

// On failure the early return leaves the flags alone, and runAction() still refreshes, so the
// error appears beneath the same button.
void ClaudeHooksPrompt::enable() {
    runAction(IntegrationRuns::enable, [this](AgentKind a, const IntegrationRuns::Result& r) {
        if (!r.ok) {
            installMessage_ = "Couldn't enable it: " + r.text;
            return;
        }
        pluginDisabled_ = false;
        installed_ = true;
        // No changed roots means the command found nothing to switch, so no open session needs
        // reloading.
        installMessage_ = r.changedRoots.empty() ? std::string("It was already on.")
                                                 : "Enabled. In sessions already open: " + reloadHint(a) +
                                                       " \u2014 new ones pick it up on their own.";
    });
}

void ClaudeHooksPrompt::dismiss() {
    if (dismissed_)
        return;
    // Set before the store is told, so that if closing the overlay leads back here, the second
    // call returns at once.
    dismissed_ = true;
    const AgentKind a = agent();
    // This is still the value read when the sheet opened; a successful install does not change it,
    // so that case is recorded by one of the branches below.
    if (pluginPresent_)
        agentSetup_.noteSilentDismissed(a, std::chrono::system_clock::now());
    else if (a == AgentKind::claude)
        config_.setClaudeHooksPromptSeen(true);
    else
        agentSetup_.noteDismissed(a);
    store_.window().setOpen(Overlay::claudeHooksPrompt, false);
    withdraw();
}

// Setting the flag here too means that a later dismiss() records nothing. The sheet is closed only
// if it is on screen, and through QDialog::done() directly, which does not pass through reject().
void ClaudeHooksPrompt::withdraw() {
    dismissed_ = true;
    if (isVisible())
        QDialog::done(QDialog::Accepted);
}

// The base version is not called, because withdraw() at the end of dismiss() already closes the
// dialog.
void ClaudeHooksPrompt::reject() { dismiss(); }

} // namespace zorvik
