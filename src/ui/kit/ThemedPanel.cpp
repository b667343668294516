#include "ui/kit/ThemedPanel.h"

#include "catalog/AppConfig.h"
#include "catalog/Theme.h"
#include "ui/kit/WidgetColors.h"

#include <QPalette>
#include <QWidget>

namespace zorvik {

void ThemedPanel::followTheme(QObject* self, AppConfig& config) {
    applyTheme();
    QObject::connect(&config, &AppConfig::settingChanged, self, [this](SettingId id) {
        if (id == SettingId::themeID)
            applyTheme();
    });
}

void ThemedPanel::fillWithTheme(QWidget& w, const Theme& theme) {
    const QColor bg = Theme::color(theme.background);
    const QColor fg = Theme::color(theme.foreground);
    QPalette pal = theme.appearancePalette();
    pal.setColor(QPalette::Window, bg);
    pal.setColor(QPalette::WindowText, fg);
    pal.setColor(QPalette::Text, fg);
    w.setPalette(pal);
    w.setAutoFillBackground(true);
}

QPalette surfacePalette(QPalette base, const Theme& theme, double inkAlpha) {
    const QColor text = withAlpha(theme.ink(), inkAlpha);
    base.setColor(QPalette::Window, theme.surface());
    base.setColor(QPalette::Base, theme.surface());
    base.setColor(QPalette::WindowText, text);
    base.setColor(QPalette::Text, text);
    return base;
}

QColor ThemedPanel::hairlineColor(const Theme& theme) {
    return withAlpha(theme.bgLuminance() > 0.5 ? QColor(Qt::black) : QColor(Qt::white), 0.10);
}

} // namespace zorvik
