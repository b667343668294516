/*
 * Shows the content worked out from the updater as a strip of icon, text, progress bar and
 * buttons. Signals from the updater and the session store, and the timer for the end of "Later",
 * lead to refresh, which compares the new content with the shown one and calls rebuild only when
 * something differs. The fixed widgets are made once in the constructor and refilled; the buttons
 * are thrown away and made anew on each rebuild that has content. A click goes back to the updater
 * through run, and the strip changes when the updater next signals.
 */
#include "ui/update/UpdateBanner.h"

#include "catalog/AppConfig.h"
#include "models/Session.h"
#include "models/SessionStore.h"
#include "platform/AppVersion.h"
#include "ui/kit/WidgetColors.h"
#include "ui/update/ButtonFlowLayout.h"
#include "ui/kit/SymbolPixmaps.h"
#include "ui/kit/BoxLayouts.h"
#include "ui/kit/TextWidgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace zorvik {

using namespace UpdateBannerContent;

namespace {

QColor tintColor(Tint tint, const Theme& theme) {
    switch (tint) {
    case Tint::amber: return Theme::color("#ffb000");
    case Tint::red: return Theme::color("#ff5f56");
    case Tint::muted: break;
    }
    return withAlpha(Theme::color(theme.foreground), 0.55);
}

} // namespace

UpdateBanner::UpdateBanner(SessionStore& store, AppConfig& config, Updater& updater, QWidget* parent)
    : QWidget(parent), store_(store), config_(config), updater_(updater) {
    setObjectName("updateBanner");
    auto* column = columnLayout(this, {12, 9, 12, 9}, 6);

    auto* header = rowLayout(nullptr, {}, 6);
    icon_ = new QLabel(this);
    icon_->setObjectName("updateBannerIcon");
    title_ = plainLabel(this, {}, interfaceFont(11, QFont::DemiBold), "updateBannerTitle");
    close_ = new QToolButton(this);
    close_->setObjectName("updateBannerClose");
    close_->setAutoRaise(true);
    close_->setCursor(Qt::PointingHandCursor);
    close_->setToolTip("Hide this until Zorvik next starts");
    close_->setStyleSheet("QToolButton { border: none; padding: 0; }");
    header->addWidget(icon_);
    header->addWidget(title_, 1);
    header->addSpacing(4);
    header->addWidget(close_);
    column->addLayout(header);

    detail_ = plainLabel(this, {}, interfaceFont(10, QFont::Normal), "updateBannerDetail");
    detail_->setWordWrap(true);
    column->addWidget(detail_);

    progress_ = new QProgressBar(this);
    progress_->setObjectName("updateBannerProgress");
    progress_->setTextVisible(false);
    progress_->setFixedHeight(4);
    column->addWidget(progress_);

    // The buttons sit in a widget of their own so that the whole row can be hidden when there are
    // no actions.
    buttons_ = new QWidget(this);
    buttonRow_ = new ButtonFlowLayout(buttons_, 6);
    column->addWidget(buttons_);

    laterEnds_ = new QTimer(this);
    laterEnds_->setSingleShot(true);
    laterEnds_->setTimerType(Qt::VeryCoarseTimer);
    connect(laterEnds_, &QTimer::timeout, this, &UpdateBanner::refresh);

    connect(close_, &QToolButton::clicked, this, [this] { updater_.setBannerDismissed(true); });
    connect(&updater_, &Updater::changed, this, &UpdateBanner::refresh);
    // Of all the phases, only ready puts the number of running sessions into its text, so changes
    // in the store are ignored in the others.
    connect(&store_, &SessionStore::changed, this, [this] {
        if (content_ && updater_.phase().kind == UpdatePhase::Kind::ready)
            refresh();
    });
    connect(&config_, &AppConfig::settingChanged, this, [this](SettingId id) {
        if (id == SettingId::themeID || id == SettingId::updatesWithoutQuitting)
            rebuild();
    });
    refresh();
}

int UpdateBanner::runningCount() const {
    int n = 0;
    for (const auto& s : store_.sessions())
        if (s->isRunning())
            ++n;
    return n;
}

void UpdateBanner::refresh() {
    auto next = UpdateBannerContent::content(updater_, runningCount(), appVersion());
    // "Later" ends on its own: look again then.
    if (const auto until = updater_.laterUntil(); until && Updater::isLater(until, updater_.now())) {
        // The cast drops any fraction of a millisecond, and the 50 ms added below make up for it,
        // so the timer does not fire just short of the deadline. A wait is capped at 24 hours:
        // with 30 hours left the timer fires after 24, and this refresh starts it again for the
        // remaining 6.
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(*until - updater_.now());
        laterEnds_->start(std::min<std::chrono::milliseconds>(wait, std::chrono::hours(24)) +
                          std::chrono::milliseconds(50));
    } else {
        laterEnds_->stop();
    }
    // Returning early keeps the present buttons, and with them the keyboard focus, when nothing
    // changed. isVisible is also false while a parent is hidden, so with content to show a refresh
    // then rebuilds each time.
    if (next == content_ && isVisible() == content_.has_value())
        return;
    content_ = std::move(next);
    rebuild();
}

// Draws from the stored content_ without working it out again, so it can recolour the strip after
// a theme change, when refresh would find equal content and stop.
void UpdateBanner::rebuild() {
    setVisible(content_.has_value());
    if (!content_)
        return;
    const Theme& theme = config_.theme();
    const QColor fg = Theme::color(theme.foreground);
    const QColor muted = withAlpha(fg, 0.55);
    const QColor ink = theme.ink();
    const double dpr = devicePixelRatioF();
    const auto& c = *content_;

    icon_->setPixmap(SymbolPixmaps::symbol(c.icon, 10, tintColor(c.tint, theme), dpr));
    title_->setText(QString::fromStdString(c.title));
    setTextColor(title_, fg);
    detail_->setText(QString::fromStdString(c.detail));
    setTextColor(detail_, muted);
    close_->setIcon(QIcon(SymbolPixmaps::symbol("xmark", 9, withAlpha(fg, 0.38), dpr)));
    close_->setIconSize(QSize(9, 9));

    progress_->setVisible(c.progress);
    // A fraction of 0.25 becomes 250 out of 1000. At zero there is nothing to measure yet, and an
    // empty range makes Qt show a busy bar instead.
    if (c.fraction > 0) {
        progress_->setRange(0, 1000);
        progress_->setValue(int(c.fraction * 1000));
    } else {
        progress_->setRange(0, 0); // indeterminate
    }
    progress_->setStyleSheet(QString("QProgressBar { background: %1; border: none; border-radius: 2px; }"
                                     "QProgressBar::chunk { background: %2; border-radius: 2px; }")
                                 .arg(styleRgba(withAlpha(ink, 0.10)), styleRgba(muted)));

    // takeAt hands over the item but not its widget, which is still a child of buttons_, so both
    // are deleted. The deletion is immediate, so this must not run inside a click of one of these
    // buttons.
    while (QLayoutItem* item = buttonRow_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const Action& a : c.actions) {
        // "&" would mark a shortcut letter.
        QPushButton* b = textButton(buttons_, QString::fromStdString(a.label).replace("&", "&&"),
                                    interfaceFont(10, QFont::Medium), "updateBannerAction");
        b->setProperty("prominent", a.prominent);
        // Reached by Tab; a click leaves the keyboard with the terminal.
        b->setFocusPolicy(Qt::TabFocus);
        b->setToolTip(QString::fromStdString(a.help));
        b->setFlat(true);
        b->setStyleSheet(QString("QPushButton { background: %1; color: %2; border: none; border-radius: 5px;"
                                 " padding: 3px 8px; }")
                             .arg(styleRgba(withAlpha(ink, a.prominent ? 0.16 : 0.06)),
                                  styleRgba(a.prominent ? fg : muted)));
        // Copied out because `a` refers into content_, which a later refresh replaces while the
        // button's lambda may still be waiting.
        const Effect effect = a.effect;
        connect(b, &QPushButton::clicked, this, [this, effect] {
            // The effect may rebuild this row: run it after the click.
            QTimer::singleShot(0, this, [this, effect] { run(effect, updater_); });
        });
        buttonRow_->addWidget(b);
        // A child added to a parent already on screen starts hidden, and the flow layout skips
        // hidden widgets.
        b->show();
    }
    buttons_->setVisible(!c.actions.empty());
    // The strip's own background comes from the theme at paint time, so it needs a repaint as
    // well.
    update();
}

void UpdateBanner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const Theme& theme = config_.theme();
    const QColor bg = Theme::color(theme.background);
    // Shifts the theme's background slightly, darker on a light theme and lighter on a dark one,
    // to set the strip apart; the line below draws a one-pixel rule along its top edge.
    p.fillRect(rect(), theme.isLight() ? Theme::blended(bg, Qt::black, 0.04) : Theme::blended(bg, Qt::white, 0.03));
    p.fillRect(QRect(0, 0, width(), 1), withAlpha(theme.ink(), 0.10));
}

} // namespace zorvik
