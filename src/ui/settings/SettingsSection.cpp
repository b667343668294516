#include "ui/settings/SettingsSection.h"

#include "ui/settings/SettingsFilter.h"
#include "ui/settings/SettingsWidgets.h"
#include "ui/kit/BoxLayouts.h"

#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

namespace zorvik {

SettingsSection::SettingsSection(const QString& title, std::string keywords, QWidget* parent)
    : QWidget(parent), title_(title), keywords_(std::move(keywords)) {
    auto* column = columnLayout(this, {}, 4);
    box_ = new QGroupBox(SettingsWidgets::literal(title), this);
    box_->setObjectName("sectionBox");
    rows_ = new QVBoxLayout(box_);
    rows_->setSpacing(6);
    column->addWidget(box_);
}

QWidget* SettingsSection::addRow(QWidget* row, std::string keywords, Condition present) {
    row->setParent(box_);
    rows_->addWidget(row);
    entries_.push_back({row, std::move(keywords), std::move(present)});
    return row;
}

void SettingsSection::setFooter(const QString& text) {
    if (!footer_) {
        footer_ = SettingsWidgets::caption(text, this);
        footer_->setObjectName("sectionFooter");
        footer_->setContentsMargins(8, 0, 8, 0);
        layout()->addWidget(footer_);
    }
    footer_->setText(text);
}

bool SettingsSection::shownFor(const std::string& query) const {
    return (!present_ || present_()) && SettingsFilter::shows(keywords_, query);
}

void SettingsSection::applyQuery(const std::string& query) {
    const bool shown = shownFor(query);
    setVisible(shown);
    if (!shown)
        return;
    for (const Row& row : entries_) {
        const bool keep = (!row.present || row.present()) && (row.keywords.empty() || SettingsFilter::shows(row.keywords, query));
        row.widget->setVisible(keep);
    }
}

} // namespace zorvik
