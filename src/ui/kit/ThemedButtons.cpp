/*
 * Fills the theme's colours into Qt style sheet templates and returns the text; a caller has to
 * ask again after the theme changes.
 */
#include "ui/kit/ThemedButtons.h"

#include "catalog/Theme.h"
#include "ui/kit/WidgetColors.h"

namespace zorvik::ThemedButtons {

QString bordered(const Theme& theme) {
    const QColor ink = theme.ink();
    // %3 serves twice: the hover fill takes the border's ink at 0.16, against 0.06 at rest.
    return QString("QPushButton { background: %1; color: %2; border: 1px solid %3; border-radius: 7px;"
                   " padding: 5px 18px; font-size: 13px; }"
                   "QPushButton:hover { background: %3; }")
        .arg(styleRgba(withAlpha(ink, 0.06)), styleRgba(theme.text()), styleRgba(withAlpha(ink, 0.16)));
}

QString quiet(const Theme& theme) {
    return QString("QPushButton { border: none; background: transparent; color: %1; padding: 2px 4px; }"
                   "QPushButton:hover, QPushButton:focus { color: %2; }")
        .arg(styleRgba(theme.text(Theme::TextTone::secondary)), styleRgba(theme.text()));
}

} // namespace zorvik::ThemedButtons
