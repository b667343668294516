#pragma once

#include "ui/sidebar/SessionPreview.h"

#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <optional>
#include <string>

class QTimer;

namespace zorvik {

class AppConfig;
class HoverPreview;
class Session;
class SessionStore;
class SidebarView;

// The hover card's layer: a child laid over the main window's content row
// (sidebar, divider, panes) that never takes the pointer, so the row under
// it keeps its hover and clicks reach what lies below. It draws the card of
// `HoverPreview::sessionID()` `gap` points right of that session's row,
// centred on the row where it fits and kept `margin` points inside its top
// and bottom; nothing when the session is gone or its row is not on screen
// (its group collapsed, the list scrolled past it).
//
// The card is rebuilt whenever the holder, the store, the settings or the
// hovered session change, reading the session afresh. An agent session's
// conversation is read on a worker: its card stays hidden until the first
// read for it has answered, and an answer that comes after its session
// stopped being hovered is dropped. Its height is known before it is shown,
// so it never appears at a wrong place. Main thread only; its owner sets its
// geometry to the content row and keeps it raised.
class HoverPreviewOverlay final : public QWidget {
    Q_OBJECT
public:
    // The card is never bounded lower than this, however small the overlay.
    static constexpr double minHeightBound = 120;
    static constexpr double shadowBlur = 14;
    static constexpr double shadowOffsetY = 4;

    HoverPreviewOverlay(SessionStore& store, AppConfig& config, HoverPreview& preview, SidebarView& sidebar,
                        QWidget* parent, double gap = 8, double margin = 8);

    // The most the card may take of an overlay `overlayHeight` high.
    static double heightBound(double overlayHeight, double margin);
    // The card's top edge beside `row`, for a card `cardHeight` high in an
    // overlay of `overlay`.
    static double top(const QRectF& row, const QSizeF& overlay, double cardHeight, double margin);

    // Where the card is drawn now (its shown height), in this widget's
    // coordinates; none: nothing is drawn.
    std::optional<QRectF> cardFrame() const { return frame_; }
    // The card built for the hovered session, drawn or not; none until its
    // first read has answered.
    const SessionPreview* card() const { return card_ ? &*card_ : nullptr; }
    // Reads of the hovered session's conversation answered so far.
    int readsAnswered() const { return readsAnswered_; }
    // The spinner of a working session's card turns while the card shows.
    bool spinnerRunning() const;

    // The hovered session's row, in this widget's coordinates.
    std::optional<QRectF> rowFrame(const std::string& sessionID) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void holderChanged();
    void rebuild();
    void readAnswered(std::uint64_t generation, const std::string& id,
                      std::optional<std::vector<ConversationEntry>> entries);
    // Lays the card out again only when what it shows, the theme or the
    // terminal font changed.
    void present(PreviewContent content);
    void place();
    void watchRow();
    Session* hovered() const;
    QString monoFamily() const;
    QRect paintedArea(const QRectF& frame) const;
    void updateSpinner();

    SessionStore& store_;
    AppConfig& config_;
    HoverPreview& preview_;
    QPointer<SidebarView> sidebar_;
    const double gap_;
    const double margin_;

    std::optional<std::string> shownFor_; // the id the state below is about
    QPointer<Session> watchedSession_;
    QPointer<QWidget> watchedRow_;
    std::uint64_t generation_ = 0; // bumped at each change of the hovered id
    bool readInFlight_ = false;
    bool rereadWanted_ = false;
    int readsAnswered_ = 0;
    std::optional<SessionPreview> card_;
    std::string cardTheme_;
    QString cardFamily_;
    std::optional<QRectF> frame_;
    QPixmap cardPixmap_; // the card clipped to its shape and shown height
    QTimer* spinner_;
    int spinnerPhase_ = 0;
    QImage shadow_;
    QSizeF shadowFor_;
};

} // namespace zorvik
