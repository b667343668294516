#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace zorvik {

class Updater;

// The last rows of the Settings window's Updates section: "Check Now"
// beside the updater's one-line status, and "What's New in <version>…"
// while an offered release has release notes. Follows the updater live.
// Main thread.
class UpdateCheckRows final : public QWidget {
    Q_OBJECT
public:
    // `checked` runs first when the user presses "Check Now" (usage event).
    UpdateCheckRows(Updater& updater, std::function<void()> checked, QWidget* parent = nullptr);

    QPushButton* checkNow() const { return checkNow_; }
    QLabel* status() const { return status_; }
    QPushButton* whatsNew() const { return whatsNew_; }

private:
    void refresh();

    Updater& updater_;
    std::function<void()> checked_;
    QPushButton* checkNow_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* whatsNew_ = nullptr;
};

} // namespace zorvik
