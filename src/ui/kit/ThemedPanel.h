#pragma once

#include <QColor>
#include <QPalette>

class QObject;
class QWidget;

namespace zorvik {

class AppConfig;
struct Theme;

// The part the themed panels share: a panel draws itself in the configured
// theme once it is built and again whenever the theme setting changes.
// Main thread only; the panel's QObject (`self`) bounds the connection.
class ThemedPanel {
public:
    virtual ~ThemedPanel() = default;

protected:
    ThemedPanel() = default;
    // Draws the panel in the current theme.
    virtual void applyTheme() = 0;
    // Calls applyTheme now and after each change of the theme setting;
    // the derived constructor calls it once its widgets are built.
    void followTheme(QObject* self, AppConfig& config);
    // Fills `w` with the theme's background and gives its text the
    // theme's text (its placeholders the tertiary tone), over the light or
    // dark controls of the theme.
    static void fillWithTheme(QWidget& w, const Theme& theme);
    // A hairline across the panel: black on a light theme, white on a
    // dark one, at a tenth.
    static QColor hairlineColor(const Theme& theme);
};

// The palette of a sheet drawn on the theme's surface: `base` with the
// surface behind its window and fields, its text in the theme's ink at
// `inkAlpha` (as far as reading it asks) and its placeholders in the
// tertiary text.
QPalette surfacePalette(QPalette base, const Theme& theme, double inkAlpha);

} // namespace zorvik
