#pragma once

#include "catalog/Theme.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <string>

class QLabel;

namespace zorvik {

class ResourceMonitor;
class SessionBreakdownView;
class SessionStore;

// The thin strip along the bottom of the main window: CPU, memory, network
// in and out of the application and everything it started, and the number
// of processes, which opens the per-session breakdown. It only shows what
// the monitor last published (zeros before its first samples).
class StatusBarView : public QWidget {
    Q_OBJECT
public:
    StatusBarView(ResourceMonitor& monitor, SessionStore& store, const Theme& theme, QWidget* parent = nullptr);
    ~StatusBarView() override;

    void setTheme(const Theme& theme);

    // Megabytes: "1.5 GB" from 1024 MB up (1 GB = 1024 MB), else "512 MB".
    static std::string mem(double megabytes);
    // Bytes per second with decimal steps: "1.2 MB/s", "12 KB/s", and below
    // 1000 the whole bytes, fraction dropped: "999 B/s".
    static std::string rate(double bytesPerSecond);
    // Percent of one core, whole: "142%".
    static std::string cpu(double percent);

    // Whether the per-session popover is open; the process button toggles it.
    bool showBreakdown() const { return breakdown_ != nullptr; }
    void setShowBreakdown(bool shown);
    QAbstractButton* processButton() const { return processButton_; }
    // The open popover's content; none while it is closed.
    SessionBreakdownView* breakdown() const;

    // The four figures' value labels, in bar order (CPU, memory, in, out).
    QLabel* valueLabel(int index) const { return values_[index]; }

protected:
    void paintEvent(QPaintEvent*) override;
    // The bar switched off (or its window hidden) takes its popover along.
    void hideEvent(QHideEvent*) override;

private:
    // One figure: its symbol and value side by side, the help as tooltip.
    QWidget* metric(int index, const char* symbol, const QString& help);
    void refresh();
    void applyColors();

    ResourceMonitor& monitor_;
    SessionStore& store_;
    Theme theme_;
    QLabel* values_[4] = {};
    class SymbolIcon* icons_[4] = {};
    QAbstractButton* processButton_ = nullptr;
    QPointer<QWidget> popover_;
    SessionBreakdownView* breakdown_ = nullptr;
};

// A symbol of the icon set in one colour, drawn at the screen's pixel
// ratio of the moment (the window may move to another screen).
class SymbolIcon : public QWidget {
    Q_OBJECT
public:
    SymbolIcon(std::string symbol, double size, QWidget* parent);
    void setColor(const QColor& color);
    const std::string& symbol() const { return symbol_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    std::string symbol_;
    double size_;
    QColor color_;
};

// A flat button of an icon and a text, drawn in the bar's colour.
class PlainSymbolButton : public QAbstractButton {
    Q_OBJECT
public:
    PlainSymbolButton(const char* symbol, QWidget* parent);
    void setColor(const QColor& color);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    std::string symbol_;
    QColor color_;
};

} // namespace zorvik
