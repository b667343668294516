#include "ui/StatusBarView.h"
#include "catalog/Contrast.h"

#include "models/SessionStore.h"
#include "status/ResourceMonitor.h"
#include "ui/SessionBreakdownView.h"
#include "ui/kit/WindowGeometry.h"
#include "ui/kit/SymbolPixmaps.h"
#include "ui/kit/BoxLayouts.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <utility>

namespace zorvik {

namespace {

constexpr double kSymbolSize = 9;

QFont barFont() {
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPixelSize(10);
    f.setWeight(QFont::Medium);
    return f;
}

std::string format(const char* pattern, double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, pattern, value);
    return buffer;
}

// A figure that is not a finite non-negative number shows as nothing used.
double sane(double v) { return std::isfinite(v) && v > 0 ? v : 0; }

// The popover window: a bordered popup in the application's palette that
// closes on a click outside it or on Escape, and says so.
class Popover : public QFrame {
public:
    explicit Popover(QWidget* parent) : QFrame(parent, Qt::Popup) {
        setObjectName("resourcePopover");
        setFrameShape(QFrame::StyledPanel);
        setAttribute(Qt::WA_DeleteOnClose);
        // A click on the process button while open only closes it.
        setAttribute(Qt::WA_NoMouseReplay);
        columnLayout(this, {1, 1, 1, 1}, 0);
    }
    // Runs however the popover goes away: a click outside, Escape, close().
    std::function<void()> onHide;

    // Opens above `anchor` (global) and stays on that screen, also when its
    // content grows after it has opened.
    void openAt(QPoint anchor) {
        anchor_ = anchor;
        adjustSize();
        place();
        show();
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QFrame::resizeEvent(event);
        if (anchor_)
            place();
    }
    void hideEvent(QHideEvent* event) override {
        QFrame::hideEvent(event);
        if (auto done = std::exchange(onHide, nullptr))
            done();
    }

private:
    void place() {
        const QScreen* screen = QGuiApplication::screenAt(*anchor_);
        if (!screen)
            screen = this->screen();
        const QRect area = screen ? screen->availableGeometry() : QRect();
        move(WindowGeometry::popoverPosition(*anchor_, size(), area, 4));
    }

    std::optional<QPoint> anchor_;
};

} // namespace

// ---- formats ----

std::string StatusBarView::mem(double megabytes) {
    const double x = sane(megabytes);
    if (x >= 1024)
        return format("%.1f GB", x / 1024);
    return format("%.0f MB", x);
}

std::string StatusBarView::rate(double bytesPerSecond) {
    const double x = sane(bytesPerSecond);
    if (x >= 1'000'000)
        return format("%.1f MB/s", x / 1'000'000);
    if (x >= 1000)
        return format("%.0f KB/s", x / 1000);
    return std::to_string(static_cast<long long>(x)) + " B/s";
}

std::string StatusBarView::cpu(double percent) { return format("%.0f%%", sane(percent)); }

// ---- symbols ----

SymbolIcon::SymbolIcon(std::string symbol, double size, QWidget* parent)
    : QWidget(parent), symbol_(std::move(symbol)), size_(size) {
    setObjectName(QString::fromStdString("symbol:" + symbol_));
    setFixedSize(static_cast<int>(std::ceil(size_)), static_cast<int>(std::ceil(size_)));
}

void SymbolIcon::setColor(const QColor& color) {
    color_ = color;
    update();
}

void SymbolIcon::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QPixmap pm = SymbolPixmaps::symbol(symbol_, size_, color_, devicePixelRatioF());
    if (!pm.isNull())
        p.drawPixmap(QPointF(0, 0), pm);
}

// ---- the process button ----

PlainSymbolButton::PlainSymbolButton(const char* symbol, QWidget* parent) : QAbstractButton(parent), symbol_(symbol) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
}

void PlainSymbolButton::setColor(const QColor& color) {
    color_ = color;
    update();
}

QSize PlainSymbolButton::sizeHint() const {
    const QFontMetrics fm(font());
    return {static_cast<int>(kSymbolSize) + 4 + fm.horizontalAdvance(text()), fm.height()};
}

void PlainSymbolButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QFontMetrics fm(font());
    QColor c = color_;
    if (isDown())
        c.setAlphaF(std::min(1.0f, c.alphaF() * 1.6f));
    const QPixmap icon = SymbolPixmaps::symbol(symbol_, kSymbolSize, c, devicePixelRatioF());
    const double y = (height() - kSymbolSize) / 2.0;
    if (!icon.isNull())
        p.drawPixmap(QPointF(0, y), icon);
    p.setPen(c);
    p.setFont(font());
    p.drawText(QRect(static_cast<int>(kSymbolSize) + 4, 0, width(), height()), Qt::AlignLeft | Qt::AlignVCenter,
               text());
}

// ---- the bar ----

StatusBarView::StatusBarView(ResourceMonitor& monitor, SessionStore& store, const Theme& theme, QWidget* parent)
    : QWidget(parent), monitor_(monitor), store_(store), theme_(theme) {
    setObjectName("resourceBar");
    setFont(barFont());
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* row = rowLayout(this, {12, 4, 12, 4}, 14);
    row->addWidget(metric(0, "cpu",
                          "CPU \u2014 total across Zorvik and all its processes, as a % of one core (can exceed 100%)."));
    row->addWidget(metric(1, "memorychip",
                          "Memory \u2014 combined RAM used by Zorvik and every process it spawned."));
    row->addWidget(metric(2, "arrow.down", "Network in \u2014 bytes/sec received across Zorvik's processes."));
    row->addWidget(metric(3, "arrow.up", "Network out \u2014 bytes/sec sent across Zorvik's processes."));
    row->addStretch(1);
    auto* button = new PlainSymbolButton("square.stack.3d.up", this);
    button->setObjectName("processButton");
    button->setFont(font());
    button->setToolTip("Processes in Zorvik's tree. Click for a per-session breakdown.");
    button->setAccessibleName("Processes");
    connect(button, &QAbstractButton::clicked, this, [this] { setShowBreakdown(!showBreakdown()); });
    processButton_ = button;
    row->addWidget(button);

    connect(&monitor_, &ResourceMonitor::changed, this, &StatusBarView::refresh);
    applyColors();
    refresh();
}

StatusBarView::~StatusBarView() {
    if (popover_)
        delete popover_.data();
}

QWidget* StatusBarView::metric(int index, const char* symbol, const QString& help) {
    auto* box = new QWidget(this);
    box->setToolTip(help);
    box->setAccessibleName(help.section(QStringLiteral(" \u2014 "), 0, 0)); // "CPU", "Memory", …
    auto* layout = rowLayout(box, {}, 4);
    auto* icon = new SymbolIcon(symbol, kSymbolSize, box);
    auto* value = new QLabel(box);
    value->setFont(font());
    layout->addWidget(icon, 0, Qt::AlignVCenter);
    layout->addWidget(value, 0, Qt::AlignVCenter);
    icons_[index] = icon;
    values_[index] = value;
    return box;
}

void StatusBarView::setTheme(const Theme& theme) {
    theme_ = theme;
    applyColors();
    update();
}

void StatusBarView::applyColors() {
    QColor faded = Theme::color(theme_.foreground);
    faded.setAlphaF(0.55f);
    const QColor text = Contrast::readable(faded, theme_.surface());
    for (QLabel* v : values_) {
        QPalette pal = v->palette();
        pal.setColor(QPalette::WindowText, text);
        v->setPalette(pal);
    }
    for (SymbolIcon* icon : icons_)
        icon->setColor(text);
    static_cast<PlainSymbolButton*>(processButton_)->setColor(text);
}

void StatusBarView::refresh() {
    values_[0]->setText(QString::fromStdString(cpu(monitor_.cpuPercent())));
    values_[1]->setText(QString::fromStdString(mem(monitor_.memoryMB())));
    values_[2]->setText(QString::fromStdString(rate(monitor_.netInBps())));
    values_[3]->setText(QString::fromStdString(rate(monitor_.netOutBps())));
    processButton_->setText(QString::number(monitor_.processCount()) + " proc");
    processButton_->updateGeometry();
}

SessionBreakdownView* StatusBarView::breakdown() const { return breakdown_; }

void StatusBarView::setShowBreakdown(bool shown) {
    if (shown == showBreakdown())
        return;
    if (!shown) {
        if (popover_)
            popover_->close(); // clears the flag as it hides
        return;
    }
    auto* popover = new Popover(this);
    breakdown_ = new SessionBreakdownView(monitor_, store_, popover);
    popover->layout()->addWidget(breakdown_);
    popover->onHide = [this] { breakdown_ = nullptr; };
    popover_ = popover;
    popover->openAt(processButton_->mapToGlobal(QPoint(processButton_->width() / 2, 0)));
}

void StatusBarView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    setShowBreakdown(false);
}

void StatusBarView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const bool light = theme_.isLight();
    p.fillRect(rect(), theme_.surface());
    QColor line = light ? Qt::black : Qt::white;
    line.setAlphaF(0.10f);
    p.fillRect(QRect(0, 0, width(), 1), line);
}

} // namespace zorvik
