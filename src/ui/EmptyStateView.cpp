#include "ui/EmptyStateView.h"

#include "platform/Shortcuts.h"
#include "ui/ShellActions.h"
#include "ui/kit/SymbolPixmaps.h"
#include "ui/kit/ThemedButtons.h"
#include "ui/kit/WidgetColors.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace zorvik {

EmptyStateView::EmptyStateView(const ShellActions& actions, QWidget* parent) : QWidget(parent), actions_(actions) {
    setObjectName("emptyState");
    auto* column = new QVBoxLayout(this);
    column->setSpacing(12);
    column->addStretch(1);
    icon_ = new QLabel(this);
    icon_->setAlignment(Qt::AlignCenter);
    text_ = new QLabel("No sessions", this);
    text_->setObjectName("emptyStateText");
    text_->setAlignment(Qt::AlignCenter);
    QFont f = text_->font();
    f.setPointSizeF(f.pointSizeF() * 1.4);
    text_->setFont(f);
    button_ = new QPushButton("New Session", this);
    button_->setObjectName("emptyStateButton");
    // The File menu's "New Session" owns the chord; a second owner would make
    // it ambiguous, so the button only names it.
    button_->setToolTip(QString("New Session (%1)")
                            .arg(Shortcuts::displayText("newSession")));
    connect(button_, &QPushButton::clicked, this, [this] {
        if (actions_.spawn)
            actions_.spawn(std::nullopt, std::nullopt);
    });
    column->addWidget(icon_);
    column->addWidget(text_);
    column->addWidget(button_, 0, Qt::AlignHCenter);
    column->addStretch(1);
}

void EmptyStateView::setTheme(const Theme& theme) {
    const QColor secondary = theme.text(Theme::TextTone::secondary);
    icon_->setPixmap(SymbolPixmaps::symbol("terminal", 40, secondary, devicePixelRatioF()));
    setTextColor(text_, secondary);
    button_->setStyleSheet(ThemedButtons::bordered(theme));
    button_->setCursor(Qt::PointingHandCursor);
}

} // namespace zorvik
