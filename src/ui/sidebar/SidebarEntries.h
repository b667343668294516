#pragma once

#include <QWidget>

#include <optional>
#include <string>

namespace zorvik {

class AppConfig;

// The dashed drop targets that exist only while a row is dragged: the
// "NO GROUP" zone and an empty group's "Drop here" strip. They fade in.
class DropZoneRow final : public QWidget {
    Q_OBJECT
public:
    enum class Kind { noGroup, emptyGroup };
    DropZoneRow(Kind kind, AppConfig& config, QWidget* parent = nullptr);
    void setAccentHex(std::optional<std::string> hex) { accentHex_ = std::move(hex); update(); }
    void setHighlighted(bool on);
    bool highlighted() const { return highlighted_; }
    // Fades away where it stands, then deletes itself.
    void fadeOutAndDelete();
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    Kind kind_;
    AppConfig& config_;
    std::optional<std::string> accentHex_;
    bool highlighted_ = false;
    void fade(double to);

    double opacity_ = 1; // fades in when the target appears, out when it goes
    bool shownOnce_ = false;
};

} // namespace zorvik
