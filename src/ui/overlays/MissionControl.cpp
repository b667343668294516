/*
 * Shows the store's displayed sessions as tiles in a scrolling grid, from which a click or the
 * keyboard jumps to one. A store change first matches the tiles to the sessions and then refreshes
 * their content; a timer repeats the refresh while the dialog is shown. tiles_ holds the display
 * order, used for layout and arrow keys, and byID_ finds the same tiles by session. Choosing a
 * tile, Escape and the shortcut all close the grid by lowering the store's flag.
 */
#include "ui/overlays/MissionControl.h"

#include "models/Session.h"
#include "models/SessionStore.h"
#include "platform/Shortcuts.h"
#include "ui/kit/WidgetColors.h"
#include "ui/overlays/MissionTile.h"
#include "ui/row/SidebarItems.h"
#include "ui/kit/StatusIndicator.h"
#include "ui/kit/ThemedPanel.h"
#include "ui/kit/HairlineBar.h"
#include "ui/kit/BoxLayouts.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace zorvik {

int MissionControl::columnCount(double width) {
    const double room = width - 2 * padding;
    // n columns need n * minColumn + (n - 1) * gutter, so adding one gutter to the room makes this
    // a plain division. If minColumn were 200 and gutter 10, a room of 640 would give 650 / 210,
    // hence 3 columns taking 620. The minimum of 1 keeps later divisions by the column count valid
    // in a narrow window.
    return std::max(1, static_cast<int>(std::floor((room + gutter) / (minColumn + gutter))));
}

double MissionControl::columnWidth(double width, int columns) {
    const double room = width - 2 * padding;
    // The columns share what the gutters leave, up to maxColumn; layOutTiles() turns any width
    // left over into equal side margins.
    return std::min(maxColumn, (room - gutter * (columns - 1)) / columns);
}

MissionControl::MissionControl(SessionStore& store, const Theme& theme, QWidget* window)
    : QDialog(window, Qt::Dialog), store_(store), theme_(theme), timer_(new QTimer(this)), spinner_(new QTimer(this)) {
    setObjectName("missionControl");
    setWindowTitle("Session Overview");
    setWindowModality(Qt::WindowModal);
    setAttribute(Qt::WA_DeleteOnClose, false);
    setMinimumSize(minWidth, minHeight);
    resize(idealWidth, idealHeight);

    const QColor ink = theme.ink();
    setPalette(surfacePalette(palette(), theme, 0.88));
    setAutoFillBackground(true);

    auto* column = columnLayout(this, {}, 0);

    auto* header = rowLayout(nullptr, {16, 12, 16, 12}, 8);
    auto* title = new QLabel("Overview", this);
    title->setObjectName("overviewTitle");
    QFont big = title->font();
    big.setPointSizeF(15);
    big.setWeight(QFont::DemiBold);
    title->setFont(big);
    count_ = new QLabel(this);
    count_->setObjectName("overviewCount");
    hint_ = new QLabel(QString::fromUtf8("click a tile to jump \u00b7 esc close"), this);
    hint_->setObjectName("overviewHint");
    for (QLabel* small : {count_, hint_}) {
        QFont f = small->font();
        f.setPointSizeF(11);
        small->setFont(f);
        setTextColor(small, theme.text(Theme::TextTone::secondary));
    }
    header->addWidget(title, 0, Qt::AlignBaseline);
    header->addWidget(count_, 0, Qt::AlignBaseline);
    header->addStretch(1);
    header->addWidget(hint_, 0, Qt::AlignBaseline);
    column->addLayout(header);

    column->addWidget(dividerLine(this, "overviewDivider", Theme::blended(theme.surface(), ink, 0.12)));

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName("overviewScroll");
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll_->viewport()->setAutoFillBackground(false);
    grid_ = new QWidget(scroll_);
    grid_->setObjectName("overviewGrid");
    grid_->setAutoFillBackground(false);
    // The tiles are placed by hand, so the grid's own resizes must trigger layOutTiles(). These
    // also come when the scroll bar appears and takes width, without the dialog changing size.
    grid_->installEventFilter(this);
    scroll_->setWidget(grid_);
    column->addWidget(scroll_, 1);

    timer_->setInterval(refreshMs);
    connect(timer_, &QTimer::timeout, this, &MissionControl::tick);
    spinner_->setInterval(StatusIndicator::spinnerIntervalMs);
    connect(spinner_, &QTimer::timeout, this, [this] {
        // One phase serves all tiles, so those that spin stay in step.
        spinnerPhase_ = (spinnerPhase_ + 1) % StatusIndicator::spinnerSteps;
        for (MissionTile* t : tiles_)
            if (t->spins())
                t->advanceSpinner(spinnerPhase_);
    });
    connect(&store_, &SessionStore::changed, this, &MissionControl::storeChanged);
    // The menu's shortcut does not reach past a window-modal sheet: the
    // sheet answers it itself.
    auto* toggle = new QShortcut(Shortcuts::keySequence("sessionOverview"), this);
    connect(toggle, &QShortcut::activated, this, [this] { store_.window().setOpen(Overlay::grid, false); });
    storeChanged();
}

// Without this the connection would last until QObject's destructor, after tiles_ and byID_ are
// gone, and a change emitted in between would still call storeChanged().
MissionControl::~MissionControl() { disconnect(&store_, nullptr, this, nullptr); }

MissionTile* MissionControl::tile(const std::string& sessionID) const {
    auto it = byID_.find(sessionID);
    return it == byID_.end() ? nullptr : it->second;
}

void MissionControl::storeChanged() {
    count_->setText(SidebarCounts{0, 0, static_cast<std::int64_t>(store_.sessions().size())}.sessionsText());
    // Must precede tick(), which walks tiles_: new tiles then get their content in the same pass.
    syncTiles();
    tick();
}

// Reuses the tiles of sessions still displayed, which keeps their focus and last read. Each match
// is taken out of byID_, so what remains there has no session any more: with tiles A, B, C and
// sessions C, A, D, a tile is made for D and B is left over and deleted.
void MissionControl::syncTiles() {
    std::vector<MissionTile*> tiles;
    std::map<std::string, MissionTile*> byID;
    for (Session* s : store_.displaySessions()) {
        MissionTile* t = tile(s->id());
        if (!t) {
            t = new MissionTile(s->id(), theme_, grid_);
            t->installEventFilter(this);
            connect(t, &MissionTile::activated, this, &MissionControl::choose);
            // The tile is the connection's context, so the connection ends with it.
            connect(s, &Session::changed, t, [this, t, session = QPointer<Session>(s)] {
                if (!session)
                    return;
                refreshTile(*t, *session);
                updateSpinner();
            });
            // A child added to a parent that is already visible stays hidden until shown
            // explicitly.
            t->show();
        }
        byID_.erase(s->id());
        byID.emplace(s->id(), t);
        tiles.push_back(t);
    }
    for (auto& [id, gone] : byID_)
        gone->deleteLater();
    // Comparing the pointers in order catches added, removed and moved tiles alike; a change that
    // touches none of these skips the layout.
    const bool order = tiles != tiles_;
    tiles_ = std::move(tiles);
    byID_ = std::move(byID);
    if (order) {
        // Tab follows the grid's order.
        for (size_t i = 1; i < tiles_.size(); ++i)
            setTabOrder(tiles_[i - 1], tiles_[i]);
        layOutTiles();
    }
}

void MissionControl::tick() {
    for (MissionTile* t : tiles_)
        if (Session* s = store_.session(t->sessionID()))
            refreshTile(*t, *s);
    updateSpinner();
}

void MissionControl::updateSpinner() {
    const bool spin = isVisible() && std::any_of(tiles_.begin(), tiles_.end(), [](MissionTile* t) { return t->spins(); });
    // Calling start() on a running timer would begin its interval again, so frequent refreshes
    // could hold back the next spinner step.
    if (spin != spinner_->isActive())
        spin ? spinner_->start() : spinner_->stop();
}

void MissionControl::refreshTile(MissionTile& tile, Session& session) {
    tile.setFocusedSession(store_.focusedSessionID() == session.id());
    if (!session.agent().status().transcriptPath) {
        // Forgets the old conversation, so it does not reappear if a transcript path is set later.
        tile.lastRead.reset();
        tile.setContent(TileContent::of(session, std::nullopt));
        return;
    }
    // Until the first read answers, the excerpt stays blank rather than
    // showing the screen an agent's conversation is about to replace.
    tile.setContent(tile.lastRead ? TileContent::of(session, *tile.lastRead)
                                  : TileContent::of(session, std::nullopt, false));
    // Refreshes come from the timer, the store and the session, and may outpace a slow read. One
    // read per tile is enough: a later tick asks again.
    if (tile.readInFlight)
        return;
    // Set before the call, so that an answer delivered at once still clears it.
    tile.readInFlight = true;
    // The answer may arrive after the tile or the session is gone, hence the two guarded pointers.
    // The content is built from the session as it is when the answer comes, not when it was asked
    // for.
    session.conversationPreview(TileContent::maxEntries,
                                [t = QPointer<MissionTile>(&tile), s = QPointer<Session>(&session)](auto entries) {
                                    if (!t)
                                        return;
                                    t->readInFlight = false;
                                    t->lastRead = entries;
                                    if (s)
                                        t->setContent(TileContent::of(*s, entries));
                                });
}

void MissionControl::layOutTiles() {
    const double width = grid_->width();
    columns_ = columnCount(width);
    const double columnW = columnWidth(width, columns_);
    const double used = columns_ * columnW + (columns_ - 1) * gutter;
    // Centres the columns when maxColumn leaves room over. With a padding of 20, a gutter of 10
    // and two columns of 300 in a width of 800, used is 610 and left is 20 + (760 - 610) / 2 = 95.
    const double left = padding + std::max(0.0, (width - 2 * padding - used) / 2);
    const int n = static_cast<int>(tiles_.size());
    for (int i = 0; i < n; ++i) {
        const int row = i / columns_, col = i % columns_;
        const double x = left + col * (columnW + gutter);
        const double y = padding + row * (MissionTile::tileHeight + gutter);
        tiles_[size_t(i)]->setGeometry(QRectF(x, y, columnW, MissionTile::tileHeight).toRect());
    }
    // Rounds up: 7 tiles in 3 columns make 9 / 3 = 3 rows. No tiles make 0 rows, and the height is
    // then just the padding.
    const int rows = (n + columns_ - 1) / columns_;
    const int height = static_cast<int>(
        std::ceil(2 * padding + rows * MissionTile::tileHeight + std::max(0, rows - 1) * gutter));
    // The minimum height is what makes the scroll area scroll. Changing it can resize the grid and
    // bring layOutTiles() back through the event filter; an unchanged height ends that round.
    if (grid_->minimumHeight() != height)
        grid_->setMinimumHeight(height);
}

void MissionControl::moveKeyboard(int step) {
    auto it = std::find(tiles_.begin(), tiles_.end(), focusWidget());
    if (it == tiles_.end())
        return;
    // Steps run in reading order, so Right at a row's end goes on to the next row. With 7 tiles in
    // 3 columns, Down from tile 2 reaches 5, but from 5 it would be 8, which is out of range, and
    // the focus stays.
    const auto at = static_cast<int>(it - tiles_.begin()) + step;
    if (at < 0 || at >= static_cast<int>(tiles_.size()))
        return;
    MissionTile* next = tiles_[size_t(at)];
    next->setFocus(Qt::ShortcutFocusReason);
    scroll_->ensureWidgetVisible(next, 0, static_cast<int>(padding));
}

void MissionControl::choose(const std::string& sessionID) {
    // The session may have gone since the tile was last synced; the grid closes either way.
    if (store_.session(sessionID))
        store_.focus(sessionID);
    store_.window().setOpen(Overlay::grid, false);
}

// Replaces QDialog's own hiding on Escape, so the flag stays the one record of whether the grid is
// open.
void MissionControl::reject() { store_.window().setOpen(Overlay::grid, false); }

void MissionControl::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Store changes reach the tiles even while hidden; the timed refresh is what waits for the
    // dialog to be shown.
    timer_->start();
    updateSpinner();
    // The keyboard starts on the focused session's tile.
    MissionTile* start = nullptr;
    if (const auto& focused = store_.focusedSessionID())
        start = tile(*focused);
    if (!start && !tiles_.empty())
        start = tiles_.front();
    if (start) {
        start->setFocus(Qt::ActiveWindowFocusReason);
        scroll_->ensureWidgetVisible(start, 0, static_cast<int>(padding));
    }
}

void MissionControl::hideEvent(QHideEvent* event) {
    timer_->stop();
    spinner_->stop();
    QDialog::hideEvent(event);
}

bool MissionControl::eventFilter(QObject* watched, QEvent* event) {
    if (watched == grid_ && event->type() == QEvent::Resize) {
        layOutTiles();
    } else if (event->type() == QEvent::KeyPress && qobject_cast<MissionTile*>(watched)) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Up and Down step by the latest layout's column count, which keeps the focus in its
        // column.
        const int step = key->key() == Qt::Key_Left    ? -1
                         : key->key() == Qt::Key_Right ? 1
                         : key->key() == Qt::Key_Up    ? -columns_
                         : key->key() == Qt::Key_Down  ? columns_
                                                       : 0;
        if (step != 0 && key->modifiers() == Qt::NoModifier) {
            moveKeyboard(step);
            // Consumed even if the focus could not move, so an arrow at the grid's edge does not
            // scroll the area instead.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace zorvik
