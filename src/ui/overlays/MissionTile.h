#pragma once

#include "catalog/StatusSnapshot.h"
#include "catalog/Theme.h"
#include "status/transcripts/ConversationPreview.h"

#include <QWidget>

#include <optional>
#include <string>
#include <vector>

namespace zorvik {

class Session;

// What one overview tile shows of its session, read at one moment.
struct TileContent {
    StatusSnapshot status;
    std::string title;
    // The working directory's last component; empty: no footer.
    std::string folder;
    // The conversation's last entries; when there are none, `lines`.
    std::vector<ConversationEntry> entries;
    // The screen's last lines; empty leaves the excerpt blank.
    std::string lines;

    static constexpr int maxEntries = 5;
    static constexpr int screenLines = 9;

    // "Shell" without a state, else the status title.
    std::string statusWord() const;
    // The session now, with the answer of its last transcript read; with
    // `screenWithoutEntries` false the excerpt stays blank when there are
    // no entries (a read not answered yet).
    static TileContent of(const Session& session, const std::optional<std::vector<ConversationEntry>>& entries,
                          bool screenWithoutEntries = true);
    static std::string lastComponent(const std::string& path);
    // Equal for the eye: entries compared by kind and text.
    bool sameAs(const TileContent& other) const;
};

// One tile of the session overview: header (status mark, title, status
// word), the excerpt clipped to its room, and the folder at its foot,
// 210 points high in a rounded frame edged in the status colour (stronger
// for the focused session). A click anywhere on it, or Return or Space
// while it has the keyboard, asks to jump to its session. Main thread only.
class MissionTile final : public QWidget {
    Q_OBJECT
public:
    static constexpr int tileHeight = 210;
    static constexpr double cornerRadius = 12;

    MissionTile(std::string sessionID, const Theme& theme, QWidget* parent);

    const std::string& sessionID() const { return id_; }
    const TileContent& content() const { return content_; }
    // Repaints only when what is shown changes.
    void setContent(TileContent content);
    bool isFocusedSession() const { return focused_; }
    void setFocusedSession(bool focused);
    int paintCount() const { return paintCount_; }
    // The spinner of a working session; the sheet's one timer turns it.
    bool spins() const;
    void advanceSpinner(int phase);
    QRectF indicatorRect() const;

    // The transcript read under way, so a tile never has two at once.
    bool readInFlight = false;
    // The answer of the last read; none before the first has answered.
    std::optional<std::optional<std::vector<ConversationEntry>>> lastRead;

    // Colours of the excerpt's markers.
    struct Marker {
        const char* glyph;
        const char* hex; // empty: the secondary colour
        bool primaryText;
        int maxLines;
    };
    static Marker marker(ConversationKind kind);

    // What the excerpt shows at the tile's present size: the newest
    // entries that fit whole (from `firstEntry` on), or the screen's newest
    // lines that fit whole (its wrapped lines from `firstLine` on, of
    // `lineCount`). An entry too tall for the room alone shows its own
    // newest lines.
    struct Excerpt {
        int firstEntry = 0;
        int firstLine = 0;
        int lineCount = 0;
    };
    Excerpt shownExcerpt() const;

signals:
    void activated(const std::string& sessionID);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    QFont font(double points, QFont::Weight weight = QFont::Normal) const;
    // The excerpt's room inside the tile, below the header and above the
    // folder.
    QRectF excerptRect() const;
    struct Laid;
    std::vector<Laid> layEntries(double width) const;
    QFont screenFont() const;
    bool hits(QPointF at) const;

    std::string id_;
    Theme theme_;
    TileContent content_;
    bool focused_ = false;
    bool pressed_ = false;
    bool ring_ = false; // the keyboard came here by Tab or the arrows
    int spinnerPhase_ = 0;
    int paintCount_ = 0;
};

} // namespace zorvik
