/*
 * Runs the onboarding sheet: a stage showing one page at a time over a bar with skip, dots, back
 * and next. go() changes the step, stores it and calls showPage(), which builds the new page
 * afresh and slides the old one out; a theme change also rebuilds the page, without the slide.
 * What must survive a rebuild, such as the agents' state, lives in the view and not in the page.
 * The ways out, from the buttons to the destructor, end in finish(), which does its work once.
 */
#include "ui/onboarding/OnboardingView.h"

#include "catalog/AppConfig.h"
#include "catalog/Theme.h"
#include "models/SessionStore.h"
#include "models/AgentSetupState.h"
#include "telemetry/TelemetryEvent.h"
#include "telemetry/Telemetry.h"
#include "ui/kit/LinkButtons.h"
#include "ui/kit/WidgetColors.h"
#include "ui/onboarding/TypingHero.h"
#include "ui/kit/SymbolPixmaps.h"
#include "ui/kit/BoxLayouts.h"
#include "ui/kit/HairlineBar.h"
#include "ui/kit/TextWidgets.h"
#include "ui/kit/ThemedButtons.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <tuple>

namespace zorvik {

const QColor OnboardingView::amber("#f5a623");

namespace {

constexpr int bodyWidth = 420;
constexpr int pageNoteWidth = 400;

// The page dots: one per page, the current one amber.
class PageDots final : public QWidget {
public:
    explicit PageDots(QWidget* parent) : QWidget(parent) {
        setObjectName("pageDots");
        // Dots stand 12 pixels apart and the last needs no gap after it: six pages make 6 · 12 − 6
        // = 66 pixels.
        setFixedSize(OnboardingView::pageCount * 12 - 6, 6);
    }
    int current = 0;
    QColor others;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        for (int i = 0; i < OnboardingView::pageCount; ++i) {
            p.setBrush(i == current ? OnboardingView::amber : others);
            p.drawEllipse(QRectF(i * 12, 0, 6, 6));
        }
    }
};

// The rows page's scroll area: the editor's height follows its width,
// which a resizable area would not ask for, so the area sizes the editor's
// frame to its own width and offers the editor's height, up to 420.
class EditorArea final : public QScrollArea {
public:
    static constexpr int maxHeight = 420;
    static constexpr int inset = 2;

    explicit EditorArea(QWidget* parent) : QScrollArea(parent) {
        setFrameShape(QFrame::NoFrame);
        setWidgetResizable(false);
        // A bar that came and went would change the viewport's width, and with it the editor's
        // height that decides whether a bar is needed.
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setMinimumHeight(120);
        setMaximumHeight(maxHeight);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        viewport()->setAutoFillBackground(false);
        viewport()->installEventFilter(this);
    }
    // The layout makes the editor a child of the frame and setWidget() gives the frame to the
    // area, so the editor dies with the area. fit() comes last because it measures through both
    // pointers.
    void take(QWidget* editor) {
        editor_ = editor;
        frame_ = new QWidget(this);
        frame_->setAutoFillBackground(false);
        auto* column = new QVBoxLayout(frame_);
        column->setContentsMargins(inset, 0, inset, 0);
        column->addWidget(editor);
        setWidget(frame_);
        editor->installEventFilter(this);
        fit();
    }
    // 80 is the 40-pixel margin makePage() leaves on both sides. A short editor asks for less than
    // the 420 limit.
    QSize sizeHint() const override { return {OnboardingView::sheetWidth - 80, std::min(maxHeight, editorHeight())}; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Two events change the height needed: the viewport's new width, which rewraps the editor,
        // and a layout request from the editor, whose content has changed.
        if ((watched == viewport() && event->type() == QEvent::Resize) ||
            (watched == editor_ && event->type() == QEvent::LayoutRequest))
            fit();
        return QScrollArea::eventFilter(watched, event);
    }

private:
    int frameWidth() const { return viewport()->width() > 0 ? viewport()->width() : OnboardingView::sheetWidth - 80; }
    int editorHeight() const {
        if (!editor_)
            return 0;
        // The frame's side margins come off first: a 600-pixel viewport measures the editor at
        // 596. heightForWidth() gives −1 for a widget whose height doesn't depend on its width,
        // and then the size hint counts.
        const int h = editor_->heightForWidth(frameWidth() - 2 * inset);
        return h > 0 ? h : editor_->sizeHint().height();
    }
    void fit() {
        if (frame_)
            frame_->resize(frameWidth(), editorHeight());
        updateGeometry();
    }

    QWidget* editor_ = nullptr;
    QWidget* frame_ = nullptr;
};

// The amber button's style. Its focus border of 2 pixels is taken out of the padding (6 to 4, 16
// to 14), so the button keeps its size when focus arrives.
QString largeButtonStyle(const Theme& theme) {
    const QColor ink = theme.ink();
    return QString("QPushButton { background: %1; color: #1a1206; border: none; border-radius: 7px;"
                   " padding: 6px 16px; font-size: 13px; font-weight: 600; }"
                   "QPushButton:hover { background: %2; }"
                   "QPushButton:pressed { background: %3; }"
                   "QPushButton:focus { outline: none; border: 2px solid %5; padding: 4px 14px; }"
                   "QPushButton:disabled { background: %4; color: %6; }")
        .arg(OnboardingView::amber.name(), OnboardingView::amber.lighter(108).name(),
             OnboardingView::amber.darker(110).name(), styleRgba(withAlpha(ink, 0.10)),
             styleRgba(withAlpha(theme.text(), 0.45)), styleRgba(theme.text(Theme::TextTone::tertiary)));
}


QPushButton* plainButton(const QString& title, QWidget* parent) {
    QPushButton* b = textButton(parent, title, interfaceFont(13, QFont::Normal));
    b->setAutoDefault(false);
    return b;
}

} // namespace

// What a page says and which control goes under it. The index is the step kept in the settings, so
// moving a page changes where a half-finished onboarding resumes. An index without a case of its
// own gives the closing page.
OnboardingView::Page OnboardingView::page(int index, const OnboardingServices& services) {
    switch (index) {
    case 0:
        return {nullptr, "Welcome to Zorvik",
                "A fast, native terminal for running many AI coding sessions at once.\n\nA few quick things to set "
                "up, then you're going.",
                Extra::none};
    case 1:
        return {"bell.fill", "Never miss a turn",
                "Zorvik tells you which session needs you — a banner when it's your turn or a prompt is waiting, a "
                "count on the tray icon and the taskbar. You can Approve or Deny straight from the notification.",
                Extra::notifications};
    case 2:
        return {"terminal", "Turn on live status",
                "Install Zorvik's plugin and every row reports what its session is doing. Zorvik runs fine without "
                "it — the sidebar just can't see inside a session — and you can add it later from the sidebar or "
                "Settings.",
                Extra::agents};
    case 3:
        return {"lock.shield", "What Zorvik reports",
                "Zorvik reports which features get used and forwards the crash reports Zorvik collects, under a "
                "random identifier that isn't tied to you or your computer. It never sends terminal output, session "
                "names, directories, branches or anything you type — the format it uses cannot carry text at all. "
                "Turn it on or off here or in Settings ▸ Privacy whenever you like.",
                Extra::telemetry};
    case 4:
        return {"rectangle.3.group", "Choose what each row shows",
                "Every session gets a row in the sidebar. Drag its parts between lines, or onto Hidden to leave them "
                "out. It's in Settings too.",
                Extra::rows};
    default: {
        // "Both of these" needs something to point at.
        const bool anyHelp = LinkButtons::openable(services.communityUrl) || !services.supportEmail.isEmpty();
        return {"checkmark.seal.fill", "You're all set",
                anyHelp ? "Zorvik is ready. If something breaks, or you want to say what's missing, both of these "
                          "reach a person."
                        : "Zorvik is ready.",
                Extra::done};
    }
    }
}

// Members already set stay as they are. The environment's answer is an optional, so that a given
// `false` differs from none given.
OnboardingServices OnboardingView::withDefaults(OnboardingServices s) {
    s.fillDefaults();
    if (!s.flushTelemetry)
        s.flushTelemetry = [] { Telemetry::shared().flush(); };
    if (!s.telemetryDisabledByEnvironment)
        s.telemetryDisabledByEnvironment = Telemetry::disabledByEnvironment();
    if (!s.openUrl)
        s.openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    return s;
}

// The members build() reads, firstRun_ among them, are set before it; followTheme() and
// updateControls() come after it, since applyTheme() and the controls use the widgets it makes.
OnboardingView::OnboardingView(SessionStore& store, AgentSetupState& agentSetup, AppConfig& config,
                               OnboardingServices services, QWidget* parent)
    : ThemedSheet(parent, "onboardingView", "Welcome to Zorvik", sheetWidth, sheetHeight), store_(store),
      agentSetup_(agentSetup), config_(config), services_(withDefaults(std::move(services))) {
    // The stored step is clamped while still 64 bits wide, so a huge value can't wrap in the cast:
    // with six pages, 9 opens page 5.
    step_ = static_cast<int>(std::clamp<std::int64_t>(config_.onboardingStep(), 0, pageCount - 1));
    // Kept as it was at opening, because finish() sets the stored flag.
    firstRun_ = !config_.onboardingSeen();
    // Until the login shell has answered, no agent counts as found.
    services_.whenAgentsKnown(this, [this](const std::set<AgentKind>& found) {
        // Stored even when the agents page isn't up; the next one built reads it. Health is read
        // again before the redraw, because a Codex now found is worth asking.
        agents_.installed = found;
        if (agentsControl_) {
            agentsControl_->readHealth();
            agentsControl_->refresh();
        }
    });
    build();
    followTheme(this, config_);
    updateControls();
    next_->setFocus(Qt::OtherFocusReason);

    connect(this, &QDialog::finished, this, &OnboardingView::dismiss);
    connect(&store_, &SessionStore::changed, this, &OnboardingView::refreshNotifications);
    // A change made in the desktop's settings shows as soon as the user is back.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive && services_.refreshNotificationPermission)
            services_.refreshNotificationPermission();
    });
}

// Closing the sheet by any path finishes onboarding, even one nobody
// foresaw (the window destroyed with the sheet still up at quit).
OnboardingView::~OnboardingView() { finish(/*tearingDown=*/true); }

void OnboardingView::build() {
    auto* root = columnLayout(this, {}, 0);
    stage_ = new QWidget(this);
    stage_->setObjectName("onboardingStage");
    // The pages lie in the stage without a layout, so eventFilter() passes its size on to them.
    stage_->installEventFilter(this);
    root->addWidget(stage_, 1);

    auto* bar = new HairlineBar(this);
    bar->setObjectName("onboardingControls");
    bar_ = bar;
    auto* line = new QHBoxLayout(bar_);
    line->setContentsMargins(16, 16, 16, 16);
    skip_ = plainButton(firstRun_ ? "Skip" : "Close", bar_);
    skip_->setObjectName("onboardingSkip");
    auto* dots = new PageDots(bar_);
    dots_ = dots;
    back_ = plainButton("Back", bar_);
    back_->setObjectName("onboardingBack");
    next_ = new QPushButton(bar_);
    next_->setObjectName("onboardingNext");
    next_->setDefault(true);
    next_->setCursor(Qt::PointingHandCursor);
    line->addWidget(skip_);
    line->addStretch(1);
    line->addWidget(dots_);
    line->addStretch(1);
    line->addWidget(back_);
    line->addSpacing(6);
    line->addWidget(next_);
    root->addWidget(bar_);

    connect(skip_, &QPushButton::clicked, this, &OnboardingView::dismiss);
    connect(back_, &QPushButton::clicked, this, &OnboardingView::back);
    connect(next_, &QPushButton::clicked, this, &OnboardingView::next);
}

QColor OnboardingView::dividerColor() const { return hairlineColor(config_.theme()); }

// Needs build() to have run: the casts rely on bar_ and dots_ being the classes made there. Pages
// take their colours when built, so the current one is built again rather than recoloured.
void OnboardingView::applyTheme() {
    const Theme& theme = config_.theme();
    fillWithTheme(*this, theme);
    static_cast<HairlineBar*>(bar_)->hairline = dividerColor();
    static_cast<PageDots*>(dots_)->others = withAlpha(theme.text(), 0.38);
    skip_->setStyleSheet(ThemedButtons::quiet(theme));
    back_->setStyleSheet(ThemedButtons::quiet(theme));
    next_->setStyleSheet(largeButtonStyle(theme));
    update();
    // The page's own colours follow.
    showPage(false);
}

// A `maxWidth` above 0 wraps the text at that fixed width; 0 leaves it unwrapped.
QLabel* OnboardingView::text(const QString& s, int size, int weight, bool secondary, QWidget* parent, int maxWidth) {
    QLabel* l = centredLabel(parent, s, interfaceFont(size, QFont::Weight(weight)));
    l->setWordWrap(maxWidth > 0);
    if (maxWidth > 0) {
        l->setFixedWidth(maxWidth);
        l->setMinimumHeight(l->heightForWidth(maxWidth)); // every wrapped line, whatever the layout offers
    }
    setTextColor(l, config_.theme().text(secondary ? Theme::TextTone::secondary : Theme::TextTone::primary));
    return l;
}

// Builds a page to lie over the stage. `holder` is what showPage() moves and deletes; `content`
// carries the layout, and the two differ where the page scrolls.
QWidget* OnboardingView::makePage(int index) {
    const Page p = page(index, services_);
    QWidget* holder = nullptr;
    QWidget* content = nullptr;
    if (p.extra == Extra::rows) {
        // The rows editor scrolls in a frame of its own: the page gives it
        // the height the window leaves instead of scrolling beside it.
        holder = content = new QWidget(stage_);
    } else {
        // The page scrolls where the window is shorter than it (a small
        // screen at a large scale), so the controls under it stay in view.
        auto* area = new QScrollArea(stage_);
        area->setFrameShape(QFrame::NoFrame);
        area->setWidgetResizable(true);
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area->viewport()->setAutoFillBackground(false);
        content = new QWidget(area);
        holder = area;
    }
    holder->setObjectName(QString("onboardingPage%1").arg(index));
    auto* outer = columnLayout(content, {40, 0, 40, 0}, 0);
    outer->addStretch(1);
    outer->addWidget(p.extra == Extra::rows ? rowsPage(p, content) : standardPage(p, content));
    outer->addStretch(1);
    // The cast succeeds just for the scrolling kind. The content goes in after its layout is set,
    // as QScrollArea::setWidget() requires.
    if (auto* area = qobject_cast<QScrollArea*>(holder))
        area->setWidget(content);
    content->setAutoFillBackground(false); // the sheet's own fill shows through
    holder->setGeometry(stage_->rect());
    return holder;
}

// Symbol and title, text, then the page's control. A page without a symbol, the first one, gives
// its title to a TypingHero instead.
QWidget* OnboardingView::standardPage(const Page& p, QWidget* parent) {
    auto* page = new QWidget(parent);
    auto* column = columnLayout(page, {}, 18);
    column->setAlignment(Qt::AlignHCenter);
    const QColor fg = config_.theme().text();
    if (p.symbol) {
        auto* symbol = new QLabel(page);
        symbol->setObjectName("pageSymbol");
        symbol->setAlignment(Qt::AlignCenter);
        symbol->setFixedHeight(100);
        symbol->setPixmap(SymbolPixmaps::symbol(p.symbol, 46, amber, devicePixelRatioF()));
        column->addWidget(symbol);
        auto* title = text(p.title, 24, QFont::Bold, false, page);
        title->setObjectName("pageTitle");
        column->addWidget(title, 0, Qt::AlignHCenter);
    } else {
        auto* hero = new TypingHero(p.title, amber, page);
        hero->setFixedHeight(100);
        hero->setTextColor(fg);
        column->addWidget(hero);
    }
    auto* body = text(p.body, 13, QFont::Normal, true, page, bodyWidth);
    body->setObjectName("pageBody");
    column->addWidget(body, 0, Qt::AlignHCenter);
    switch (p.extra) {
    case Extra::notifications: column->addWidget(notificationsControl(page), 0, Qt::AlignHCenter); break;
    case Extra::agents: {
        // The control gets a reference to the view's own agents_ and the view as owner, so a
        // running install outlasts a page change. The theme is a copy, which suffices because a
        // new theme builds a new page.
        agentsControl_ = new OnboardingAgents(
            {agents_, services_.lookup, [this](const TelemetryEvent& e) { store_.recordEvent(e); }, this,
             [this] { agentsChanged(); }, config_.theme()},
            page);
        column->addWidget(agentsControl_, 0, Qt::AlignHCenter);
        break;
    }
    case Extra::telemetry: column->addWidget(telemetryControl(page), 0, Qt::AlignHCenter); break;
    case Extra::done: column->addWidget(doneControl(page), 0, Qt::AlignHCenter); break;
    case Extra::none:
    case Extra::rows: break;
    }
    return page;
}

// Like standardPage() without a symbol, but the editor's area gets the stretch, so it takes the
// height the text leaves.
QWidget* OnboardingView::rowsPage(const Page& p, QWidget* parent) {
    auto* page = new QWidget(parent);
    auto* column = columnLayout(page, {0, 12, 0, 12}, 10);
    auto* title = text(p.title, 24, QFont::Bold, false, page);
    title->setObjectName("pageTitle");
    column->addWidget(title, 0, Qt::AlignHCenter);
    auto* body = text(p.body, 13, QFont::Normal, true, page, bodyWidth);
    body->setObjectName("pageBody");
    column->addWidget(body, 0, Qt::AlignHCenter);
    if (services_.rowLayoutEditor) {
        auto* area = new EditorArea(page);
        area->setObjectName("rowsEditorScroll");
        area->take(services_.rowLayoutEditor(nullptr));
        column->addWidget(area, 1);
    }
    return page;
}

// The new box carries no `shownState`, so the call to refreshNotifications() is sure to fill it.
QWidget* OnboardingView::notificationsControl(QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setObjectName("notificationsControl");
    columnLayout(box, {}, 6);
    notifications_ = box;
    refreshNotifications();
    return box;
}

// One thing by the notification state: a button while nobody has asked
// the desktop, a green line once its service answers, the reason when
// none does.
void OnboardingView::refreshNotifications() {
    if (!notifications_)
        return;
    const NotificationPermission state = store_.notificationPermission();
    // The store may signal a change that leaves this state alone; the controls are then kept as
    // they are. An unset property reads as an empty string, which equals no number, so a new box
    // goes on to be filled.
    const QString shown = notifications_->property("shownState").toString();
    const QString now = QString::number(int(state));
    if (shown == now)
        return;
    notifications_->setProperty("shownState", now);
    auto* column = static_cast<QVBoxLayout*>(notifications_->layout());
    emptyLayoutLater(column);
    switch (state) {
    case NotificationPermission::unknown: {
        auto* ask = new QPushButton("Allow notifications", notifications_);
        ask->setObjectName("allowNotifications");
        ask->setAutoDefault(false);
        ask->setStyleSheet(largeButtonStyle(config_.theme()));
        // Sends the question and changes nothing here: the box follows when the store signals a
        // new state.
        connect(ask, &QPushButton::clicked, this, [this] {
            if (services_.refreshNotificationPermission)
                services_.refreshNotificationPermission();
        });
        column->addWidget(ask, 0, Qt::AlignHCenter);
        break;
    }
    case NotificationPermission::allowed: {
        const QColor green = config_.theme().legible(config_.theme().isLight() ? QColor("#28a745") : QColor("#30d158"));
        auto* line = new QWidget(notifications_);
        line->setObjectName("notificationsAllowed");
        auto* row = rowLayout(line, {}, 6);
        auto* check = new QLabel(line);
        check->setPixmap(SymbolPixmaps::symbol("checkmark.circle.fill", 13, green, devicePixelRatioF()));
        auto* label = new QLabel("Notifications allowed", line);
        label->setFont(interfaceFont(13, QFont::Normal));
        setTextColor(label, green);
        row->addWidget(check);
        row->addWidget(label);
        column->addWidget(line, 0, Qt::AlignHCenter);
        break;
    }
    case NotificationPermission::unavailable: {
        auto* note = text(QString::fromUtf8(notificationsUnavailableSentence), 10, QFont::Normal, true,
                          notifications_, pageNoteWidth);
        note->setObjectName("notificationsUnavailable");
        column->addWidget(note, 0, Qt::AlignHCenter);
        break;
    }
    case NotificationPermission::alertsOff:
    case NotificationPermission::denied: break; // this desktop never reports them
    }
}

QWidget* OnboardingView::telemetryControl(QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setObjectName("telemetryControl");
    auto* column = columnLayout(box, {}, 8);
    const bool optedOut = services_.telemetryDisabledByEnvironment.value_or(false);
    auto* share = new QCheckBox("Share anonymous usage && crash reports", box); // "&&": a literal "&"
    share->setObjectName("telemetrySwitch");
    share->setFont(interfaceFont(13, QFont::Normal));
    // Shows the stored choice even when the environment overrides it; the box is then disabled, so
    // the choice stays as it was.
    share->setChecked(config_.telemetryEnabled());
    share->setEnabled(!optedOut);
    connect(share, &QCheckBox::toggled, this, [this](bool on) { config_.setTelemetryEnabled(on); });
    // Follows a change made elsewhere. `share` is the receiver, so the connection ends when the
    // page is deleted.
    connect(&config_, &AppConfig::settingChanged, share, [this, share](SettingId id) {
        if (id == SettingId::telemetryEnabled && share->isChecked() != config_.telemetryEnabled()) {
            // Without it setChecked() would emit toggled() and write the setting back while its
            // change is still being reported.
            const QSignalBlocker quiet(share);
            share->setChecked(config_.telemetryEnabled());
        }
    });
    column->addWidget(share, 0, Qt::AlignHCenter);
    if (optedOut) {
        auto* note = text("Switched off for this launch by DO_NOT_TRACK in Zorvik's environment.", 11, QFont::Normal,
                          true, box);
        note->setObjectName("telemetryOptOutNote");
        column->addWidget(note, 0, Qt::AlignHCenter);
    }
    auto* links = new QWidget(box);
    links->setObjectName("legalLinks");
    auto* row = rowLayout(links, {}, 14);
    for (const auto& [title, url] : {std::pair{"Privacy Policy", services_.privacyPolicyUrl},
                                     std::pair{"Terms of Use", services_.termsOfUseUrl}}) {
        if (!LinkButtons::openable(url))
            continue;
        QPushButton* link =
            LinkButtons::make(title, url, services_.openUrl, LinkButtons::color(config_.theme().isLight()), links);
        QFont f = interfaceFont(11, QFont::Normal);
        f.setUnderline(true);
        link->setFont(f);
        row->addWidget(link);
    }
    // An empty row would still cost the column its 8-pixel gap.
    if (row->count())
        column->addWidget(links, 0, Qt::AlignHCenter);
    else
        delete links;
    return box;
}

// Each button appears when its address is there; with neither, the box stays empty. The address
// under the buttons can be selected with the mouse.
QWidget* OnboardingView::doneControl(QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setObjectName("doneControl");
    auto* column = columnLayout(box, {}, 8);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    const QString style = largeButtonStyle(config_.theme());
    if (LinkButtons::openable(services_.communityUrl)) {
        auto* chat = new QPushButton("Join the Discord", box);
        chat->setObjectName("joinCommunity");
        chat->setAutoDefault(false);
        chat->setStyleSheet(style);
        connect(chat, &QPushButton::clicked, this, [this] { open(services_.communityUrl.toString()); });
        buttons->addWidget(chat);
    }
    const QString mailto = "mailto:" + services_.supportEmail;
    if (!services_.supportEmail.isEmpty()) {
        auto* mail = new QPushButton("Email support", box);
        mail->setObjectName("emailSupport");
        mail->setAutoDefault(false);
        mail->setStyleSheet(style);
        connect(mail, &QPushButton::clicked, this, [this, mailto] { open(mailto); });
        buttons->addWidget(mail);
    }
    column->addLayout(buttons);
    if (!services_.supportEmail.isEmpty()) {
        auto* note = text(services_.supportEmail, 10, QFont::Normal, true, box);
        note->setObjectName("supportAddress");
        note->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(note, 0, Qt::AlignHCenter);
    }
    return box;
}

// Text that LinkButtons::address() doesn't accept opens nothing.
void OnboardingView::open(const QString& address) const {
    if (const auto url = LinkButtons::address(address); url && services_.openUrl)
        services_.openUrl(*url);
}

void OnboardingView::agentsChanged() {
    if (agentsControl_)
        agentsControl_->refresh();
}

// Out-of-range steps end at the nearest page, and a step to the page already shown does nothing,
// so it starts no slide. The step is stored at each move, so an onboarding that didn't reach
// finish() opens where it stopped.
void OnboardingView::go(int step) {
    step = std::clamp(step, 0, pageCount - 1);
    if (step == step_)
        return;
    step_ = step;
    config_.setOnboardingStep(step_);
    showPage(true);
    updateControls();
}

void OnboardingView::next() {
    if (step_ + 1 >= pageCount)
        dismiss();
    else
        go(step_ + 1);
}

void OnboardingView::back() {
    if (step_ >= 1)
        go(step_ - 1);
}

// The new page slides in from the trailing edge while fading in; the old
// one leaves by the leading edge, fading out.
void OnboardingView::showPage(bool animated) {
    // Two slides at once would leave more than one old page on the stage. Ending the running one
    // fires its finished handler, which deletes the page sliding out and frees the current one of
    // its effect before it becomes the old page.
    for (auto* running : stage_->findChildren<QParallelAnimationGroup*>(QString(), Qt::FindDirectChildrenOnly))
        running->setCurrentTime(running->totalDuration()); // jumps to the end, which tidies up
    QPointer<QWidget> old = current_;
    // Read while the old page still stands, because focus inside it is lost with it.
    const bool keepFocus = old && old->isAncestorOf(QApplication::focusWidget());
    current_ = makePage(step_);
    current_->show();
    // The focus ends on the next button wherever it stood, so Enter keeps moving on.
    if (keepFocus || !next_->hasFocus())
        next_->setFocus(Qt::OtherFocusReason);
    // A theme change wants no slide and the first page has nothing to replace, so the old page, if
    // there is one, goes at once; deleting null does nothing.
    if (!animated || !old) {
        delete old;
        return;
    }
    const QRect area = stage_->rect();
    // A child of the stage, where the next showPage() looks for it.
    auto* group = new QParallelAnimationGroup(stage_);
    // Moves and fades one page together. With a stage 600 wide the new page goes from x = 600 to 0
    // and the old one from 0 to −600. The page owns the effect, which goes with the page or when
    // it is replaced.
    auto slide = [&](QWidget* page, QPoint from, QPoint to, double fadeFrom, double fadeTo) {
        auto* fade = new QGraphicsOpacityEffect(page);
        fade->setOpacity(fadeFrom);
        page->setGraphicsEffect(fade);
        for (auto [target, property, start, end] :
             {std::tuple<QObject*, QByteArray, QVariant, QVariant>{page, "pos", from, to},
              std::tuple<QObject*, QByteArray, QVariant, QVariant>{fade, "opacity", fadeFrom, fadeTo}}) {
            auto* a = new QPropertyAnimation(target, property, group);
            a->setDuration(transitionMs);
            a->setEasingCurve(QEasingCurve::InOutQuad);
            a->setStartValue(start);
            a->setEndValue(end);
            group->addAnimation(a);
        }
    };
    slide(current_, QPoint(area.width(), 0), QPoint(0, 0), 0.0, 1.0);
    slide(old, QPoint(0, 0), QPoint(-area.width(), 0), 1.0, 0.0);
    // The handler runs later: by then the page may have been deleted, and the guarded pointer is
    // null.
    QPointer<QWidget> incoming = current_;
    connect(group, &QAbstractAnimation::finished, this, [group, old, incoming] {
        delete old;
        // Without its effect the page follows the stage's size again, see eventFilter().
        if (incoming)
            incoming->setGraphicsEffect(nullptr);
        group->deleteLater();
    });
    group->start();
}

// Brings the bar into line with step_; call it after each change of step_. The first page hides
// Back, and the last one renames Next.
void OnboardingView::updateControls() {
    static_cast<PageDots*>(dots_)->current = step_;
    dots_->update();
    back_->setVisible(step_ >= 1);
    next_->setText(step_ + 1 == pageCount ? "Get Started" : "Next");
}

void OnboardingView::dismiss() { finish(false); }

// The single end of onboarding, reached from the buttons, Escape, the window's close,
// QDialog::finished and the destructor, often several in a row. closed_ is set before anything
// else, because done() below comes back here through the finished signal.
void OnboardingView::finish(bool tearingDown) {
    if (closed_)
        return;
    closed_ = true;
    // Recorded on the first run alone, with the page the user left from. The plugins are asked
    // again instead of read from agents_, which stays empty of them until the agents page has been
    // shown.
    if (firstRun_) {
        bool installedHooks = false;
        for (AgentKind kind : allAgentKinds())
            if (const AgentIntegration* i = services_.lookup(kind); i && i->isPluginInstalled())
                installedHooks = true;
        store_.recordEvent(TelemetryEvent::OnboardingFinished{step_, installedHooks});
    }
    // The desktop has no permission prompt: asking is asking its
    // notification service whether it is there.
    if (!tearingDown) {
        if (services_.refreshNotificationPermission)
            services_.refreshNotificationPermission();
        agentSetup_.refresh();
    }
    // Written on teardown too. Step 0 makes a later opening start at the first page.
    config_.setOnboardingStep(0);
    config_.setOnboardingSeen(true);
    config_.setRowLayoutIntroSeen(true);
    // Going with the window at quit: the settings keep what happened; the
    // window and the network are past caring.
    if (tearingDown)
        return;
    store_.window().setOpen(Overlay::onboarding, false);
    // After a close that came through QDialog::finished the sheet is hidden already, and done()
    // would emit the signal once more.
    if (isVisible())
        done(QDialog::Accepted);
    // Only now may anything recorded leave.
    if (services_.flushTelemetry)
        services_.flushTelemetry();
}

// Escape lands here. The base class isn't called, as finish() closes the sheet by done().
void OnboardingView::reject() { dismiss(); }

// Finishes first; the base handler then finds the sheet hidden and has no more to reject.
void OnboardingView::closeEvent(QCloseEvent* event) {
    dismiss();
    QDialog::closeEvent(event);
}

bool OnboardingView::eventFilter(QObject* watched, QEvent* event) {
    // A page that carries an effect is still sliding; setting its geometry would pull it out of
    // the `pos` animation.
    if (watched == stage_ && event->type() == QEvent::Resize && current_ && !current_->graphicsEffect())
        current_->setGeometry(stage_->rect());
    return QDialog::eventFilter(watched, event);
}

} // namespace zorvik
