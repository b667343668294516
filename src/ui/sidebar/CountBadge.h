#pragma once

#include "ui/row/SidebarItems.h"

#include <QWidget>

namespace zorvik {

class AppConfig;

// The header's count: an amber bell with the sessions waiting on the user,
// a dotted circle with the working ones, or the number of sessions when
// neither. Its tooltip always gives both counts.
class CountBadge final : public QWidget {
    Q_OBJECT
public:
    explicit CountBadge(AppConfig& config, QWidget* parent = nullptr);

    void setCounts(const SidebarCounts& counts);
    const SidebarCounts& counts() const { return counts_; }

    // What is shown, left to right: "bell 1", "working 2" or "4 sessions".
    QStringList shownLabels() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Label {
        const char* symbol; // null for plain text
        QString text;
        QColor color;
    };
    std::vector<Label> labels() const;

    AppConfig& config_;
    SidebarCounts counts_;
};

} // namespace zorvik
