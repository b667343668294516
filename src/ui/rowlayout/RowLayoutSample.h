#pragma once

#include "catalog/RowLayout.h"

#include <QPixmap>
#include <QWidget>

#include <chrono>
#include <memory>

class QVariantAnimation;

namespace zorvik {

class AppConfig;
class HoverPreview;
class Session;
class SessionRowView;
class SessionStore;
class SidebarCommands;

// The made-up session the row-layout editor's sample row shows: an idle
// Claude Code session editing on a branch, made for display only. It is
// never started and never enters the store.
class RowLayoutSample final {
public:
    RowLayoutSample(const AppConfig& config, std::chrono::system_clock::time_point now);
    ~RowLayoutSample();
    Session& session() const { return *session_; }

private:
    std::unique_ptr<Session> session_;
};

// The card at the top of the editor: the sample row for the layout being
// shown (a drop under way, previewed), on the theme's background. The card
// keeps the height of the saved layout's row plus room for a taller
// preview, so it does not jump while a drag previews. The row takes no
// pointer events; its hover preview holder is the card's own and nobody
// shows it. A change of the shown layout fades over 150 ms.
class RowLayoutSampleCard final : public QWidget {
    Q_OBJECT
public:
    static constexpr double padding = 8;
    static constexpr double radius = 10;
    static constexpr int fadeMs = 150;

    RowLayoutSampleCard(AppConfig& config, SessionStore& store, QWidget* parent = nullptr);
    ~RowLayoutSampleCard() override;

    // The layout the row shows; the card's height follows the saved one.
    void showLayout(const RowLayout& layout);
    // A setting that shapes rows changed.
    void refresh();

    const RowLayoutSample& sample() const { return *sample_; }
    SessionRowView* row() const { return shown_; }
    HoverPreview& hoverPreview() const { return *preview_; }
    bool fading() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void place();

    AppConfig& config_;
    std::unique_ptr<SidebarCommands> commands_;
    std::unique_ptr<RowLayoutSample> sample_;
    HoverPreview* preview_ = nullptr;
    SessionRowView* measure_ = nullptr; // the saved layout's row; sizes the card, never drawn
    SessionRowView* shown_ = nullptr;
    QWidget* fade_ = nullptr;            // the previous look, fading out
    QPixmap before_;
    double fadeOpacity_ = 0;
    QVariantAnimation* fadeAnimation_ = nullptr;
};

} // namespace zorvik
