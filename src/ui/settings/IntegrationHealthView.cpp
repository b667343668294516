/*
 * Shows an integration's health as symbol-and-text lines, in one of two looks. The lines are not
 * updated in place: a different health value or a new palette empties the column and builds it
 * again from `health_` and `look_`. When this leaves no line, the view hides itself. The Claude
 * look has wording for each state, while the other look says nothing when the integration is not
 * installed.
 */
#include "ui/settings/IntegrationHealthView.h"

#include "ui/kit/SymbolPixmaps.h"
#include "ui/settings/SettingsWidgets.h"
#include "ui/kit/BoxLayouts.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

namespace zorvik {
namespace {

enum class HealthTint { green, orange, secondary };

struct Line {
    const char* symbol;
    HealthTint tint;
    bool caption; // caption size, else the body's
};

QColor colorOf(HealthTint tint, const QPalette& palette) {
    // The window's lightness runs from 0 to 255, so 128 splits light from dark; only the green
    // differs between the two.
    const bool light = palette.color(QPalette::Window).lightness() >= 128;
    switch (tint) {
    case HealthTint::green: return light ? QColor("#28a745") : QColor("#30d158");
    case HealthTint::orange: return QColor(0xff, 0x95, 0x00);
    case HealthTint::secondary: break;
    }
    return palette.color(QPalette::PlaceholderText);
}

// One symbol and its text, the text wrapping beside the symbol.
QWidget* labelLine(const Line& line, const QString& text, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = rowLayout(row, {}, 6);
    QLabel* label = SettingsWidgets::wrapping(text, row);
    label->setObjectName("healthLabel");
    // Problem texts come from outside this view; as plain text, a "<" in one is shown literally
    // and not taken as markup.
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    if (line.caption)
        font.setPointSizeF(font.pointSizeF() * 0.88);
    label->setFont(font);
    const QColor color = colorOf(line.tint, row->palette());
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    // The symbol follows the chosen font: a line height of 17 gives a symbol of 15.
    const int side = QFontMetrics(font).height() - 2;
    auto* icon = new QLabel(row);
    icon->setObjectName("healthSymbol");
    icon->setProperty("symbolName", QString::fromLatin1(line.symbol));
    icon->setPixmap(SymbolPixmaps::symbol(line.symbol, side, color, 2.0));
    layout->addWidget(icon, 0, Qt::AlignTop);
    layout->addWidget(label, 1);
    return row;
}

} // namespace

IntegrationHealthView::IntegrationHealthView(Look look, QWidget* parent) : QWidget(parent), look_(look) {
    setObjectName("integrationHealth");
    lines_ = columnLayout(this, {}, look == Look::claude ? 4 : 3);
    rebuild();
}

void IntegrationHealthView::setHealth(std::optional<IntegrationHealth> health) {
    // An equal value keeps the existing labels, so repeated health reads cost no rebuild.
    if (health == health_)
        return;
    health_ = std::move(health);
    rebuild();
}

void IntegrationHealthView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The tints are fixed in each line's palette and symbol picture when it is built, so a switch
    // between light and dark needs new lines.
    if (event->type() == QEvent::PaletteChange)
        rebuild();
}

void IntegrationHealthView::rebuild() {
    while (QLayoutItem* item = lines_->takeAt(0)) {
        // Deleting at once is possible here because the lines are plain labels, with no button
        // whose click might be under way.
        delete item->widget();
        delete item;
    }
    const auto add = [this](const Line& line, const std::string& text) {
        lines_->addWidget(labelLine(line, QString::fromStdString(text), this));
    };
    if (health_) {
        using Case = IntegrationHealth::Case;
        if (look_ == Look::claude) {
            switch (health_->kind()) {
            case Case::installed:
                add({"checkmark.circle.fill", HealthTint::green, false}, "Hooks installed \u2014 sessions report their status");
                break;
            case Case::notInstalled:
                add({"xmark.circle.fill", HealthTint::secondary, false}, "Not set up \u2014 sessions can't report their status");
                break;
            case Case::broken:
                add({"exclamationmark.triangle.fill", HealthTint::orange, true}, "Set up, but not reporting");
                // Two problems make three lines in this look, the heading and two bullets; the
                // other look gives each problem its own warning symbol and no heading, so two
                // lines.
                for (const std::string& problem : health_->problems()) {
                    QLabel* line = SettingsWidgets::caption(QString::fromStdString("\u2022 " + problem), this);
                    line->setObjectName("healthProblem");
                    lines_->addWidget(line);
                }
                break;
            }
        } else {
            switch (health_->kind()) {
            case Case::installed: add({"checkmark.circle.fill", HealthTint::green, true}, "Installed and running"); break;
            case Case::notInstalled: break;
            case Case::broken:
                for (const std::string& problem : health_->problems())
                    add({"exclamationmark.triangle.fill", HealthTint::orange, true}, problem);
                break;
            }
        }
    }
    // Hidden with no health set, and in the second look also when not installed or when broken
    // with an empty problem list.
    setVisible(lines_->count() > 0);
}

} // namespace zorvik
