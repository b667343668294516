/*
 * Builds a display-only session with a fixed status and shows it in a card with two row widgets.
 * One row stays hidden and has no layout override, so its height sizes the card; the other takes
 * the layout being previewed. When that layout changes while the card is visible, the card grabs a
 * picture of itself, switches the row underneath and lets the picture fade out on top. The picture
 * and its opacity are members of the card which the fading layer reads by reference.
 */
#include "ui/rowlayout/RowLayoutSample.h"

#include "catalog/AppConfig.h"
#include "catalog/Uuid.h"
#include "models/DetachedTerminal.h"
#include "models/Session.h"
#include "ui/kit/AmountAnimation.h"
#include "ui/kit/WidgetColors.h"
#include "ui/kit/HoverPreview.h"
#include "ui/rowlayout/RowLayoutEditorState.h"
#include "ui/row/SessionRowView.h"
#include "ui/row/SidebarCommands.h"

#include <QEasingCurve>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <cmath>

namespace zorvik {
namespace {

using State = RowLayoutEditorState;

// The sample row takes no pointer events, so none of these is ever asked.
class InertCommands final : public SidebarCommands {
public:
    void spawn(const std::optional<Profile>&, const std::optional<std::string>&) override {}
    void close(const std::string&) override {}
    void closeAll() override {}
    void toggleMute(const std::string&) override {}
    void clearScrollback(Session&) override {}
    void clearAllScrollback() override {}
    std::optional<std::string> resumeCommand(const Session&) const override { return std::nullopt; }
    void copyResumeCommand(const std::string&) override {}
    void refocusTerminal() override {}
    void openProfiles(bool) override {}
    void showInFileManager(const std::string&) override {}
    std::optional<std::string> chooseDirectory(QWidget*) override { return std::nullopt; }
};

// The sub-agent part always has something to show in the sample.
void twoSubagents(RowContent& content) { content.subagents = 2; }

// Paints a still of the previous look at a given opacity.
class FadeLayer final : public QWidget {
public:
    // Both arguments are kept as references and read at each paint, so the card can replace the
    // still or move the opacity without handing them over again; it must call update() for the
    // change to appear.
    FadeLayer(const QPixmap& still, const double& opacity, QWidget* parent)
        : QWidget(parent), still_(still), opacity_(opacity) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setOpacity(opacity_);
        p.drawPixmap(0, 0, still_);
    }

private:
    const QPixmap& still_;
    const double& opacity_;
};

} // namespace

RowLayoutSample::RowLayoutSample(const AppConfig& config, std::chrono::system_clock::time_point now) {
    // The session is given a detached terminal through its factory.
    session_ = std::make_unique<Session>(Uuid::random().toString(), 0, std::nullopt, config, false, now, false,
                                         [](const SessionTerminalOptions&) { return std::make_unique<DetachedTerminal>(); });
    session_->setCustomName("Refactor auth middleware");
    StatusSnapshot status;
    status.state = SessionState::idle;
    status.mode = "acceptEdits";
    status.activity = "Editing SessionRow";
    status.agent = AgentKind::claude;
    status.unconfirmed = false;
    status.modelName = "Claude Opus 5";
    status.modelID = "claude-opus-5";
    status.ctxPct = 42;
    status.branch = "feature/auth";
    status.writtenAt = WallTime{};
    // Counted back from the `now` passed in, so the sample has been waiting six minutes at that
    // moment.
    status.waitingSince = now - std::chrono::minutes(6);
    status.agentCount = 0;
    session_->agent().setStatus(status);
}

RowLayoutSample::~RowLayoutSample() = default;

RowLayoutSampleCard::RowLayoutSampleCard(AppConfig& config, SessionStore& store, QWidget* parent)
    : QWidget(parent), config_(config), commands_(std::make_unique<InertCommands>()),
      sample_(std::make_unique<RowLayoutSample>(config, std::chrono::system_clock::now())) {
    setObjectName("rowLayoutSample");
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    preview_ = new HoverPreview(this);

    auto makeRow = [&] {
        auto* row = new SessionRowView(sample_->session(), store, config, *commands_, this);
        row->setAttribute(Qt::WA_TransparentForMouseEvents);
        // The status above reports no agents; this adjuster sets the count to 2 in the row's
        // content, on the measuring row as well, so both rows are laid out with the same parts.
        row->setContentAdjuster(&twoSubagents);
        connect(row, &SessionRowView::hoverPreviewRequested, preview_,
                [this](const std::string& id) { preview_->setSessionID(id); });
        connect(row, &SessionRowView::hoverPreviewHidden, preview_,
                [this](const std::string& id) { preview_->hide(id); });
        return row;
    };
    // Never given a layout override, unlike the shown row. That is what keeps the card's height
    // steady during a preview.
    measure_ = makeRow();
    measure_->hide();
    shown_ = makeRow();

    fade_ = new FadeLayer(before_, fadeOpacity_, this);
    fade_->hide();
    // The animation and the layer share `fadeOpacity_`; the callback repaints the layer as the
    // value moves from 1 to 0.
    fadeAnimation_ = amountAnimation(this, fadeMs, QEasingCurve::OutCubic, fadeOpacity_, [this] { fade_->update(); });
    fadeAnimation_->setStartValue(1.0);
    fadeAnimation_->setEndValue(0.0);
    connect(fadeAnimation_, &QVariantAnimation::finished, fade_, &QWidget::hide);
    place();
}

RowLayoutSampleCard::~RowLayoutSampleCard() = default;

bool RowLayoutSampleCard::fading() const { return fadeAnimation_->state() == QAbstractAnimation::Running; }

QSize RowLayoutSampleCard::sizeHint() const {
    const int rowHeight = measure_->heightForWidth(static_cast<int>(State::rowWidth));
    // With a measured row 40 high the card is 40 + 16 for the padding + the reserve, whatever
    // height the previewed row has.
    return {static_cast<int>(State::rowWidth + 2 * padding),
            static_cast<int>(std::ceil(rowHeight + State::previewReserve + 2 * padding))};
}

void RowLayoutSampleCard::place() {
    const QSize size = sizeHint();
    setFixedSize(size);
    const int w = static_cast<int>(State::rowWidth);
    // The row gets the height of its own layout, which may differ from the measured one; the
    // reserve in the card's height takes up the difference.
    shown_->setGeometry(static_cast<int>(padding), static_cast<int>(padding), w, shown_->heightForWidth(w));
    // The layer covers the whole card because the still is a grab of the whole card, drawn at its
    // origin.
    fade_->setGeometry(rect());
}

void RowLayoutSampleCard::showLayout(const RowLayout& layout) {
    // Until an override is set the row follows the saved layout, so that is what the new one is
    // compared with. An equal layout returns early and leaves a running fade alone.
    const RowLayout before = shown_->layoutOverride().value_or(config_.rowLayout());
    if (before == layout)
        return;
    if (isVisible()) {
        // The still is of the row as it stands now, without a fade under way.
        fade_->hide();
        // Must come before the override is set below, or the still would already hold the new
        // look.
        before_ = grab();
        // Set by hand so that a paint before the animation's first step shows the old look in
        // full.
        fadeOpacity_ = 1;
        fade_->raise();
        fade_->show();
        // start() does nothing on a running animation, so it is stopped first to begin again from
        // 1. stop() does not emit finished, so the layer just shown stays visible.
        fadeAnimation_->stop();
        fadeAnimation_->start();
    }
    shown_->setLayoutOverride(layout);
    place();
}

void RowLayoutSampleCard::refresh() {
    measure_->refresh();
    shown_->refresh();
    // The measured height may have changed with the setting, so the card and the row are sized
    // again after both rows have refreshed.
    place();
    update();
}

void RowLayoutSampleCard::paintEvent(QPaintEvent*) {
    const Theme& theme = config_.theme();
    const bool light = theme.bgLuminance() > 0.5;
    // The card is set off slightly from the theme's background: 4% towards black when the
    // luminance is above 0.5, otherwise 3% towards white.
    const QColor fill = Theme::blended(Theme::color(theme.background), light ? QColor(Qt::black) : QColor(Qt::white),
                                       light ? 0.04 : 0.03);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QRectF bounds(rect());
    QPainterPath card;
    card.addRoundedRect(bounds, radius, radius);
    p.fillPath(card, fill);
    p.setPen(QPen(withAlpha(palette().color(QPalette::WindowText), 0.10), 1));
    p.drawRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
}

} // namespace zorvik
