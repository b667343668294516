/*
 * Builds a row of button and status label with a second button below it, and keeps them in step
 * with the updater. The widget holds no update state of its own: clicks go to the updater, and the
 * updater's changed signal leads back to refresh, which reads everything anew. The updater is held
 * by reference, so it has to outlive the widget.
 */
#include "ui/update/UpdateCheckRows.h"

#include "ui/update/UpdateStatusText.h"
#include "update/Updater.h"
#include "ui/kit/BoxLayouts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace zorvik {

UpdateCheckRows::UpdateCheckRows(Updater& updater, std::function<void()> checked, QWidget* parent)
    : QWidget(parent), updater_(updater), checked_(std::move(checked)) {
    setObjectName("updateCheckRows");
    auto* column = columnLayout(this, {}, 6);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    checkNow_ = new QPushButton("Check Now", this);
    checkNow_->setObjectName("checkNow");
    status_ = new QLabel(this);
    status_->setObjectName("updateStatus");
    // The status can carry a release version or a failure message, which QLabel would otherwise
    // inspect for markup.
    status_->setTextFormat(Qt::PlainText);
    status_->setWordWrap(true);
    QFont caption = status_->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    status_->setFont(caption);
    status_->setForegroundRole(QPalette::PlaceholderText);
    row->addWidget(checkNow_, 0, Qt::AlignVCenter);
    row->addWidget(status_, 1, Qt::AlignVCenter);
    column->addLayout(row);
    whatsNew_ = new QPushButton(this);
    whatsNew_->setObjectName("whatsNew");
    column->addWidget(whatsNew_, 0, Qt::AlignLeft);

    connect(checkNow_, &QPushButton::clicked, this, [this] {
        if (checked_)
            checked_();
        updater_.userCheck();
    });
    connect(whatsNew_, &QPushButton::clicked, this, [this] {
        // Asked again at the click, since the offer may differ from the one last drawn.
        if (const auto r = updater_.offeredRelease(); r && r->notesURL)
            updater_.openWebAddress(*r->notesURL);
    });
    connect(&updater_, &Updater::changed, this, &UpdateCheckRows::refresh);
    // The signal reports later changes only, so the first state is filled in here.
    refresh();
}

void UpdateCheckRows::refresh() {
    checkNow_->setEnabled(!updater_.disabled());
    status_->setText(QString::fromStdString(UpdateStatusText::settings(updater_)));
    const auto release = updater_.offeredRelease();
    const bool notes = release && release->notesURL;
    whatsNew_->setVisible(notes);
    if (notes)
        whatsNew_->setText(QString::fromStdString("What's New in " + release->version + "…"));
}

} // namespace zorvik
