/*
 * Lays out a titled box of rows and filters both by a search query. addRow fills the list that
 * applyQuery later walks; applyQuery asks shownFor about the section first and goes on to the rows
 * only when it shows. Conditions are called afresh on each pass, so a change in what they read
 * shows once the query is applied again. Queries must arrive normalized, since only the title is
 * normalized here.
 */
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
    // literal doubles each "&", which the box would otherwise take for a shortcut mark; title_
    // keeps the plain text.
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

bool SettingsSection::namedBy(const std::string& query) const {
    return SettingsFilter::shows(SettingsFilter::normalized(title_.toStdString()), query);
}

bool SettingsSection::shownFor(const std::string& query) const {
    return (!present_ || present_()) && (SettingsFilter::shows(keywords_, query) || namedBy(query));
}

void SettingsSection::applyQuery(const std::string& query) {
    const bool shown = shownFor(query);
    setVisible(shown);
    if (!shown)
        return;
    const auto present = [](const Row& row) { return !row.present || row.present(); };
    const auto matches = [&](const Row& row) {
        return row.keywords.empty() || SettingsFilter::shows(row.keywords, query);
    };
    // Asked for by its name, or found by its own words alone, the section
    // shows all it holds rather than its title over an empty box.
    bool whole = namedBy(query);
    if (!whole) {
        whole = true;
        // Rows without keywords are passed over, as matches is true for them and would wrongly
        // clear whole. In Privacy, "diagnostics" is in no row's keywords, so every present row
        // shows; "crash" leaves only the telemetry row.
        for (const Row& row : entries_)
            if (present(row) && !row.keywords.empty() && matches(row))
                whole = false;
    }
    for (const Row& row : entries_)
        row.widget->setVisible(present(row) && (whole || matches(row)));
}

} // namespace zorvik
