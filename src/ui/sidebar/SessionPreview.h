#pragma once

#include "catalog/StatusSnapshot.h"
#include "catalog/Theme.h"
#include "status/transcripts/ConversationPreview.h"
#include "ui/kit/WrappedText.h"

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>

#include <optional>
#include <string>
#include <vector>

class QPainter;

namespace zorvik {

class Session;

// What the hover card shows of one session, read at one moment: its
// status and title, and either its agent conversation or its screen.
struct PreviewContent {
    enum class Body { conversation, terminal, noMessages, noOutput };

    StatusSnapshot status;
    std::string title;
    std::string headerLabel;
    Body body = Body::noOutput;
    std::vector<ConversationEntry> entries; // Body::conversation
    std::string terminalText;               // Body::terminal

    // The card's entries and screen lines.
    static constexpr int maxEntries = 6;
    static constexpr int terminalLines = 14;

    // The session now; `conversation` is the answer of its transcript read
    // (used only for an agent session).
    static PreviewContent of(const Session& session,
                             const std::optional<std::vector<ConversationEntry>>& conversation);
    // "waiting" or "shell" without a state, else the status title.
    static std::string headerLabelFor(const StatusSnapshot& status, bool agentWaiting);
    // The screen's last lines once the shell has started (a process id of
    // 2 or more), else empty.
    static std::string terminalTail(const Session& session);
    // Equal for the eye: entries compared by kind and text.
    bool sameAs(const PreviewContent& other) const;
};

// One element of the card's conversation excerpt.
struct PreviewRow {
    ConversationKind kind = ConversationKind::user;
    QString label; // "You", "Claude"; empty for a tool row
    QColor labelColor;
    QString text;
    QColor textColor;
};

// The hover card: a header (status mark, title, status word), a hairline
// and the excerpt, 460 points wide, laid out once for its content and
// drawn from that layout. It draws its own background and clips nothing:
// the overlay clips it to its rounded shape and shown height.
class SessionPreview {
public:
    static constexpr double width = 460;
    static constexpr double cornerRadius = 10;

    // `monoFamily`: the family the terminal excerpt is set in.
    SessionPreview(PreviewContent content, const Theme& theme, const QFont& systemFont, const QString& monoFamily);

    const PreviewContent& content() const { return content_; }
    // The conversation's elements, in order (empty for other bodies).
    const std::vector<PreviewRow>& rows() const { return rows_; }
    // The text shown when there is no excerpt; empty otherwise.
    const QString& placeholder() const { return placeholder_; }
    // Natural height of the whole card.
    double height() const { return height_; }
    double headerHeight() const { return headerHeight_; }

    // Draws the card with its top-left at `origin`; the status mark only
    // with `withIndicator` (a spinning one is drawn apart, step by step).
    void paint(QPainter& painter, QPointF origin, bool withIndicator = true) const;
    // Where the status mark sits in the card, and the mark at a spinner step.
    QRectF indicatorRect() const;
    void paintIndicator(QPainter& painter, QPointF origin, int phase) const;

    // Colour words of the card.
    static QColor ink(const Theme& theme) { return theme.ink(); }
    static QColor raised(const Theme& theme);
    static std::vector<PreviewRow> rowsFor(const std::vector<ConversationEntry>& entries, const Theme& theme);

private:
    struct LaidRow {
        WrappedText label;
        WrappedText text;
        double top = 0;
        double height = 0;
    };
    QFont font(double points, QFont::Weight weight = QFont::Normal) const;
    void layOut();

    PreviewContent content_;
    Theme theme_;
    QFont system_;
    QString monoFamily_;
    QColor foreground_;
    QColor background_;
    std::vector<PreviewRow> rows_;
    std::vector<LaidRow> laid_;
    QString placeholder_;
    WrappedText body_; // terminal text or placeholder
    double labelColumn_ = 0;
    QColor bodyColor_;
    double headerHeight_ = 0;
    double height_ = 0;
};

} // namespace zorvik
