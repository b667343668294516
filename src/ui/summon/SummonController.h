#pragma once

#include "catalog/Theme.h"
#include "platform/GlobalHotKey.h"
#include "ui/summon/SummonPanel.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <string>

namespace zorvik {

// Owns the floating command panel: shows it near the top of the screen
// under the pointer, on every workspace and over other windows, and takes
// the keyboard for it (with the hot key's press time, so the window
// manager's focus-stealing rule lets it in). Every showing builds a new
// panel with an empty field in the current theme; hiding deletes it.
// Main thread; one per application.
class SummonController final : public QObject {
    Q_OBJECT
public:
    explicit SummonController(QObject* parent = nullptr);
    ~SummonController() override;

    // A submitted command, trimmed and not empty; the panel has closed.
    std::function<void(const std::string& command)> onSubmit;
    // The theme a new panel is drawn in. Unset: the built-in dark theme.
    std::function<Theme()> theme;

    // The open panel; none while hidden.
    SummonPanel* panel() const { return panel_; }
    // Brings the open panel forward, or builds and shows a new one.
    void show(const HotKeyPress& press = {});
    // Hides an open panel, else shows one (the hot key and the menu item).
    void toggle(const HotKeyPress& press = {});
    void close();

private:
    void submit(const QString& text);

    QPointer<SummonPanel> panel_;
};

} // namespace zorvik
