#pragma once

#include "models/StorePorts.h"

#include <QPointer>

namespace zorvik {

class MainWindow;
class QuickTerminals;
class SessionStore;
class SummonController;

// The store's window port over the main window and the desktop around it:
// the store's questions as alert boxes, bringing the window forward, its
// frame, the find bar that has the keyboard, the light or dark palette,
// the clipboard, text typed into the window but not yet used, and the
// summon panel's hot key.
//
// Made before the store, which is made with it; the store and the window
// are attached once they exist (until then the port answers as a port
// without a window does). Main thread only. The summon controller
// outlives it.
class MainWindowPort final : public StoreWindowPort {
public:
    explicit MainWindowPort(SummonController& summon) : summon_(summon) {}

    // The sessions and quick terminals whose find bars are asked for.
    void attach(const SessionStore* store, const QuickTerminals* quickTerminals) {
        store_ = store;
        quickTerminals_ = quickTerminals;
    }
    void setWindow(MainWindow* window);

    int askUser(const StoreAlert& alert) const override;
    void activate(const std::string& activationToken) const override;
    void reopen() const override;
    bool isApplicationActive() const override;
    bool isPrimaryWindowVisible() const override;
    std::optional<QRect> primaryWindowFrame() const override;
    std::optional<QRect> primaryWindowClientArea() const override;
    std::optional<std::string> findBarWithKeyboard() const override;
    void setLightAppearance(bool light) const override;
    void copyToClipboard(const std::string& text) const override;
    std::optional<UnsavedInput> unsavedWindowInput() const override;
    void toggleSummonPanel(const HotKeyPress& press) const override;

private:
    SummonController& summon_;
    const SessionStore* store_ = nullptr;
    const QuickTerminals* quickTerminals_ = nullptr;
    QPointer<MainWindow> window_;
};

} // namespace zorvik
