/*
 * Lists the sessions with their CPU, memory and network figures in a scroll area sized to its
 * rows. Changes in the monitor or the store both lead to refresh(), which takes a sorted snapshot
 * from rows(), adjusts the number of row widgets and fills them by position. A widget is therefore
 * not tied to one session, and its click handler reads the id it holds at that moment. A single
 * timer advances the spinner phase shared by the rows and runs only while some row's status spins.
 */
#include "ui/SessionBreakdownView.h"

#include "models/Session.h"
#include "models/SessionStore.h"
#include "ui/StatusBarView.h"
#include "ui/kit/StatusIndicator.h"
#include "ui/kit/BoxLayouts.h"
#include "models/ObservedValue.h"

#include <QFontDatabase>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace zorvik {

namespace {

// The row's columns, left to right, after 12 points of padding.
constexpr int kPadX = 12, kPadY = 5, kGap = 10;
constexpr int kIndicator = 18, kTitle = 160, kCpu = 44, kMem = 64, kNet = 150;
// 44 + 10 + 64 + 10 + 150 = 278, also the span in which "not started" is drawn.
constexpr int kFigures = kCpu + kGap + kMem + kGap + kNet;
// 18 + 10 + 160 + 10 + 278 = 476; with padding on both sides a row asks for 500, which fits the
// popover's 560.
constexpr int kContent = kIndicator + kGap + kTitle + kGap + kFigures;

// A fixed-width font keeps the figures from shifting sideways as their digits change.
QFont rowFont() {
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPixelSize(11);
    return f;
}

// Scales the colour's own alpha instead of replacing it: 0.5 faded by 0.5 gives 0.25.
QColor faded(QColor c, double alpha) {
    c.setAlphaF(static_cast<float>(c.alphaF() * alpha));
    return c;
}

} // namespace

// ---- one row ----

BreakdownRow::BreakdownRow(QWidget* parent) : QAbstractButton(parent) {
    setFont(rowFont());
    setCursor(Qt::PointingHandCursor);
    // Makes Qt repaint the row when the pointer enters or leaves, which the hover fill in
    // paintEvent() relies on.
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void BreakdownRow::setContent(Content content) {
    content_ = std::move(content);
    // Reads from `content_`, since the parameter has just been moved from.
    setObjectName(QString::fromStdString("breakdownRow:" + content_.sessionID));
    setToolTip(content_.title);
    update();
}

// A new phase changes the picture only for a spinning status, so the other rows skip the repaint.
void BreakdownRow::setPhase(int phase) {
    if (assignIfChanged(phase_, phase) && spins())
        update();
}

bool BreakdownRow::spins() const { return StatusIndicator::spins(content_.status); }

// Returns one text or three, so a caller has to check `started` before using the second and third.
QStringList BreakdownRow::figures() const {
    if (!content_.started)
        return {QStringLiteral("not started")};
    const auto& u = content_.usage;
    return {QString::fromStdString(StatusBarView::cpu(u.cpu)), QString::fromStdString(StatusBarView::mem(u.memMB)),
            QString::fromStdString("\u2193" + StatusBarView::rate(u.inBps) + " \u2191" + StatusBarView::rate(u.outBps))};
}

QSize BreakdownRow::sizeHint() const {
    // The taller of indicator and text sets the height: a 13-pixel font gives 18 + 10 = 28.
    const int line = std::max(kIndicator, fontMetrics().height());
    return {kContent + 2 * kPadX, line + 2 * kPadY};
}

void BreakdownRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    const QColor text = palette().color(QPalette::WindowText);
    if (underMouse() || isDown())
        p.fillRect(rect(), faded(text, isDown() ? 0.12 : 0.06));

    // Every row lays its columns out alike, centred, so a row whose shell
    // has not started lines up with the others.
    int x = std::max(kPadX, (width() - kContent) / 2);
    const int h = height();
    StatusIndicator::paint(p, QRectF(x, (h - kIndicator) / 2.0, kIndicator, kIndicator), content_.status,
                           faded(text, 0.55), phase_);
    x += kIndicator + kGap;

    p.setFont(font());
    const QFontMetrics fm(font());
    p.setPen(text);
    p.drawText(QRect(x, 0, kTitle, h), Qt::AlignLeft | Qt::AlignVCenter,
               fm.elidedText(content_.title, Qt::ElideRight, kTitle));
    x += kTitle + kGap;

    const QStringList shown = figures();
    if (!content_.started) {
        p.setPen(faded(text, 0.3));
        p.drawText(QRect(x, 0, kFigures, h), Qt::AlignRight | Qt::AlignVCenter, shown[0]);
        return;
    }
    p.drawText(QRect(x, 0, kCpu, h), Qt::AlignRight | Qt::AlignVCenter, shown[0]);
    x += kCpu + kGap;
    p.drawText(QRect(x, 0, kMem, h), Qt::AlignRight | Qt::AlignVCenter, shown[1]);
    x += kMem + kGap;
    p.setPen(faded(text, 0.55));
    // Cut at the left when too wide, so the end of the upload rate stays readable.
    p.drawText(QRect(x, 0, kNet, h), Qt::AlignRight | Qt::AlignVCenter,
               fm.elidedText(shown[2], Qt::ElideLeft, kNet));
}

// ---- the list ----

std::vector<SessionBreakdownView::Row> SessionBreakdownView::rows(const SessionStore& store,
                                                                  const ResourceMonitor& monitor) {
    std::vector<Row> out;
    for (const auto& s : store.sessions()) {
        // A pid of 1 or less means no shell is running and is looked up as 0. refresh() uses the
        // same test for `started`, and the two must agree.
        const pid_t pid = s->terminal().shellPid();
        out.push_back({s.get(), monitor.usage(pid > 1 ? static_cast<int32_t>(pid) : 0)});
    }
    // CPU values 5, 20, 5 come out as 20, 5, 5 with the first 5 still ahead, so idle sessions do
    // not swap places between refreshes.
    std::stable_sort(out.begin(), out.end(), [](const Row& a, const Row& b) { return a.usage.cpu > b.usage.cpu; });
    return out;
}

SessionBreakdownView::SessionBreakdownView(ResourceMonitor& monitor, SessionStore& store, QWidget* parent)
    : QWidget(parent), monitor_(monitor), store_(store) {
    setObjectName("sessionBreakdown");
    setFixedWidth(popoverWidth);
    auto* column = columnLayout(this, {}, 0);

    auto* heading = new QLabel("Per-session usage", this);
    heading->setObjectName("breakdownHeading");
    QFont hf = QGuiApplication::font();
    hf.setPixelSize(11);
    hf.setWeight(QFont::DemiBold);
    heading->setFont(hf);
    QPalette hp = heading->palette();
    hp.setColor(QPalette::WindowText, faded(palette().color(QPalette::WindowText), 0.55));
    heading->setPalette(hp);
    heading->setContentsMargins(12, 10, 12, 6);
    column->addWidget(heading);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setFixedHeight(1);
    QPalette dp = divider->palette();
    dp.setColor(QPalette::WindowText, faded(palette().color(QPalette::WindowText), 0.15));
    divider->setPalette(dp);
    column->addWidget(divider);

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName("breakdownList");
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    listBody_ = new QWidget(scroll_);
    listBody_->setAutoFillBackground(false);
    listLayout_ = columnLayout(listBody_, {}, 0);
    // The stretch stays last and takes up spare height, keeping a short list packed at the top.
    listLayout_->addStretch(1);
    scroll_->setWidget(listBody_);
    scroll_->viewport()->setAutoFillBackground(false);
    column->addWidget(scroll_);

    spinner_.setInterval(StatusIndicator::spinnerIntervalMs);
    connect(&spinner_, &QTimer::timeout, this, [this] {
        // Wraps to 0 after the last step, so the phase stays within 0 to spinnerSteps - 1.
        phase_ = (phase_ + 1) % StatusIndicator::spinnerSteps;
        for (BreakdownRow* r : rowViews_)
            r->setPhase(phase_);
    });
    connect(&monitor_, &ResourceMonitor::changed, this, &SessionBreakdownView::refresh);
    connect(&store_, &SessionStore::changed, this, &SessionBreakdownView::refresh);
    refresh();
}

void SessionBreakdownView::refresh() {
    const auto sorted = rows(store_, monitor_);
    // Row views are reused in place, so a row under the pointer keeps its
    // hover and a press in progress is not lost to a rebuild.
    while (rowViews_.size() < sorted.size()) {
        auto* row = new BreakdownRow(listBody_);
        connect(row, &QAbstractButton::clicked, this, [this, row] {
            const std::string id = row->content().sessionID;
            // The session may have gone since the row was last filled, so it is looked up before
            // focusing.
            if (store_.session(id))
                store_.focus(id);
        });
        // The current row count is the stretch's index: with three rows, inserting at 3 puts the
        // new one after them and before the stretch.
        listLayout_->insertWidget(static_cast<int>(rowViews_.size()), row);
        rowViews_.push_back(row);
    }
    while (rowViews_.size() > sorted.size()) {
        // Deleting a widget also takes it out of its layout. Only the tail is dropped; the rows
        // that stay are refilled below.
        delete rowViews_.back();
        rowViews_.pop_back();
    }
    bool spinning = false;
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        const Session& s = *sorted[i].session;
        BreakdownRow::Content c;
        c.sessionID = s.id();
        c.title = QString::fromStdString(s.displayTitle());
        c.status = s.agent().status();
        c.started = s.terminal().shellPid() > 1;
        c.usage = sorted[i].usage;
        // Content goes in before the phase, because setPhase() and spins() both look at the new
        // status.
        rowViews_[i]->setContent(std::move(c));
        rowViews_[i]->setPhase(phase_);
        spinning = spinning || rowViews_[i]->spins();
    }
    // Starting a running QTimer restarts its interval, so frequent refreshes could keep it from
    // ever firing; hence the isActive() test.
    if (spinning && !spinner_.isActive())
        spinner_.start();
    else if (!spinning)
        spinner_.stop();
    fitHeight();
}

void SessionBreakdownView::fitHeight() {
    int content = 0;
    for (BreakdownRow* r : rowViews_)
        content += r->sizeHint().height();
    // With 28-pixel rows, three need 84 and get the minimum of 140, ten get 280, and twenty need
    // 560 but stop at 440 and scroll.
    scroll_->setFixedHeight(std::clamp(content, minListHeight, maxListHeight));
}

} // namespace zorvik
