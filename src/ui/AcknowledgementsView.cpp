/*
 * Shows the acknowledged entries in a scrolling sheet, each with a heading, a link and notices
 * that fold open, above a footer that stays in place. The constructor seeds `expanded_` and then
 * builds the widgets once; `entryBlock` registers what it creates in `disclosures_` and
 * `secondary_`, the lists that folding and theming walk later. `setExpanded` keeps the set of open
 * keys and the widgets in step, whether a click, a caller or the first build asks. Closing goes
 * through `finish`, which tells the store before the dialog ends.
 */
#include "ui/AcknowledgementsView.h"
#include "platform/QtText.h"

#include "catalog/AppConfig.h"
#include "catalog/Theme.h"
#include "models/SessionStore.h"
#include "ui/kit/LinkButtons.h"
#include "ui/kit/WidgetColors.h"
#include "ui/kit/BoxLayouts.h"
#include "ui/kit/HairlineBar.h"
#include "ui/kit/TextWidgets.h"
#include "ui/kit/ThemedButtons.h"

#include <QDesktopServices>
#include <QEvent>
#include <QHash>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace zorvik {
namespace {

QLabel* label(const QString& text, const QFont& font, QWidget* parent, bool wrap = true) {
    QLabel* l = plainLabel(parent, text, font);
    l->setWordWrap(wrap);
    return l;
}

// A notice's text, wrapped and selectable. A selectable label answers
// every size question by laying its whole text out again, twice (at the
// width asked about, then back), and its size hints try several widths;
// licence texts run to hundreds of lines. Its height here comes from the
// width it is given only, each answer kept until the text or the font
// changes; the hints are a line's height.
class NoticeText final : public QLabel {
public:
    using QLabel::QLabel;

    // Use this rather than `setText`, which is not virtual in QLabel and would leave heights
    // measured for the old text. The cache is emptied first because setting the text can make the
    // layout ask for a height again.
    void setNotice(const QString& text) {
        heights_.clear();
        setText(text);
    }

    // The first question about a width measures the text and stores the answer; asking about 580
    // five times lays the text out for one of them. The cache is `mutable` because Qt declares
    // this method const.
    int heightForWidth(int width) const override {
        auto known = heights_.constFind(width);
        if (known == heights_.constEnd())
            known = heights_.insert(width, QLabel::heightForWidth(width));
        return *known;
    }
    // Asks for no width beyond the margins, so a long line cannot widen the sheet. With a top
    // margin of 4 and a font 14 high the hint is 0 by 18; the real height comes from
    // `heightForWidth`.
    QSize minimumSizeHint() const override {
        const QMargins m = contentsMargins();
        return {m.left() + m.right(), m.top() + fontMetrics().height() + m.bottom()};
    }
    QSize sizeHint() const override { return minimumSizeHint(); }

protected:
    // Heights measured in the old font or style would cut the text off or leave a gap. They go
    // before the base class handles the event, so that nothing it sets off reads a stale one.
    void changeEvent(QEvent* event) override {
        if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
            heights_.clear();
        QLabel::changeEvent(event);
    }

private:
    mutable QHash<int, int> heights_;
};

} // namespace

AcknowledgementsView::AcknowledgementsView(SessionStore& store, AppConfig& config, OpenUrl openUrl,
                                           std::vector<Acknowledgement> entries, QWidget* parent)
    : ThemedSheet(parent, "acknowledgementsView", "Acknowledgements", sheetWidth, sheetHeight), store_(store), config_(config), openUrl_(std::move(openUrl)), entries_(std::move(entries)) {
    // Has to be settled before `build`, which hands `openUrl_` to every link button.
    if (!openUrl_)
        openUrl_ = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    // An entry with a single notice shows it at once; longer lists start closed.
    for (const Acknowledgement& a : entries_)
        if (a.notices.size() == 1)
            expanded_.insert(a.key(a.notices.front()));
    // Runs after `expanded_` is seeded, since `entryBlock` reads it for each notice's first state,
    // and before theming, since `applyTheme` dereferences the widgets made here.
    build();
    followTheme(this, config_);
}

void AcknowledgementsView::build() {
    auto* root = columnLayout(this, {}, 0);

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName("acknowledgementsScroll");
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A bar that came and went as notices open would change the viewport's width, wrapping every
    // label anew and measuring the notices at another width.
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* content = new QWidget(scroll_);
    content->setObjectName("acknowledgementsContent");
    content->setAutoFillBackground(false);
    auto* column = columnLayout(content, {24, 24, 24, 24}, 24);

    auto* header = new QWidget(content);
    auto* headerColumn = columnLayout(header, {}, 6);
    auto* title = label("Acknowledgements", interfaceFont(20, QFont::Bold), header, false);
    title->setObjectName("acknowledgementsTitle");
    auto* intro = label("Zorvik includes the open-source software and fonts below. Each is covered by its own "
                        "licence, reproduced here as it was published.",
                        interfaceFont(13, QFont::Normal), header);
    secondary_.push_back(intro);
    headerColumn->addWidget(title);
    headerColumn->addWidget(intro);
    column->addWidget(header);
    for (const Acknowledgement& entry : entries_)
        column->addWidget(entryBlock(entry, content));
    // Takes up spare height, so that a short list stays at the top instead of spreading out.
    column->addStretch(1);
    scroll_->setWidget(content);
    root->addWidget(scroll_, 1);

    divider_ = new HairlineBar(this);
    divider_->setFixedHeight(1);
    divider_->setObjectName("acknowledgementsDivider");
    root->addWidget(divider_);

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(16, 16, 16, 16);
    footer->addStretch(1);
    done_ = new QPushButton("Done", this);
    done_->setObjectName("acknowledgementsDone");
    done_->setDefault(true);
    footer->addWidget(done_);
    root->addLayout(footer);
    connect(done_, &QPushButton::clicked, this, &AcknowledgementsView::finish);
}

// Appends to `disclosures_` and `secondary_` as it goes, so it is meant to run once per entry.
QWidget* AcknowledgementsView::entryBlock(const Acknowledgement& entry, QWidget* parent) {
    auto* block = new QWidget(parent);
    block->setObjectName(qs("acknowledgement." + entry.directory));
    auto* column = columnLayout(block, {}, 8);

    auto* heading = new QHBoxLayout;
    heading->setSpacing(8);
    auto* name = label(qs(entry.name), interfaceFont(14, QFont::DemiBold), block, false);
    auto* licence = label(qs(entry.licence), interfaceFont(11, QFont::Normal), block, false);
    secondary_.push_back(licence);
    QPushButton* link = LinkButtons::make(qs(entry.url), QUrl(qs(entry.url)), openUrl_,
                                          LinkButtons::color(config_.theme().isLight()), block);
    link->setFont([&] {
        QFont f = interfaceFont(11, QFont::Normal);
        f.setUnderline(true);
        return f;
    }());
    link->setObjectName("acknowledgementLink");
    heading->addWidget(name, 0, Qt::AlignBaseline);
    heading->addWidget(licence, 0, Qt::AlignBaseline);
    heading->addStretch(1);
    heading->addSpacing(8);
    heading->addWidget(link, 0, Qt::AlignBaseline);
    column->addLayout(heading);

    if (entry.about) {
        auto* about = label(qs(*entry.about), interfaceFont(12, QFont::Normal), block);
        secondary_.push_back(about);
        column->addWidget(about);
    }

    for (const Acknowledgement::Notice& notice : entry.notices) {
        const std::string key = entry.key(notice);
        auto* toggle = new QToolButton(block);
        toggle->setObjectName(qs("notice." + key));
        toggle->setFont(interfaceFont(12, QFont::Normal));
        toggle->setToolButtonStyle(Qt::ToolButtonTextOnly);
        toggle->setAutoRaise(true);
        toggle->setCheckable(true);
        toggle->setCursor(Qt::PointingHandCursor);
        // The bare title is kept apart from the caption, because `setExpanded` rebuilds the
        // caption from it each time with an arrow and doubled ampersands.
        toggle->setProperty("title", qs(notice.title));
        auto* text = new NoticeText(block);
        text->setFont(interfaceFont(11, QFont::Normal, true));
        // Left to detect the format itself, QLabel could take angle brackets in a licence for
        // markup.
        text->setTextFormat(Qt::PlainText);
        text->setWordWrap(true);
        text->setObjectName(qs("noticeText." + key));
        text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        text->setContentsMargins(0, 4, 0, 0);
        // The sheet's width, whatever the longest unbreakable word.
        text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Minimum);
        const auto body = entry.text(notice);
        // Registered before the `setExpanded` call below, which finds the widgets through this
        // list; otherwise the toggle would get no caption and a closed notice would not be hidden.
        // A notice without text gets a sentence naming its file.
        disclosures_.push_back({key, toggle, text,
                                body ? QString::fromUtf8(body->data(), qsizetype(body->size()))
                                     : qs("This build is missing " + notice.file + ".")});
        column->addWidget(toggle, 0, Qt::AlignLeft);
        column->addWidget(text);
        // Captures the key by value, as the loop's own string is gone by the time of a click.
        connect(toggle, &QToolButton::toggled, this, [this, key](bool open) { setExpanded(key, open); });
        setExpanded(key, isExpanded(key));
    }
    return block;
}

// Safe to repeat with the same state. A key that matches no disclosure is still recorded in
// `expanded_`, but changes no widget.
void AcknowledgementsView::setExpanded(const std::string& key, bool open) {
    if (open)
        expanded_.insert(key);
    else
        expanded_.erase(key);
    for (Disclosure& d : disclosures_) {
        if (d.key != key)
            continue;
        auto* toggle = static_cast<QToolButton*>(d.toggle);
        if (toggle->isChecked() != open) {
            // When the change does not come from a click, `setChecked` would emit `toggled` and
            // enter this method again in the middle of the loop.
            const QSignalBlocker quiet(toggle);
            toggle->setChecked(open);
        }
        // A single ampersand in a button's caption marks a shortcut key, so "A & B" is passed as
        // "A && B" to be drawn as written.
        toggle->setText((open ? QString::fromUtf8("\u25BE  ") : QString::fromUtf8("\u25B8  ")) +
                        toggle->property("title").toString().replace('&', QStringLiteral("&&")));
        // Long licence texts are laid out only once somebody opens them.
        if (open && d.text->text().isEmpty())
            static_cast<NoticeText*>(d.text)->setNotice(d.body);
        // Closing only hides the label; its text and measured heights stay for the next opening.
        d.text->setVisible(open);
    }
}

QColor AcknowledgementsView::dividerColor() const { return hairlineColor(config_.theme()); }

// Can run again at each theme change, as it only restyles existing widgets.
void AcknowledgementsView::applyTheme() {
    const Theme& theme = config_.theme();
    const QColor fg = theme.text();
    fillWithTheme(*this, theme);
    scroll_->viewport()->setAutoFillBackground(false);
    for (QLabel* l : secondary_)
        setTextColor(l, theme.text(Theme::TextTone::secondary));
    for (const Disclosure& d : disclosures_)
        d.toggle->setStyleSheet(QString("QToolButton { border: none; padding: 0; background: transparent; color: %1; }")
                                    .arg(styleRgba(fg)));
    done_->setStyleSheet(ThemedButtons::bordered(theme));
    // The cast holds because `build` stores a HairlineBar in `divider_`; `update` then asks for a
    // repaint in the new colour.
    static_cast<HairlineBar*>(divider_)->hairline = dividerColor();
    divider_->update();
}

// The store's flag is cleared even when the sheet is already hidden; `done` runs only while it is
// still showing.
void AcknowledgementsView::finish() {
    store_.window().setOpen(Overlay::acknowledgements, false);
    if (isVisible())
        done(QDialog::Accepted);
}

// QDialog sends Escape and the window's close button here. Its own version would hide the sheet
// while the store still had the overlay marked open.
void AcknowledgementsView::reject() { finish(); }

} // namespace zorvik
