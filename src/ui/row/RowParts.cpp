/*
 * Turns a session into the measured, coloured pieces of its row, without drawing anything.
 * content() gathers the session's state into a RowContent; plan() asks that for its lines of
 * tokens, has part() make a piece for each token with something to show, then adjusts its colour
 * and measures it. The remaining helpers choose colours and format numbers. Palette and clock come
 * in through the environment, so one environment gives the rows built with it the same shades and
 * the same "now".
 */
#include "ui/row/RowParts.h"
#include "platform/QtText.h"

#include "catalog/Contrast.h"
#include "models/MissingAgent.h"
#include "models/Session.h"
#include "ui/kit/TextWidgets.h"
#include "ui/kit/WidgetColors.h"

#include <QFontMetricsF>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace zorvik {

// Texts are fitted to the deepest backdrop, on the premise that what reads there reads on the
// lighter shades too. Muted starts as the adjusted foreground at 55 percent opacity and is then
// adjusted again, since fading it may cost the contrast just gained.
RowPalette RowPalette::of(const Theme& theme) {
    RowPalette p;
    p.ink = theme.ink();
    p.backdrop = Theme::blended(theme.surface(), p.ink, RowPalette::deepestShade);
    p.foreground = Contrast::readable(Theme::color(theme.foreground), p.backdrop);
    QColor muted = p.foreground;
    muted.setAlphaF(0.55f);
    p.muted = Contrast::readable(muted, p.backdrop);
    return p;
}

namespace RowParts {
namespace {

constexpr double symbolGap = 4;

// Tells plan() whether the next text needs a dot before it; chips are set apart by their own fill
// and do not count.
bool isTextPart(RowToken t) {
    return t == RowToken::title || t == RowToken::status || t == RowToken::detail || t == RowToken::waited ||
           t == RowToken::branch;
}

// Needs the finished part: font, text, symbol and chip flag all enter the size. A 40.3-wide text
// with a 9-pixel symbol gives 40.3 + 9 + 4 = 53.3, rounded up to 54 so that no fraction of the
// text is cut off. A symbol without text gets no gap.
void measure(RowPart& part) {
    const QFontMetricsF fm(part.font);
    double w = fm.horizontalAdvance(part.text);
    if (!part.symbol.empty() || part.mark)
        w += part.symbolSize + (part.text.isEmpty() ? 0 : (part.chip ? 2 : symbolGap));
    double h = std::max(fm.height(), part.symbolSize);
    if (part.chip) {
        w += 2 * chipPadX;
        h += 2 * chipPadY;
    }
    part.idealWidth = std::ceil(w);
    part.height = std::ceil(h);
}

RowPart textPart(RowToken token, QString text, const QFont& font, QColor color, RowLineFlow::Sizing sizing) {
    RowPart p;
    p.token = token;
    p.text = std::move(text);
    p.font = font;
    p.color = color;
    p.sizing = sizing;
    return p;
}

RowPart chipPart(RowToken token, QString text, QColor tint, const RowPalette& palette) {
    RowPart p;
    p.token = token;
    p.chip = true;
    p.text = std::move(text);
    p.font = interfaceFont(10, QFont::Medium, true);
    p.color = tint;
    p.fill = withAlpha(palette.ink, 0.06);
    p.sizing = RowLineFlow::Sizing::fixed();
    return p;
}

// None means the content has nothing for this token, and the row then leaves no space for it.
// `afterText` puts a dot before the text where a leading symbol would otherwise stand;
// `detailInStatus` lets the status speak for a detail that the lines left out.
std::optional<RowPart> part(RowToken token, const Session& session, const RowContent& c, const RowEnvironment& env,
                            bool afterText, bool detailInStatus) {
    const RowPalette& pal = env.palette;
    const QFont small = interfaceFont(11, QFont::Normal);
    switch (token) {
    case RowToken::title: {
        auto p = textPart(token, qs(session.displayTitle()), interfaceFont(13, QFont::DemiBold), pal.foreground,
                          env.editing ? RowLineFlow::Sizing::fill(120) : RowLineFlow::Sizing::flexible(96));
        return p;
    }
    case RowToken::agent: {
        if (!c.agent)
            return std::nullopt;
        auto p = chipPart(token, QString(), pal.muted, pal);
        p.mark = *c.agent;
        p.symbolSize = 9;
        p.tooltip = qs(std::string(displayName(*c.agent)));
        return p;
    }
    case RowToken::status: {
        if (!c.status)
            return std::nullopt;
        const QFont medium = interfaceFont(11, QFont::Medium);
        // The status holds one of several kinds. They are tried in turn, and whatever matches none
        // of the three ends at the waiting text below.
        if (auto* r = std::get_if<RowContent::Reported>(&*c.status)) {
            QString label = qs(r->label);
            // The detail replaces the label only while the agent works; in other states the label
            // itself is what must be seen.
            if (detailInStatus && c.isWorking && c.detail)
                label = qs(*c.detail);
            return textPart(token, label, medium, statusTextColor(session.agent().status(), pal),
                            RowLineFlow::Sizing::flexible(56));
        }
        if (auto* s = std::get_if<RowContent::Stalled>(&*c.status)) {
            auto p = textPart(token, QStringLiteral("stalled %1m").arg(s->minutes), medium,
                              StatusSnapshot::hexColor("#ffb000"), RowLineFlow::Sizing::flexible(56));
            p.symbol = "exclamationmark.triangle.fill";
            p.symbolSize = 9;
            return p;
        }
        if (auto* m = std::get_if<RowContent::AgentMissing>(&*c.status)) {
            auto p = textPart(token, qs(MissingAgent::rowText(m->agent)), medium, StatusSnapshot::hexColor("#e74c3c"),
                              RowLineFlow::Sizing::flexible(56));
            p.symbol = "exclamationmark.triangle.fill";
            p.symbolSize = 9;
            // front() relies on the agent having at least one command name.
            p.tooltip = qs(MissingAgent::notInstalledText(m->agent, commandNames(m->agent).front()));
            return p;
        }
        return textPart(token, QStringLiteral("Waiting for prompt"), medium, pal.muted,
                        RowLineFlow::Sizing::flexible(56));
    }
    case RowToken::detail:
        if (!c.detail)
            return std::nullopt;
        return textPart(token, (afterText ? QStringLiteral("· ") : QString()) + qs(*c.detail), small, pal.muted,
                        RowLineFlow::Sizing::flexible(56));
    case RowToken::waited: {
        if (!c.waitingSince)
            return std::nullopt;
        const QString label = qs(WaitingTime::label(env.now - *c.waitingSince));
        QFont digits = small;
        digits.setStyleHint(QFont::Monospace, QFont::PreferDefault);
        auto p = textPart(token, afterText ? QStringLiteral("· ") + label : label, digits, pal.muted,
                          RowLineFlow::Sizing::fixed());
        // The clock stands in for the dot: a waiting time that opens the line or follows a chip
        // gets the symbol, one that follows a text gets the dot.
        if (!afterText) {
            p.symbol = "clock";
            p.symbolSize = 9;
        }
        return p;
    }
    case RowToken::branch: {
        if (!c.branch)
            return std::nullopt;
        auto p = textPart(token, afterText ? QStringLiteral("· ") + qs(*c.branch) : qs(*c.branch), small, pal.muted,
                          RowLineFlow::Sizing::flexible(56));
        // Cutting the middle keeps both the prefix and the end of a long branch name.
        p.elide = Qt::ElideMiddle;
        if (!afterText) {
            p.symbol = "arrow.triangle.branch";
            p.symbolSize = 9;
        }
        return p;
    }
    case RowToken::model:
        if (!c.model)
            return std::nullopt;
        return chipPart(token, qs(*c.model), pal.muted, pal);
    case RowToken::context:
        if (!c.context)
            return std::nullopt;
        // The figure comes from the prepared content, the tint from the session's own percentage;
        // without the latter the chip stays muted.
        return chipPart(token, fmt(*c.context) + "%", contextTint(session.agent().status().ctxPct, pal.muted), pal);
    case RowToken::mode:
        if (!c.mode)
            return std::nullopt;
        return chipPart(token, qs(*c.mode), pal.muted, pal);
    case RowToken::subagents: {
        if (!c.subagents)
            return std::nullopt;
        auto p = chipPart(token, QString::number(*c.subagents), pal.muted, pal);
        p.symbol = "gearshape.fill";
        p.symbolSize = 7;
        return p;
    }
    }
    return std::nullopt;
}

} // namespace

// Whole values lose their decimals: 42.0 gives "42", while 12.34 gives "12.3". The test is on the
// value before rounding, so 99.97 gives "100.0".
QString fmt(double value) {
    if (value == std::round(value))
        return QString::number(static_cast<long long>(std::llround(value)));
    return QString::asprintf("%.1f", value);
}

// Both limits belong to the higher band: 69.9 is green, 70 is amber, 90 is red.
QColor contextTint(std::optional<double> percent, const QColor& secondary) {
    if (!percent)
        return secondary;
    if (*percent >= 90)
        return StatusSnapshot::hexColor("#e74c3c");
    if (*percent >= 70)
        return StatusSnapshot::hexColor("#ffb000");
    return StatusSnapshot::hexColor("#2ecc71");
}

// Working, or no state at all, is the quiet case and stays muted. An issue takes the status colour
// even while working.
QColor statusTextColor(const StatusSnapshot& status, const RowPalette& palette) {
    if (!status.issue && (!status.state || *status.state == SessionState::working))
        return palette.muted;
    return status.color();
}

RowContent content(const Session& session, const RowEnvironment& env) {
    RowContent::Inputs in;
    in.status = session.agent().status();
    in.agentWaiting = session.agent().agentWaiting();
    in.missingAgent = session.missingAgent();
    in.stuck = session.agent().stuck();
    const auto since = std::chrono::system_clock::now() - session.terminal().lastOutputAt();
    // Whole minutes, rounded down: 119 seconds count as 1. The wall clock can be set back, which
    // would make the span negative, hence the floor at 0.
    in.minutesSinceOutput = std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::minutes>(since).count());
    in.shellBranch = session.shellBranch();
    in.summary = session.agent().aiSummary();
    in.modelStyle = env.modelStyle;
    in.multipleAgents = env.multipleAgents;
    return RowContent(in);
}

std::vector<RowLinePlan> plan(const Session& session, const RowContent& c, const RowEnvironment& env) {
    const auto lines = c.lines(env.layout);
    // The detail stands in the status label's place when the layout puts
    // both on one line (lines() then leaves it out).
    bool detailDropped = c.detail.has_value() && c.status.has_value() && env.layout.showsInLines(RowToken::detail);
    // A detail that still has a place of its own must not appear in the status as well.
    for (const auto& line : lines)
        if (std::find(line.begin(), line.end(), RowToken::detail) != line.end())
            detailDropped = false;

    std::vector<RowLinePlan> out;
    out.reserve(lines.size());
    for (const auto& line : lines) {
        RowLinePlan lp;
        // Starts anew on each line, so no line opens with a dot.
        bool previousIsText = false;
        for (RowToken token : line) {
            auto p = part(token, session, c, env, previousIsText, detailDropped);
            // A skipped token leaves previousIsText as it was: with title, agent, branch and no
            // agent, the branch still follows the title and reads "· main". With an agent chip
            // between them it gets its symbol instead.
            if (!p)
                continue;
            // Every text keeps its hue and reads on any row.
            p->color = Contrast::readable(p->color, env.palette.backdrop);
            measure(*p);
            previousIsText = isTextPart(token);
            lp.parts.push_back(std::move(*p));
        }
        // Must be read before the line is moved away below. An empty line would count as chips
        // only, but is dropped, so the result can have fewer lines than the layout.
        lp.chipsOnly = std::none_of(lp.parts.begin(), lp.parts.end(), [](const RowPart& p) { return !p.chip; });
        if (!lp.parts.empty())
            out.push_back(std::move(lp));
    }
    return out;
}

} // namespace RowParts
} // namespace zorvik
