/*
 * Builds the open quick terminal's widgets, keeps them in step with the store and polls the
 * scratch shell's process while visible. State changes come from the probe, the store or a click;
 * refresh() then reads the session, the focus flag and followTarget() again and sets texts, icons
 * and visibility from them. The probe's last answer stays in shellBusy_, which followTarget()
 * consults. Session and terminal are held by guarded pointers and not owned, so the terminal must
 * be handed back before the view is destroyed. The view paints the header's and the band's
 * backgrounds itself, behind its children.
 */
#include "ui/quick/QuickTerminalView.h"

#include "catalog/AppVariant.h"
#include "models/Session.h"
#include "models/SessionStore.h"
#include "models/QuickTerminals.h"
#include "platform/ProcessTable.h"
#include "platform/Shortcuts.h"
#include "ui/kit/TerminalFocus.h"
#include "ui/kit/WidgetColors.h"
#include "catalog/Contrast.h"
#include "ui/kit/SymbolPixmaps.h"
#include "ui/kit/BoxLayouts.h"
#include "ui/kit/TextWidgets.h"
#include "models/ObservedValue.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <filesystem>

namespace zorvik {

// One line of text that, when too long, keeps its end and cuts its head:
// for a folder the last names matter most.
class ElidedPathLabel final : public QWidget {
public:
    explicit ElidedPathLabel(QWidget* parent) : QWidget(parent) {
        // Ignored lets the layout give this label whatever width is left over, so a long path
        // cannot widen the window.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    void setText(const QString& text) {
        // refresh() sets the text on each pass, so an unchanged path must not cost a new layout
        // and repaint.
        if (!assignIfChanged(text_, text))
            return;
        updateGeometry();
        update();
    }
    void setColor(const QColor& c) {
        color_ = c;
        update();
    }
    // Cut to the current width at each call, so painting and shownDirectory() agree after a resize
    // without anything cached.
    QString shown() const { return fontMetrics().elidedText(text_, Qt::ElideLeft, width()); }
    QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(text_), fontMetrics().height()}; }
    QSize minimumSizeHint() const override { return {0, fontMetrics().height()}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(color_);
        p.drawText(rect(), Qt::AlignVCenter | Qt::AlignRight, shown());
    }

private:
    QString text_;
    QColor color_;
};

namespace {

constexpr int probeIntervalMs = 500;

QToolButton* iconButton(QWidget* parent, const char* name, const QString& help) {
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setAutoRaise(true);
    b->setToolTip(help);
    b->setFixedSize(18, 18);
    b->setCursor(Qt::PointingHandCursor);
    // A click must not take the keyboard from the terminal.
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

QString hint(std::string_view shortcut) {
    return Shortcuts::displayText(shortcut);
}

} // namespace

QuickTerminalView::QuickTerminalView(SessionStore& store, QuickTerminals& quickTerminals, const QColor& accent,
                                     QWidget* parent)
    : QWidget(parent), store_(store), quickTerminals_(quickTerminals), accent_(accent), probe_(new QTimer(this)) {
    setObjectName("quickTerminalView");
    auto* column = columnLayout(this, {}, 0);

    header_ = new QWidget(this);
    header_->setObjectName("quickTerminalHeader");
    // The header is a plain QWidget, so its presses are caught in eventFilter(); a press that one
    // of its buttons accepts does not get there.
    header_->installEventFilter(this);
    auto* row = rowLayout(header_, {10, 5, 10, 5}, 8);
    icon_ = new QLabel(header_);
    title_ = plainLabel(header_, "Quick Terminal", interfaceFont(11, QFont::Medium), "quickTerminalTitle");
    note_ = plainLabel(header_, "not a session", interfaceFont(10, QFont::Normal), "quickTerminalNote");
    directory_ = new ElidedPathLabel(header_);
    directory_->setObjectName("quickTerminalDirectory");
    directory_->setFont(interfaceFont(10.5, QFont::Normal, true));
    follow_ = new QToolButton(header_);
    follow_->setObjectName("quickTerminalFollow");
    follow_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    follow_->setFont(interfaceFont(10, QFont::Medium));
    follow_->setCursor(Qt::PointingHandCursor);
    follow_->setFocusPolicy(Qt::NoFocus);
    follow_->setIconSize(QSize(8, 8));
    clear_ = iconButton(header_, "quickTerminalClear",
                        QString("Clear the Quick Terminal (%1)").arg(hint("clearScrollback")));
    close_ = iconButton(header_, "quickTerminalClose",
                        QString::fromUtf8("Close (%1) \u2014 the shell keeps running").arg(hint("quickTerminal")));
    row->addWidget(icon_);
    row->addWidget(title_);
    row->addWidget(note_);
    row->addSpacing(8);
    row->addWidget(directory_, 1);
    row->addWidget(follow_);
    row->addWidget(clear_);
    row->addWidget(close_);
    column->addWidget(header_);

    banner_ = new QWidget(this);
    banner_->setObjectName("quickTerminalBanner");
    auto* band = rowLayout(banner_, {10, 6, 10, 6}, 8);
    bannerIcon_ = new QLabel(banner_);
    auto* lines = columnLayout(nullptr, {}, 1);
    bannerTitle_ = plainLabel(banner_, "An agent is running in a scratch shell.", interfaceFont(11, QFont::Medium),
                              "quickTerminalBannerTitle");
    bannerBody_ = plainLabel(banner_, "Zorvik can't read its status here, and it closes with the session above.",
                             interfaceFont(10, QFont::Normal), "quickTerminalBannerBody");
    lines->addWidget(bannerTitle_);
    lines->addWidget(bannerBody_);
    promote_ = textButton(banner_, "Make it a session", interfaceFont(11, QFont::Medium), "quickTerminalPromote");
    promote_->setFocusPolicy(Qt::NoFocus);
    promote_->setToolTip("Keeps the agent running and gives it a row. Status still needs a restart.");
    band->addWidget(bannerIcon_, 0, Qt::AlignTop);
    band->addLayout(lines, 1);
    band->addSpacing(8);
    band->addWidget(promote_);
    banner_->hide();
    column->addWidget(banner_);
    filler_ = new QWidget(this);
    column->addWidget(filler_, 1); // the terminal takes its place when there is one

    // The target is worked out again at the click: since the last refresh the shell may have
    // become busy, or the focus may have moved, and then nothing happens.
    connect(follow_, &QToolButton::clicked, this, [this] {
        Session* s = quick();
        if (Session* target = followTarget(); s && target)
            s->changeDirectory(target->cwd());
    });
    connect(clear_, &QToolButton::clicked, this, [this] {
        if (Session* s = quick())
            s->terminal().clearScrollback();
    });
    connect(close_, &QToolButton::clicked, this, [this] { quickTerminals_.toggle(); });
    connect(promote_, &QPushButton::clicked, this, [this] { quickTerminals_.promote(); });

    probe_->setInterval(probeIntervalMs);
    connect(probe_, &QTimer::timeout, this, &QuickTerminalView::probeShell);
    // Must come after the widgets and the probe timer exist, because theming and refreshing touch
    // nearly all of them.
    applyTheme();
    refresh();
}

// Hands the borrowed terminal back first; still a child, it would be deleted along with this
// widget.
QuickTerminalView::~QuickTerminalView() { setTerminal(nullptr, nullptr); }

// With home "/home/a", "/home/a/src" becomes "~/src", while "/home/ab" stays, since the character
// after the prefix is not a slash. `home` must come without a trailing slash, or paths inside it
// fail that same test.
std::string QuickTerminalView::abbreviate(const std::string& path, const std::string& home) {
    // An empty home is a prefix of everything: without this exit "/etc" would turn into "~/etc".
    if (home.empty())
        return path;
    if (path == home)
        return "~";
    if (path.size() > home.size() && path.compare(0, home.size(), home) == 0 && path[home.size()] == '/')
        return "~" + path.substr(home.size());
    return path;
}

std::string QuickTerminalView::abbreviate(const std::string& path) {
    return abbreviate(path, AppVariants::homeDirectory().string());
}

// None as well once the session has been destroyed, since the guarded pointer clears itself;
// callers must check.
Session* QuickTerminalView::quick() const { return quick_.data(); }

void QuickTerminalView::setTerminal(Session* quick, QWidget* terminal) {
    // Compared before quick_ is overwritten. Session and terminal are checked separately, because
    // either can change while the other stays.
    const bool sameSession = quick_.data() == quick;
    quick_ = quick;
    if (terminal != terminal_) {
        if (terminal_) {
            terminal_->hide();
            // Taking the widget out of this parent also takes it out of the layout. The guard
            // above skips a terminal that was destroyed in the meantime.
            terminal_->setParent(nullptr);
        }
        terminal_ = terminal;
        if (terminal_) {
            terminal_->setParent(this);
            static_cast<QVBoxLayout*>(layout())->addWidget(terminal_, 1);
            terminal_->show();
        }
        // Filler and terminal both have stretch 1, so showing them together would split the room
        // between them.
        filler_->setVisible(!terminal_);
    }
    if (!sameSession) {
        // The old answer was about another shell. A visible view asks at once instead of waiting
        // for the timer; a hidden one asks in showEvent().
        shellBusy_ = false;
        if (isVisible())
            probeShell();
    }
    refresh();
}

void QuickTerminalView::setTheme(const Theme& theme) {
    theme_ = theme;
    applyTheme();
}

// The two shares repeat the focused header's 0.16 from paintEvent() and the chip's 0.06 from
// applyTheme(). Change one there and it must change here, or contrast is measured against the
// wrong shade.
QColor QuickTerminalView::readable(const QColor& text) const {
    // The focused header, under the follow chip: the deepest shade the
    // header's texts stand on.
    const QColor deepest = Theme::blended(Theme::color(theme_.background), theme_.ink(), 0.16 + 0.06);
    return Contrast::readable(text, deepest);
}

// Icons are pixmaps with the colour and pixel ratio baked in, so they are made again here. The
// closing refresh() does the same for the header's terminal icon, whose colour also depends on the
// focus.
void QuickTerminalView::applyTheme() {
    const QColor fg = readable(Theme::color(theme_.foreground));
    const QColor ink = theme_.ink();
    const qreal dpr = devicePixelRatioF();
    setTextColor(title_, fg);
    setTextColor(note_, readable(withAlpha(fg, 0.38)));
    directory_->setColor(readable(withAlpha(fg, 0.55)));
    clear_->setIcon(QIcon(SymbolPixmaps::symbol("trash", 9.5, withAlpha(fg, 0.55), dpr)));
    close_->setIcon(QIcon(SymbolPixmaps::symbol("xmark", 9.5, withAlpha(fg, 0.55), dpr)));
    follow_->setIcon(QIcon(SymbolPixmaps::symbol("arrow.turn.down.right", 8, withAlpha(fg, 0.55), dpr)));
    follow_->setStyleSheet(QString("QToolButton { background: %1; color: %2; border: none; border-radius: 4px;"
                                   " padding: 2px 6px; }")
                               .arg(styleRgba(withAlpha(ink, 0.06)), styleRgba(readable(withAlpha(fg, 0.55)))));
    bannerIcon_->setPixmap(SymbolPixmaps::symbol("exclamationmark.triangle.fill", 10, accent_, dpr));
    setTextColor(bannerTitle_, fg);
    setTextColor(bannerBody_, readable(withAlpha(fg, 0.55)));
    promote_->setStyleSheet(QString("QPushButton { background: %1; color: %2; border: none; border-radius: 5px;"
                                    " padding: 3px 8px; }")
                                .arg(styleRgba(withAlpha(ink, 0.06)), styleRgba(fg)));
    refresh();
}

// Checks run from cheap to specific: a scratch session and a focused session must exist, their
// folders must differ, and the shell must be running with nothing in front of it. The result
// decides both whether the button shows and what a click does.
Session* QuickTerminalView::followTarget() const {
    Session* s = quick();
    const auto& focusedID = store_.focusedSessionID();
    if (!s || !focusedID)
        return nullptr;
    Session* focused = store_.session(*focusedID);
    if (!focused || focused->cwd() == s->cwd())
        return nullptr;
    // A `cd` line typed now would reach the agent or program in front.
    if (s->agent().agentWaiting() || shellBusy_ || s->terminal().shellPid() <= 0)
        return nullptr;
    return focused;
}

// Looks at the process itself. A child of the shell means busy; the folder is read from the
// shell's process only when there is none, so it keeps its last value while a program runs.
void QuickTerminalView::probeShell() {
    Session* s = quick();
    // Without a session the pid is -1, which takes the same path as a shell that is not running:
    // not busy, and shown at once.
    const pid_t pid = s ? s->terminal().shellPid() : -1;
    if (pid <= 0) {
        shellBusy_ = false;
        refresh();
        return;
    }
    const bool busy = ProcessTable::newestChild(pid).has_value();
    // Taken before shellBusy_ is overwritten; an unchanged answer then costs no refresh on each
    // tick.
    const bool changed = busy != shellBusy_;
    shellBusy_ = busy;
    if (!busy)
        if (auto dir = ProcessTable::workingDirectory(pid); dir && *dir != s->cwd())
            s->updateReportedCwd(dir); // the store's change refreshes this view
    if (changed)
        refresh();
}

void QuickTerminalView::refresh() {
    Session* s = quick();
    const bool focused = store_.window().quickTerminalFocused();
    const QColor fg = Theme::color(theme_.foreground);
    icon_->setPixmap(
        SymbolPixmaps::symbol("terminal.fill", 11, focused ? accent_ : withAlpha(fg, 0.55), devicePixelRatioF()));
    directory_->setVisible(s != nullptr);
    directory_->setText(s ? QString::fromStdString(abbreviate(s->cwd())) : QString());
    directory_->setToolTip(s ? QString::fromStdString(s->cwd()) : QString());
    if (Session* target = followTarget()) {
        // The button shows just the last name: "/home/a/src" gives "src". The root folder has an
        // empty filename, so there the whole path is shown.
        const std::string name = std::filesystem::path(target->cwd()).filename().string();
        follow_->setText(QString::fromStdString(name.empty() ? target->cwd() : name));
        follow_->setToolTip(QString::fromStdString("cd to " + target->displayTitle()));
        follow_->show();
    } else {
        follow_->hide();
    }
    banner_->setVisible(s && s->agent().agentWaiting());
    update();
}

// Empty while the label is hidden, which includes the view itself not being shown.
QString QuickTerminalView::shownDirectory() const { return directory_->isVisible() ? directory_->shown() : QString(); }

void QuickTerminalView::showEvent(QShowEvent*) {
    // Probes right away, so the view does not show a stale folder for the timer's first interval.
    // The timer runs between show and hide.
    probeShell();
    probe_->start();
}

void QuickTerminalView::hideEvent(QHideEvent*) { probe_->stop(); }

// Runs before the children paint, so these fills lie under the labels and buttons. It reads the
// focus flag live; refresh() ends in update() so that a new flag reaches the screen.
void QuickTerminalView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const bool focused = store_.window().quickTerminalFocused();
    const QColor ink = theme_.ink();
    p.fillRect(rect(), Theme::color(theme_.background));
    p.fillRect(header_->geometry(), focused ? withAlpha(ink, 0.16) : theme_.surface());
    if (focused)
        p.fillRect(QRect(header_->x(), header_->y(), header_->width(), 1), withAlpha(accent_, 0.60));
    if (banner_->isVisible())
        p.fillRect(banner_->geometry(), withAlpha(accent_, 0.10));
}

bool QuickTerminalView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == header_ && event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        // The flag goes up first, then the keyboard follows. Returning true ends the press here,
        // so the header does not handle it further.
        store_.window().setQuickTerminalFocused(true);
        applyTerminalFocus(terminal_, true); // also when the flag was up but the keyboard elsewhere
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace zorvik
