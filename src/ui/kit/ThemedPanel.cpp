/*
 * Turns a theme into palettes and keeps a panel in step with the theme setting.
 */
#include "ui/kit/ThemedPanel.h"

#include "catalog/AppConfig.h"
#include "catalog/Theme.h"
#include "ui/kit/WidgetColors.h"

#include <QPalette>
#include <QWidget>

namespace zorvik {

// The first applyTheme runs at once, so the widgets it touches must already exist. The lambda
// holds `this`, while the connection ends with `self`: the panel must live as long as `self` does.
void ThemedPanel::followTheme(QObject* self, AppConfig& config) {
    applyTheme();
    QObject::connect(&config, &AppConfig::settingChanged, self, [this](SettingId id) {
        if (id == SettingId::themeID)
            applyTheme();
    });
}

void ThemedPanel::fillWithTheme(QWidget& w, const Theme& theme) {
    const QColor bg = Theme::color(theme.background);
    const QColor fg = theme.text();
    QPalette pal = theme.appearancePalette();
    pal.setColor(QPalette::Window, bg);
    // The disabled group is left out, so disabled text keeps the colours of the appearance
    // palette.
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        pal.setColor(group, QPalette::WindowText, fg);
        pal.setColor(group, QPalette::Text, fg);
        pal.setColor(group, QPalette::ButtonText, fg);
    }
    pal.setColor(QPalette::PlaceholderText, theme.text(Theme::TextTone::tertiary));
    w.setPalette(pal);
    // Without this, a child widget would not paint its Window colour.
    w.setAutoFillBackground(true);
}

QPalette surfacePalette(QPalette base, const Theme& theme, double inkAlpha) {
    // Ink is blended into the surface by inkAlpha first, and legible() then has the last word on
    // the colour.
    const QColor text = theme.legible(Theme::blended(theme.surface(), theme.ink(), inkAlpha));
    base.setColor(QPalette::Window, theme.surface());
    base.setColor(QPalette::Base, theme.surface());
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        base.setColor(group, QPalette::WindowText, text);
        base.setColor(group, QPalette::Text, text);
    }
    base.setColor(QPalette::PlaceholderText, theme.text(Theme::TextTone::tertiary));
    return base;
}

QColor ThemedPanel::hairlineColor(const Theme& theme) {
    return withAlpha(theme.bgLuminance() > 0.5 ? QColor(Qt::black) : QColor(Qt::white), 0.10);
}

} // namespace zorvik
