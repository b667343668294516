/*
 * Builds a fixed-width dialog that explains the new row arrangement above a live editor, and keeps
 * its height in step with the editor and the screen. The constructor stacks header, scroll area
 * and footer, then measures. From there fitInto, showEvent and the event filter lead back to
 * measure, which caches the editor's height, sizes the area and the sheet, and ends in sizeFrame
 * for the frame inside the viewport. Closing through done and destroying the object both record in
 * the configuration that the sheet was seen.
 */
#include "ui/rowlayout/RowLayoutIntro.h"

#include "catalog/AppConfig.h"
#include "catalog/StatusSnapshot.h"
#include "models/SessionStore.h"
#include "ui/kit/WidgetColors.h"
#include "ui/rowlayout/RowLayoutEditor.h"
#include "ui/kit/SymbolPixmaps.h"
#include "ui/kit/BoxLayouts.h"
#include "ui/kit/HairlineBar.h"
#include "ui/kit/TextWidgets.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace zorvik {
namespace {

constexpr int introTextWidth = 440;
// measure and sizeFrame take this off both sides and add editorBottom by hand, so the two values
// must stay equal to the frame layout's margins.
constexpr int editorSide = 28;
constexpr int editorBottom = 12;

} // namespace

RowLayoutIntro::RowLayoutIntro(SessionStore& store, AppConfig& config, QWidget* parent)
    : ThemedSheet(parent, "rowLayoutIntro", "Sidebar Rows", sheetWidth), store_(store), config_(config) {
    auto* column = columnLayout(this, {}, 0);

    auto* header = new QWidget(this);
    header_ = header;
    auto* headerColumn = columnLayout(header, {32, 24, 32, 12}, 10);
    symbol_ = centredLabel(header, {}, font(), "symbol");
    title_ = centredLabel(header, {}, interfaceFont(20, QFont::Bold), "title");
    title_->setText("Sidebar rows have a new layout");
    body_ = centredLabel(header, {}, interfaceFont(13, QFont::Normal), "body");
    body_->setWordWrap(true);
    body_->setMaximumWidth(introTextWidth);
    body_->setText(QString::fromUtf8(
        "The agent's badge now leads the title, the branch has a line of its own, and the model and context chips "
        "go underneath. Arrange it however suits you: drag a part to another line, or onto Hidden to leave it out. "
        "It's in Settings ▸ Sidebar Rows too."));
    headerColumn->addWidget(symbol_, 0, Qt::AlignHCenter);
    headerColumn->addWidget(title_, 0, Qt::AlignHCenter);
    headerColumn->addWidget(body_, 0, Qt::AlignHCenter);
    column->addWidget(header);

    area_ = new QScrollArea(this);
    area_->setObjectName("editorArea");
    area_->setFrameShape(QFrame::NoFrame);
    // The editor's height follows its width, which a resizable area would
    // not ask for: the frame is sized here, to the viewport's width.
    area_->setWidgetResizable(false);
    area_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    editorFrame_ = new QWidget(area_);
    auto* frameColumn = new QVBoxLayout(editorFrame_);
    frameColumn->setContentsMargins(editorSide, 0, editorSide, editorBottom);
    editor_ = new RowLayoutEditor(config, store, editorFrame_);
    frameColumn->addWidget(editor_);
    area_->setWidget(editorFrame_);
    area_->viewport()->setAutoFillBackground(false);
    // The viewport narrows when the vertical bar appears. Watching it lets sizeFrame lay the
    // editor out again at the width that is left.
    area_->viewport()->installEventFilter(this);
    editorFrame_->setAutoFillBackground(false);
    column->addWidget(area_, 1);

    auto* footer = new HairlineBar(this);
    footer_ = footer;
    auto* footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(16, 16, 16, 16);
    footerRow->addStretch(1);
    done_ = new QPushButton("Done", footer);
    done_->setObjectName("done");
    done_->setDefault(true);
    done_->setAutoDefault(true);
    done_->setMinimumHeight(28);
    footerRow->addWidget(done_);
    column->addWidget(footer);

    // The flag is lowered first; if that has already hidden the sheet, isVisible is false and
    // accept is not called on top of it.
    connect(done_, &QPushButton::clicked, this, [this] {
        store_.window().setOpen(Overlay::rowLayoutIntro, false);
        // Shown on its own (not through the window's sheets): close here.
        if (isVisible())
            accept();
    });
    editor_->installEventFilter(this);
    followTheme(this, config_);
    // Comes last because it reads the header's layout, the editor, the footer and the area, which
    // must all exist by now.
    measure();
}

// Covers a sheet that is deleted without passing through done.
RowLayoutIntro::~RowLayoutIntro() { markSeen(); }

// The cast holds because the constructor makes footer_ a HairlineBar and nothing assigns it again.
QColor RowLayoutIntro::footerLine() const { return static_cast<HairlineBar*>(footer_)->hairline; }

void RowLayoutIntro::applyTheme() {
    const Theme& theme = config_.theme();
    const QColor bg = Theme::color(theme.background);
    QPalette pal = theme.appearancePalette();
    for (auto group : {QPalette::Active, QPalette::Inactive})
        pal.setColor(group, QPalette::Window, bg);
    // The editor's hints and labels stand on the theme's background here.
    pal.setColor(QPalette::PlaceholderText, theme.text(Theme::TextTone::tertiary));
    setPalette(pal);
    setAutoFillBackground(true);
    const QColor text = pal.color(QPalette::WindowText);
    // A pixmap does not follow the palette, so the symbol is drawn anew here, at the sheet's
    // current pixel ratio.
    symbol_->setPixmap(SymbolPixmaps::symbol("rectangle.3.group", 34, StatusSnapshot::hexColor("#f5a623"),
                                             devicePixelRatioF()));
    setTextColor(title_, text);
    setTextColor(body_, theme.text(Theme::TextTone::secondary));
    static_cast<HairlineBar*>(footer_)->hairline = hairlineColor(theme);
    update();
}

// Starts from the height the editor wants at 560 - 2 * 28 = 504 wide, raised to at least
// minEditorArea, and lets a known screen height cut it down. The cached editorHeight_ is the uncut
// value, which eventFilter compares against.
void RowLayoutIntro::measure() {
    const int inner = sheetWidth - 2 * editorSide;
    editorHeight_ = editor_->heightForWidth(inner) + editorBottom;
    int height = std::max(editorHeight_, minEditorArea);
    if (availableHeight_ > 0) {
        QLayout* headerColumn = header_->layout();
        const int headerHeight = headerColumn->hasHeightForWidth() ? headerColumn->heightForWidth(sheetWidth)
                                                                   : header_->sizeHint().height();
        const int rest = headerHeight + footer_->sizeHint().height();
        // The earlier max keeps the upper bound from falling below the lower one, as clamp
        // requires. If the editor wants 410 and header and footer take 200, a screen of 550 gives
        // 350, while one of 300 leaves 100 and is held at 180, so the sheet is then taller than
        // the screen.
        height = std::clamp(availableHeight_ - rest, minEditorArea, height);
    }
    area_->setFixedHeight(height);
    // Its own height, not one capped at a share of the screen.
    QLayout* column = layout();
    // The body text wraps, so the total height is asked for at the sheet's width where the layout
    // supports that.
    setFixedHeight(column->hasHeightForWidth() ? column->totalHeightForWidth(sheetWidth) : column->totalSizeHint().height());
    sizeFrame();
}

// Works from the viewport's real width, not the sheet's. With a bar 14 wide the viewport is 546,
// so the editor is measured at 490 instead of 504 and may come out taller than measure assumed.
void RowLayoutIntro::sizeFrame() {
    const int width = area_->viewport()->width() > 0 ? area_->viewport()->width() : sheetWidth;
    editorFrame_->resize(width, editor_->heightForWidth(width - 2 * editorSide) + editorBottom);
}

void RowLayoutIntro::fitInto(int availableHeight) {
    availableHeight_ = availableHeight;
    measure();
}

void RowLayoutIntro::showEvent(QShowEvent* event) {
    // Zero means fitInto has given no limit yet. The parent's screen is preferred, and the height
    // found is kept for later shows.
    if (availableHeight_ == 0)
        if (QScreen* s = parentWidget() ? parentWidget()->screen() : screen())
            availableHeight_ = s->availableGeometry().height();
    // Runs before the base class handles the show, so the dialog has its final size by then.
    measure();
    QDialog::showEvent(event);
}

bool RowLayoutIntro::eventFilter(QObject* watched, QEvent* event) {
    if (watched == area_->viewport() && event->type() == QEvent::Resize)
        sizeFrame();
    if (watched == editor_ && (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize)) {
        // measure resizes the frame and so can resize the editor, which brings another event here.
        // Acting only on a changed height ends that loop, because measure has stored the new value
        // by then.
        const int before = editorHeight_;
        const int now = editor_->heightForWidth(sheetWidth - 2 * editorSide) + editorBottom;
        if (now != before)
            measure();
    }
    return QDialog::eventFilter(watched, event);
}

void RowLayoutIntro::markSeen() {
    if (!config_.rowLayoutIntroSeen())
        config_.setRowLayoutIntroSeen(true);
}

// QDialog's accept and reject both end here, so Escape counts as seen too. The flag is set before
// the base class announces the result.
void RowLayoutIntro::done(int result) {
    markSeen();
    QDialog::done(result);
}

} // namespace zorvik
