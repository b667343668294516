/*
 * Takes a snapshot of a session and draws it as a card of fixed width. PreviewContent::of() reads
 * the session and picks the kind of body; the SessionPreview constructor then wraps and measures
 * the body in layOut(), and paint() draws from that result. rows_ and laid_ run in parallel, one
 * laid entry per row, and paint() reads both with the same index. Layout isn't repeated after
 * construction, so new content, fonts or colours need a new card.
 */
#include "ui/sidebar/SessionPreview.h"

#include "models/Session.h"
#include "ui/kit/WidgetColors.h"
#include "ui/kit/StatusIndicator.h"
#include "ui/kit/SymbolPixmaps.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace zorvik {
namespace {
constexpr double padX = 12;
constexpr double headerPadY = 8;
constexpr double previewHeaderSpacing = 7;
constexpr double previewMinSpacer = 8;
constexpr double indicatorScale = 0.85;
constexpr double bodyPad = 12;
constexpr double previewEntrySpacing = 8;
constexpr double labelWidth = 42;
constexpr double labelSpacing = 8;
constexpr double toolSpacing = 5;
constexpr double gearSize = 8;
constexpr int maxTextLines = 8;
constexpr double terminalLineSpacing = 2;

// 460 - 2 * 12 = 436, the width that every body text is wrapped within.
constexpr double previewBodyWidth = SessionPreview::width - 2 * bodyPad;

struct Speaker {
    const char* label;
    const char* hex;
    double textOpacity;
};
// Every agent's answers are labelled "Claude".
Speaker speaker(ConversationKind kind) {
    // Anything but a user entry gets the second speaker, so tool entries must be filtered out
    // first, as rowsFor() does.
    return kind == ConversationKind::user ? Speaker{"You", "#5dade2", 1.0} : Speaker{"Claude", "#c39bd3", 0.92};
}
} // namespace

// ---- content ----

std::string PreviewContent::headerLabelFor(const StatusSnapshot& status, bool agentWaiting) {
    // The waiting flag counts only while there is no state; once there is one, its title wins.
    if (!status.state)
        return agentWaiting ? "waiting" : "shell";
    return status.statusTitle();
}

std::string PreviewContent::terminalTail(const Session& session) {
    if (session.terminal().shellPid() < 2)
        return {};
    return session.lastLines(terminalLines);
}

PreviewContent PreviewContent::of(const Session& session,
                                  const std::optional<std::vector<ConversationEntry>>& conversation) {
    PreviewContent c;
    c.status = session.agent().status();
    c.title = session.displayTitle();
    c.headerLabel = headerLabelFor(c.status, session.agent().agentWaiting());
    // An agent session never falls back to its screen: a missing transcript and an empty one both
    // end as noMessages. Entries are copied as given, without a cut to maxEntries here.
    if (session.agent().isAgentSession()) {
        if (conversation && !conversation->empty()) {
            c.body = Body::conversation;
            c.entries = *conversation;
        } else {
            c.body = Body::noMessages;
        }
        return c;
    }
    c.terminalText = terminalTail(session);
    // An empty tail covers both a shell that hasn't started and a screen with nothing to show.
    c.body = c.terminalText.empty() ? Body::noOutput : Body::terminal;
    return c;
}

bool PreviewContent::sameAs(const PreviewContent& o) const {
    // The sizes are compared before the loop below, which indexes both lists with the same i.
    if (!(status == o.status) || title != o.title || headerLabel != o.headerLabel || body != o.body ||
        terminalText != o.terminalText || entries.size() != o.entries.size())
        return false;
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].kind != o.entries[i].kind || entries[i].text != o.entries[i].text)
            return false;
    return true;
}

// ---- the card ----

QColor SessionPreview::raised(const Theme& theme) {
    const QColor background = Theme::color(theme.background);
    // The header's tint: the ink's share is 0.04 on a light background, with luminance above 0.5,
    // and 0.03 on a dark one.
    return Theme::blended(background, theme.ink(), theme.bgLuminance() > 0.5 ? 0.04 : 0.03);
}

std::vector<PreviewRow> SessionPreview::rowsFor(const std::vector<ConversationEntry>& entries, const Theme& theme) {
    const QColor foreground = theme.text();
    std::vector<PreviewRow> rows;
    rows.reserve(entries.size());
    for (const ConversationEntry& e : entries) {
        PreviewRow row;
        row.kind = e.kind;
        row.text = QString::fromStdString(e.text);
        // A tool row keeps its label empty and its label colour unset; paint() draws a gear in
        // that place.
        if (e.kind == ConversationKind::tool) {
            row.textColor = theme.text(Theme::TextTone::secondary);
        } else {
            const Speaker s = speaker(e.kind);
            row.label = QString::fromUtf8(s.label);
            row.labelColor = theme.legible(StatusSnapshot::hexColor(s.hex));
            // The speaker's opacity is applied first, so legible() is given the faded colour, not
            // the full one.
            row.textColor = theme.legible(withAlpha(foreground, s.textOpacity));
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

SessionPreview::SessionPreview(PreviewContent content, const Theme& theme, const QFont& systemFont,
                               const QString& monoFamily)
    : content_(std::move(content)), theme_(theme), system_(systemFont), monoFamily_(monoFamily),
      foreground_(theme.text()), background_(Theme::color(theme.background)) {
    // Must come after all the initialisers: it reads the content, theme and fonts and fills the
    // sizes that height() and paint() depend on.
    layOut();
}

QFont SessionPreview::font(double points, QFont::Weight weight) const {
    QFont f = system_;
    f.setPointSizeF(points);
    f.setWeight(weight);
    return f;
}

void SessionPreview::layOut() {
    const double indicator = StatusIndicator::size * indicatorScale;
    // The tallest of mark, title and label sets the height, so a larger system font grows the
    // header. If the tallest is 15, the header is 2 * 8 + 15 = 31.
    headerHeight_ = 2 * headerPadY + std::max({indicator, QFontMetricsF(font(12, QFont::DemiBold)).height(),
                                               QFontMetricsF(font(10)).height()});
    double bodyHeight = 0;
    switch (content_.body) {
    case PreviewContent::Body::conversation: {
        rows_ = rowsFor(content_.entries, theme_);
        // The label column is 42 wide, or as wide as the longer label in
        // this font, so "Claude" is never cut and the texts stay aligned.
        const QFontMetricsF labelMetrics(font(9, QFont::Bold));
        // Rounded up so that a fractional width such as 43.2 gives a column of 44, not one a
        // little too narrow for its own label.
        labelColumn_ = std::max({labelWidth, std::ceil(labelMetrics.horizontalAdvance(QString::fromUtf8(speaker(ConversationKind::user).label))),
                                 std::ceil(labelMetrics.horizontalAdvance(QString::fromUtf8(speaker(ConversationKind::assistant).label)))});
        double y = 0;
        for (const PreviewRow& row : rows_) {
            LaidRow laid;
            if (row.kind == ConversationKind::tool) {
                // The gear and its gap come off the width: 436 - 8 - 5 = 423.
                laid.text = WrappedText(row.text, font(10), previewBodyWidth - gearSize - toolSpacing, 0);
                laid.height = std::max(gearSize, laid.text.height());
            } else {
                laid.label = WrappedText(row.label, font(9, QFont::Bold), labelColumn_, 1);
                // With the label column at its minimum this leaves 436 - 42 - 8 = 386. A wider
                // label narrows the text by the same amount.
                laid.text = WrappedText(row.text, font(12), previewBodyWidth - labelColumn_ - labelSpacing, maxTextLines);
                // The 1 is the drop paint() gives the label; the two must change together, or a
                // one-line row would be measured too short.
                laid.height = std::max(1 + laid.label.height(), laid.text.height());
            }
            // The gap goes only between rows, so the body has none before the first or after the
            // last. Rows 20 and 30 high get tops 0 and 28, and the body is 58 high.
            if (!laid_.empty())
                y += previewEntrySpacing;
            laid.top = y;
            y += laid.height;
            laid_.push_back(std::move(laid));
        }
        bodyHeight = y;
        break;
    }
    case PreviewContent::Body::terminal: {
        QFont mono(monoFamily_);
        mono.setStyleHint(QFont::Monospace);
        mono.setPointSizeF(11);
        body_ = WrappedText(QString::fromStdString(content_.terminalText), mono, previewBodyWidth, 0, terminalLineSpacing);
        bodyColor_ = theme_.legible(withAlpha(foreground_, 0.9));
        bodyHeight = body_.height();
        break;
    }
    case PreviewContent::Body::noMessages:
    case PreviewContent::Body::noOutput:
        // Both empty cases share body_ and bodyColor_ with the terminal text, so paint() needs
        // only one branch for all three.
        placeholder_ = content_.body == PreviewContent::Body::noMessages ? QStringLiteral("No messages yet")
                                                                        : QStringLiteral("No output yet");
        body_ = WrappedText(placeholder_, font(11), previewBodyWidth, 0);
        bodyColor_ = theme_.text(Theme::TextTone::secondary);
        bodyHeight = body_.height();
        break;
    }
    // Header, hairline of 1, padding above and below, then the body: 31 + 1 + 24 + 58 = 114.
    // paint() places the body by the same sums.
    height_ = headerHeight_ + 1 + 2 * bodyPad + bodyHeight;
}

QRectF SessionPreview::indicatorRect() const {
    const double indicator = StatusIndicator::size * indicatorScale;
    return {padX, headerHeight_ / 2 - indicator / 2, indicator, indicator};
}

// `origin` is the card's corner, not the mark's. paint() passes (0, 0) because its painter has
// already been moved there.
void SessionPreview::paintIndicator(QPainter& p, QPointF origin, int phase) const {
    StatusIndicator::paint(p, indicatorRect().translated(origin), content_.status, withAlpha(foreground_, 0.55), phase);
}

void SessionPreview::paint(QPainter& p, QPointF origin, bool withIndicator) const {
    // Everything up to restore() is in card coordinates, and the caller's painter gets its
    // transform, font and pen back.
    p.save();
    p.translate(origin);
    p.fillRect(QRectF(0, 0, width, height_), background_);

    // Header.
    p.fillRect(QRectF(0, 0, width, headerHeight_), raised(theme_));
    const double indicator = StatusIndicator::size * indicatorScale;
    const double midY = headerHeight_ / 2;
    if (withIndicator)
        paintIndicator(p, QPointF(0, 0), 0);
    const QFont labelFont = font(10);
    const QString label = QString::fromStdString(content_.headerLabel);
    const QFontMetricsF labelMetrics(labelFont);
    const double labelW = labelMetrics.horizontalAdvance(label);
    const double titleLeft = padX + indicator + previewHeaderSpacing;
    // What lies between the mark and the right-hand label goes to the title. With titleLeft at 34
    // and a label 40 wide, that is 460 - 12 - 40 - 8 - 34 = 366. A very long label would make it
    // negative, hence the floor of 0.
    const double titleRoom = std::max(0.0, width - padX - labelW - previewMinSpacer - titleLeft);
    const QFont titleFont = font(12, QFont::DemiBold);
    const QFontMetricsF titleMetrics(titleFont);
    p.setFont(titleFont);
    p.setPen(foreground_);
    // drawText() takes the baseline, so the line's top is found first and the ascent added: a
    // middle of 15.5, height 16 and ascent 12 give 19.5. The label below is centred with its own
    // metrics.
    p.drawText(QPointF(titleLeft, midY - titleMetrics.height() / 2 + titleMetrics.ascent()),
               titleMetrics.elidedText(QString::fromStdString(content_.title), Qt::ElideRight, titleRoom));
    p.setFont(labelFont);
    p.setPen(theme_.text(Theme::TextTone::secondary));
    p.drawText(QPointF(width - padX - labelW, midY - labelMetrics.height() / 2 + labelMetrics.ascent()), label);

    // Hairline.
    p.fillRect(QRectF(0, headerHeight_, width, 1), withAlpha(theme_.ink(), 0.10));

    // Body.
    const QPointF body(bodyPad, headerHeight_ + 1 + bodyPad);
    if (content_.body == PreviewContent::Body::conversation) {
        // The gear is requested for the target's pixel density, or for 1.0 when the painter has no
        // device.
        const double dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
        for (size_t i = 0; i < rows_.size(); ++i) {
            const PreviewRow& row = rows_[i];
            const LaidRow& laid = laid_[i];
            const QPointF at = body + QPointF(0, laid.top);
            if (row.kind == ConversationKind::tool) {
                const QPixmap gear = SymbolPixmaps::symbol("gearshape.fill", gearSize, row.textColor, dpr);
                // Without a gear image its place stays blank, and the text keeps its indent.
                if (!gear.isNull())
                    p.drawPixmap(at + QPointF(0, (laid.height - gearSize) / 2), gear);
                // The row is as high as the taller of gear and text, and the other is centred
                // against it.
                laid.text.draw(p, at + QPointF(gearSize + toolSpacing, (laid.height - laid.text.height()) / 2),
                               row.textColor);
            } else {
                // Label and text are aligned at the top, not centred, so the label stays beside
                // the first line of a long message.
                laid.label.draw(p, at + QPointF(0, 1), row.labelColor);
                laid.text.draw(p, at + QPointF(labelColumn_ + labelSpacing, 0), row.textColor);
            }
        }
    } else {
        body_.draw(p, body, bodyColor_);
    }
    p.restore();
}

} // namespace zorvik
