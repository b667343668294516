#include "ui/settings/SettingsWindow.h"

#include "catalog/AppConfig.h"
#include "terminal/FontChoice.h"
#include "models/SessionStore.h"
#include "platform/EventSoundPlayer.h"
#include "catalog/NotificationSoundEvent.h"
#include "catalog/AppVariant.h"
#include "telemetry/Telemetry.h"
#include "telemetry/TelemetryEnvironment.h"
#include "terminal/FontLoader.h"
#include "ui/settings/ScrollingWheel.h"
#include "ui/settings/SettingsFilter.h"
#include "ui/settings/SettingsSection.h"
#include "ui/settings/SettingsSections.h"
#include "ui/settings/SettingsWidgets.h"
#include "ui/kit/BoxLayouts.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QDir>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace zorvik {
namespace {

// The search bar's rounded backing: the text background at half strength.
class SearchBacking : public QFrame {
public:
    using QFrame::QFrame;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = palette().color(QPalette::Base);
        fill.setAlphaF(0.5);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(rect()), 8, 8);
    }
};

} // namespace

SettingsServices SettingsWindow::withDesktopDefaults(SettingsServices s, EventSoundPlayer& sounds) {
    if (!s.monospacedFontNames)
        s.monospacedFontNames = [] { return FontLoader::monospacedFontNames(); };
    if (!s.drawnFontFamily)
        s.drawnFontFamily = [](const std::string& wanted) {
            return FontChoice::chooseFamily(wanted).value_or(FontLoader::bundledMonospaceFamily);
        };
    if (!s.playSound)
        s.playSound = [&sounds](NotificationSound sound) {
            if (auto event = soundThemeEvent(sound))
                sounds.play(std::string(*event));
        };
    if (!s.chooseFolder)
        s.chooseFolder = [](QWidget* parent, const QString& start) -> std::optional<std::string> {
            const QString chosen = QFileDialog::getExistingDirectory(parent, "New sessions start in", start);
            if (chosen.isEmpty())
                return std::nullopt;
            return QDir(chosen).absolutePath().toStdString();
        };
    if (!s.openUrl)
        s.openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    if (!s.telemetryDisabledByEnvironment)
        s.telemetryDisabledByEnvironment = Telemetry::disabledByEnvironment();
    if (!s.telemetryOnByDefault)
        s.telemetryOnByDefault = AppVariants::reportsByDefault(AppVariants::current());
    if (!s.telemetryHasDestination)
        s.telemetryHasDestination = TelemetryEnvironment::process().endpoint.has_value();
    return s;
}

SettingsWindow::SettingsWindow(AppConfig& config, SessionStore& store, SettingsServices services, QWidget* parent)
    : QWidget(parent, Qt::Window), services_(std::move(services)), page_{config, store, services_, {}, {}, {}} {
    setObjectName("settings");
    setWindowTitle("Settings");
    setFixedSize(fixedWidth, fixedHeight);
    page_.requery = [this] { applyQuery(); };

    auto* column = columnLayout(this, {}, 0);
    column->addWidget(searchBar());

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName("settingsScroll");
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab walks from the search field into the controls, not the frame;
    // the frame still follows the focused control.
    scroll_->setFocusPolicy(Qt::NoFocus);
    auto* formWidget = new QWidget(scroll_);
    formWidget->setObjectName("settingsForm");
    form_ = columnLayout(formWidget, {16, 4, 16, 16}, 14);
    // Said when a query leaves no section, instead of an empty form.
    noMatches_ = SettingsWidgets::caption("No matches", formWidget);
    noMatches_->setObjectName("noMatches");
    noMatches_->setAlignment(Qt::AlignCenter);
    noMatches_->hide();
    form_->addWidget(noMatches_);
    form_->addStretch(1);
    scroll_->setWidget(formWidget);
    column->addWidget(scroll_, 1);

    addSection(SettingsSections::appearance(page_));
    addSection(SettingsSections::terminal(page_));
    addSection(SettingsSections::sidebar(page_));
    addSection(SettingsSections::sidebarRows(page_));
    addSection(SettingsSections::notifications(page_));
    addSection(SettingsSections::activity(page_));
    addSection(SettingsSections::updates(page_));
    addSection(SettingsSections::privacy(page_));
    // The agent integration sections close the form.
    if (services_.agentSections)
        for (SettingsSection* section : services_.agentSections(page_))
            addSection(section);
    wheel_ = new ScrollingWheel(scroll_);
    wheel_->guard(formWidget);

    connect(&config, &AppConfig::settingChanged, this, [this] {
        page_.refreshAll();
        applyQuery();
    });
    connect(&store, &SessionStore::changed, this, [this] { applyQuery(); });

    auto* find = new QShortcut(QKeySequence::Find, this);
    connect(find, &QShortcut::activated, this, [this] {
        search_->setFocus(Qt::ShortcutFocusReason);
        search_->selectAll();
    });
    applyQuery();
}

SettingsWindow::~SettingsWindow() = default;

QWidget* SettingsWindow::searchBar() {
    auto* outer = new QWidget(this);
    auto* margin = new QVBoxLayout(outer);
    margin->setContentsMargins(12, 12, 12, 12);
    auto* backing = new SearchBacking(outer);
    backing->setObjectName("searchBar");
    auto* line = rowLayout(backing, {8, 8, 8, 8}, 6);
    auto* glass = new QLabel(backing);
    SettingsWidgets::setSecondarySymbol(glass, "magnifyingglass", 14);
    line->addWidget(glass);
    search_ = new QLineEdit(backing);
    search_->setObjectName("settingsSearch");
    search_->setPlaceholderText("Search settings");
    search_->setFrame(false);
    // Only the field's own fill is cleared, so its text keeps following the
    // light or dark look.
    QPalette clear = search_->palette();
    clear.setColor(QPalette::Base, Qt::transparent);
    search_->setPalette(clear);
    line->addWidget(search_, 1);
    clear_ = new QToolButton(backing);
    clear_->setObjectName("clearSearch");
    clear_->setAutoRaise(true);
    clear_->setFocusPolicy(Qt::NoFocus);
    clear_->setToolTip("Clear");
    SettingsWidgets::setSecondarySymbol(clear_, "xmark.circle.fill", 14);
    clear_->setVisible(false);
    line->addWidget(clear_);
    margin->addWidget(backing);
    connect(search_, &QLineEdit::textChanged, this, [this] { applyQuery(); });
    connect(clear_, &QToolButton::clicked, this, [this] { setQuery({}); });
    return outer;
}

void SettingsWindow::addSection(SettingsSection* section) {
    section->setParent(form_->parentWidget());
    form_->insertWidget(form_->count() - 1, section);
    sections_.push_back(section);
    order_.push_back(section);
}

void SettingsWindow::orderFor(const std::string& normalizedQuery) {
    // A section the query names comes before those that merely list the
    // word: "activity" shows "Activity & detection" above Sidebar Rows.
    std::vector<SettingsSection*> order = sections_;
    std::stable_partition(order.begin(), order.end(),
                          [&](const SettingsSection* s) { return s->namedBy(normalizedQuery); });
    if (order == order_)
        return;
    order_ = std::move(order);
    // The sections stand after the "No matches" caption, before the stretch.
    for (std::size_t i = 0; i < order_.size(); ++i) {
        form_->removeWidget(order_[i]);
        form_->insertWidget(static_cast<int>(i) + 1, order_[i]);
    }
}

void SettingsWindow::setQuery(const QString& query) { search_->setText(query); }

QString SettingsWindow::query() const { return search_->text(); }

void SettingsWindow::applyQuery() {
    const std::string q = SettingsFilter::normalized(search_->text().toStdString());
    clear_->setVisible(!search_->text().isEmpty());
    orderFor(q);
    bool any = false;
    for (SettingsSection* section : sections_) {
        section->applyQuery(q);
        any = any || section->shownFor(q);
    }
    noMatches_->setVisible(!any);
}

void SettingsWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (event->spontaneous())
        return;
    search_->clear();
    page_.refreshAll();
    for (auto& appear : page_.onAppear)
        appear();
    applyQuery();
    // Blocks that build rows as they appear get the same wheel.
    wheel_->guard(scroll_->widget());
    scroll_->verticalScrollBar()->setValue(0);
    search_->setFocus(Qt::OtherFocusReason);
}

void SettingsWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange)
        SettingsWidgets::recolorSymbols(this);
}

void SettingsWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        if (!search_->text().isEmpty()) {
            search_->clear();
            search_->setFocus(Qt::ShortcutFocusReason);
        } else
            close();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace zorvik
