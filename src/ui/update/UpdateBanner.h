#pragma once

#include "ui/update/UpdateBannerContent.h"

#include <QWidget>

#include <optional>

class QLabel;
class QProgressBar;
class QTimer;
class QToolButton;

namespace zorvik {

class AppConfig;
class ButtonFlowLayout;
class SessionStore;

// The strip at the foot of the sidebar, under the setup banner, through
// which the updater talks to the user: what it found or did, with the
// buttons that act on it, or nothing at all (the strip then takes no
// space). It keeps no state: its content follows the updater, the store's
// running sessions and the theme. Main thread.
class UpdateBanner final : public QWidget {
    Q_OBJECT
public:
    UpdateBanner(SessionStore& store, AppConfig& config, Updater& updater, QWidget* parent = nullptr);

    const std::optional<UpdateBannerContent::Content>& content() const { return content_; }
    // The number of the store's sessions whose program still runs.
    int runningCount() const;
    QToolButton* closeButton() const { return close_; }
    // Works the content out again and redraws.
    void refresh();

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void rebuild();

    SessionStore& store_;
    AppConfig& config_;
    Updater& updater_;
    std::optional<UpdateBannerContent::Content> content_;
    QLabel* icon_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* detail_ = nullptr;
    QToolButton* close_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QWidget* buttons_ = nullptr;
    ButtonFlowLayout* buttonRow_ = nullptr;
    QTimer* laterEnds_ = nullptr;
};

} // namespace zorvik
