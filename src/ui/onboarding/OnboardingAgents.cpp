/*
 * Builds the agents page's rows and notes from a state shared across pages, and runs the installs
 * that change it. Readings of plugins and health go into that state first; refresh() then throws
 * the whole column away and builds it again from the state. Work done in the background reports
 * back by writing the state and calling the context's `changed`, holding no pointer to the widget,
 * since the page may be gone by then.
 */
#include "ui/onboarding/OnboardingAgents.h"
#include "platform/QtText.h"

#include "catalog/SymbolImage.h"
#include "telemetry/TelemetryEvent.h"
#include "ui/kit/IntegrationRuns.h"
#include "ui/kit/WidgetColors.h"
#include "ui/kit/SymbolPixmaps.h"
#include "ui/kit/BoxLayouts.h"
#include "ui/kit/TextWidgets.h"

#include <QPainter>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace zorvik {
namespace {

// The order of the rows and of the notes about broken agents.
constexpr AgentKind order[] = {AgentKind::claude, AgentKind::codex, AgentKind::antigravity};
constexpr int rowWidth = 340;
constexpr int noteWidth = 400;
constexpr double dimmedOpacity = 0.45;

QString kindName(AgentKind kind) { return qs(toString(kind)); }

// Which agents' plugins are on disk.
void readPluginPresence(const OnboardingAgents::Context& ctx) {
    // Emptied first, so that a plugin removed since the last reading drops out.
    ctx.state.pluginPresent.clear();
    for (AgentKind kind : order)
        if (const AgentIntegration* i = ctx.lookup(kind); i && i->isPluginInstalled())
            ctx.state.pluginPresent.insert(kind);
}

// Codex's health, read off the main thread (it asks the codex tool), then
// kept in the state and shown.
void readCodexHealth(const OnboardingAgents::Context& ctx, const AgentIntegration* codex) {
    // The callback holds the state and a copy of `changed`, nothing of the page: the answer may
    // come after the page that asked is gone.
    OnboardingAgentState* state = &ctx.state;
    IntegrationRuns::inBackground(
        ctx.owner, [codex] { return codex->health(); },
        [state, changed = ctx.changed](IntegrationHealth health) {
            state->health.insert_or_assign(AgentKind::codex, std::move(health));
            if (changed)
                changed();
        });
}

QColor green(const Theme& theme) { return theme.legible(theme.isLight() ? QColor("#28a745") : QColor("#30d158")); }

} // namespace

// Health is read before the first refresh(), so Claude Code's and Antigravity's rows open with
// their real action; Codex's answer may follow later through `changed`.
OnboardingAgents::OnboardingAgents(Context context, QWidget* parent) : QWidget(parent), ctx_(std::move(context)) {
    setObjectName("agentsControl");
    column_ = columnLayout(this, {0, 2, 0, 0}, 5);
    column_->setAlignment(Qt::AlignHCenter);
    readHealth();
    refresh();
}

// An agent counts as present when the login shell finds it or its plugin is on disk. Before the
// shell has answered, the plugin alone decides.
bool OnboardingAgents::dimmed(AgentKind kind) const {
    const bool found = ctx_.state.installed && ctx_.state.installed->count(kind);
    return !found && !ctx_.state.pluginPresent.count(kind);
}

// A broken agent gives one line even with several problems, and none when it lists no problem.
std::vector<std::string> OnboardingAgents::brokenNotes() const {
    std::vector<std::string> notes;
    for (AgentKind kind : order) {
        auto it = ctx_.state.health.find(kind);
        if (it != ctx_.state.health.end() && it->second.isBroken() && !it->second.problems().empty())
            notes.push_back(std::string(displayName(kind)) + ": " + it->second.problems().front());
    }
    return notes;
}

// Plugin presence comes first, because settleCodexHealth() decides by it whether to ask Codex at
// all. Nothing is redrawn here: the caller follows with refresh().
void OnboardingAgents::readHealth() {
    readPluginPresence(ctx_);
    for (AgentKind kind : {AgentKind::claude, AgentKind::antigravity})
        if (const AgentIntegration* i = ctx_.lookup(kind))
            ctx_.state.health.insert_or_assign(kind, i->health());
    settleCodexHealth();
}

// Codex's health asks the codex tool, so it is read off the main thread,
// and only when there is a Codex to ask.
void OnboardingAgents::settleCodexHealth() {
    const AgentIntegration* codex = ctx_.lookup(AgentKind::codex);
    const bool found = ctx_.state.installed && ctx_.state.installed->count(AgentKind::codex);
    if (!codex || (!found && !ctx_.state.pluginPresent.count(AgentKind::codex))) {
        // Overwrites an earlier reading, so a Codex that has gone doesn't keep its old health.
        ctx_.state.health.insert_or_assign(AgentKind::codex, IntegrationHealth::notInstalled());
        return;
    }
    readCodexHealth(ctx_, codex);
}

// A second click during a run does nothing. The mark in `installing` is set before refresh(),
// which draws the button disabled from it; the callback takes it off again.
void OnboardingAgents::install(AgentKind kind) {
    const AgentIntegration* integration = ctx_.lookup(kind);
    if (!integration || ctx_.state.installing.count(kind))
        return;
    ctx_.state.installing.insert(kind);
    refresh();
    // The context's parts are copied: the page may be rebuilt meanwhile.
    Context ctx = ctx_;
    IntegrationRuns::inBackground(
        ctx_.owner, [integration] { return IntegrationRuns::install(*integration); },
        [ctx, kind, integration](IntegrationRuns::Result result) {
            // The copied Context still refers to the same state, so the result reaches the next
            // page built.
            OnboardingAgentState& state = ctx.state;
            state.installing.erase(kind);
            state.installFailed = !result.ok;
            state.installMessage = result.ok ? result.text : "Failed: " + result.text;
            if (kind == AgentKind::claude && ctx.record)
                ctx.record(TelemetryEvent::ClaudeIntegrationInstalled{!state.installFailed});
            // The install may have changed what is on disk, which dimmed() goes by.
            readPluginPresence(ctx);
            if (kind == AgentKind::codex) {
                // Codex's health comes later and calls `changed` a second time; the call below
                // already shows the message and frees the button.
                readCodexHealth(ctx, integration);
            } else {
                state.health.insert_or_assign(kind, integration->health());
            }
            if (ctx.changed)
                ctx.changed();
        });
}

void OnboardingAgents::refresh() {
    // install() comes here from a click on one of the old rows' buttons, so those must outlive
    // this call.
    emptyLayoutLater(column_);
    const QColor primary = ctx_.theme.text();
    const QColor secondary = ctx_.theme.text(Theme::TextTone::secondary);
    // %3 serves twice, as the border and as the hover fill.
    const QString smallButton =
        QString("QPushButton { background: %1; color: %2; border: 1px solid %3; border-radius: 5px;"
                " padding: 2px 10px; }"
                "QPushButton:hover { background: %3; }"
                "QPushButton:disabled { background: transparent; color: %4; }")
            .arg(styleRgba(withAlpha(primary, 0.10)), styleRgba(primary), styleRgba(withAlpha(primary, 0.20)),
                 styleRgba(ctx_.theme.text(Theme::TextTone::tertiary)));
    const double dpr = devicePixelRatioF();
    auto note = [&](const QString& text, const char* name) {
        QLabel* l = plainLabel(this, text, interfaceFont(10, QFont::Normal), name);
        l->setWordWrap(true);
        l->setAlignment(Qt::AlignHCenter);
        l->setFixedWidth(noteWidth);
        l->setMinimumHeight(l->heightForWidth(noteWidth)); // every wrapped line, whatever the layout offers
        setTextColor(l, secondary);
        column_->addWidget(l, 0, Qt::AlignHCenter);
    };

    bool anyDimmed = false;
    for (AgentKind kind : order) {
        const bool dim = dimmed(kind);
        anyDimmed = anyDimmed || dim;
        auto* row = new QWidget(this);
        row->setObjectName(QString("agentRow.%1").arg(kindName(kind)));
        row->setFixedWidth(rowWidth);
        auto* line = rowLayout(row, {}, 8);
        auto* mark = new QLabel(row);
        mark->setAccessibleName(qs(shortName(kind)));
        // A dimmed row's mark is drawn at 45 % opacity: its colours, not an
        // effect (effects do not nest inside the page's own fade).
        const double opacity = dim ? dimmedOpacity : 1.0;
        row->setProperty("opacity", opacity);
        // Device pixels: 13 at a ratio of 2 asks for a 26 × 26 image.
        const QSize px(int(13 * dpr), int(13 * dpr));
        QImage image = AgentMarks::markImage(kind, px, primary);
        if (image.isNull())
            image = SymbolPixmaps::symbol("terminal", 13, primary, dpr).toImage();
        QPixmap pixmap(image.size());
        pixmap.fill(Qt::transparent);
        {
            // The inner block ends the painter before the pixmap is changed and handed to the
            // label.
            QPainter p(&pixmap);
            p.setOpacity(opacity);
            p.drawImage(0, 0, image);
        }
        pixmap.setDevicePixelRatio(dpr);
        mark->setPixmap(pixmap);
        mark->setFixedSize(13, 13);
        auto* name = new QLabel(qs(displayName(kind)), row);
        name->setFont(interfaceFont(12, QFont::Medium));
        // Its name still reads: the faintest text tone, not a fade.
        setTextColor(name, dim ? ctx_.theme.text(Theme::TextTone::tertiary) : primary);
        line->addWidget(mark);
        line->addWidget(name);
        line->addStretch(1);
        line->addSpacing(8);

        const auto health = ctx_.state.health.find(kind);
        const QString actionName = QString("agentAction.%1").arg(kindName(kind));
        // Installed is tested first; every other state gets a button. An agent whose health hasn't
        // been read yet shows "Set up", as Codex may until its answer comes.
        if (!dim && health != ctx_.state.health.end() && health->second.isInstalled()) {
            auto* done = new QWidget(row);
            done->setObjectName(actionName);
            auto* doneLine = rowLayout(done, {}, 4);
            auto* check = new QLabel(done);
            check->setPixmap(SymbolPixmaps::symbol("checkmark.circle.fill", 11, green(ctx_.theme), dpr));
            auto* text = new QLabel("Installed", done);
            text->setObjectName("agentInstalledText");
            text->setFont(interfaceFont(11, QFont::Normal));
            setTextColor(text, green(ctx_.theme));
            doneLine->addWidget(check);
            doneLine->addWidget(text);
            line->addWidget(done);
        } else {
            const bool broken = health != ctx_.state.health.end() && health->second.isBroken();
            auto* button = new QPushButton(dim ? "Not installed" : broken ? "Repair" : "Set up", row);
            button->setObjectName(actionName);
            // In a dialog a push button would otherwise take Enter for itself once focused, away
            // from the sheet's default button.
            button->setAutoDefault(false);
            button->setFont(interfaceFont(11, QFont::Normal));
            button->setStyleSheet(smallButton);
            if (dim) {
                button->setEnabled(false);
                button->setToolTip(QString("Zorvik can't find the %1 CLI on this computer.").arg(qs(displayName(kind))));
            } else {
                button->setEnabled(!ctx_.state.installing.count(kind));
                connect(button, &QPushButton::clicked, this, [this, kind] { install(kind); });
            }
            line->addWidget(button);
        }
        column_->addWidget(row, 0, Qt::AlignHCenter);
    }
    // One note covers any number of dimmed rows.
    if (anyDimmed)
        note("Dimmed agents aren't on this computer. Install the CLI and you can turn it on in Settings.",
             "agentsNoteDimmed");
    for (const std::string& broken : brokenNotes())
        note(QString::fromStdString("• " + broken), "agentsNoteBroken");
    // Set by a success as well as a failure, and kept until the next install ends.
    if (ctx_.state.installMessage)
        note(QString::fromStdString(*ctx_.state.installMessage), "agentsNoteMessage");
    if (ctx_.state.installFailed)
        note("Zorvik can't repair that file from here — fix it and re-run setup from Settings whenever you like.",
             "agentsNoteFailed");
}

} // namespace zorvik
