#include "ui/SettingsWindow.h"

#include "catalog/AppConfig.h"

#include <QLabel>
#include <QVBoxLayout>

namespace zorvik {

SettingsWindow::SettingsWindow(AppConfig& config, QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName("settings");
    setWindowTitle("Settings");
    setMinimumSize(460, 160);
    auto* column = new QVBoxLayout(this);
    auto* text = new QLabel(this);
    text->setObjectName("settingsText");
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text->setText(QString("Zorvik Terminal keeps its settings in %1. Changes made there apply while it runs; a "
                          "file it cannot read is kept aside and nothing changes.")
                      .arg(QString::fromStdString(config.configPath().string())));
    column->addWidget(text);
    column->addStretch(1);
}

} // namespace zorvik
