// The interned tables: pens (a style and a link), links and clusters, and
// reclaiming the entries nothing uses any more. Reclaiming marks what the
// screens, the scrollback (read once per line, see ScrollbackRefs), the
// pens and the held ids use and frees the rest. It runs only once the
// tables grew by as much as they held after the last time plus a screen's
// worth, so its cost is a few steps per new entry: any number of distinct
// styles, links and clusters costs O(1) each.
#include "vt/Terminal.h"

namespace zorvik::vt {

namespace {

// New entries before the first reclaim, and at least between two.
constexpr size_t kMinReclaimGrowth = 1u << 16;

}  // namespace

uint32_t Terminal::internPen(const Pen& pen) {
    if (pen == Pen{}) return 0;
    const PenCacheSet& set = penCache_[PenHash{}(pen) & (kPenSets - 1)];
    for (uint32_t w = 0; w < kPenWays; ++w)
        if (set.id[w] != 0 && set.pen[w] == pen) return set.id[w];
    return internPenMissed(pen);
}

uint32_t Terminal::internPenMissed(const Pen& pen) {
    // The table has room for more pens than memory can hold cells naming them.
    const uint32_t id = pens_.add(pen).value_or(0);
    PenCacheSet& set = penCache_[PenHash{}(pen) & (kPenSets - 1)];
    for (uint32_t w = kPenWays - 1; w > 0; --w) {
        set.pen[w] = set.pen[w - 1];
        set.id[w] = set.id[w - 1];
    }
    set.pen[0] = pen;
    set.id[0] = id;
    return id;
}

uint32_t Terminal::internLink(std::string_view payload) {
    reclaimIfDue();
    return links_.intern(payload).value_or(0);
}

uint32_t Terminal::addCluster(std::string_view utf8) {
    reclaimIfDue();
    if (auto id = clusters_.add(utf8)) return *id;
    // Every cluster id is taken by a cell: more than the grid can show and
    // keep. The character stays as it was.
    reclaim();
    return clusters_.add(utf8).value_or(UINT32_MAX);
}

void Terminal::reclaim() {
    std::vector<bool> pens(pens_.slotCount(), false), links(links_.slotCount(), false),
        clusters(clusters_.slotCount(), false);
    scrollbackRefs_.mark(normal_.grid, pens, clusters);
    auto markPen = [&](uint32_t id) {
        if (id < pens.size()) pens[id] = true;
    };
    auto markCluster = [&](uint32_t id) {
        if (id < clusters.size()) clusters[id] = true;
    };
    std::vector<Cell> scratch;
    for (const Buffer* b : {&normal_, &alt_}) {
        // The normal buffer's scrollback is marked above; the alternate one has none.
        const int from = b == &normal_ ? b->grid.screenTop() : 0;
        for (int i = from; i < b->grid.lineCount(); ++i)
            ScrollbackRefs::forEachRef(b->grid.line(i), scratch, markPen, markCluster);
    }
    markPen(penId_);
    if (eraseStyleValid_) markPen(eraseStyleId_);
    for (uint32_t id : heldPens_) markPen(id);
    if (Cell{lastCode_, 0}.isCluster()) markCluster(Cell{lastCode_, 0}.clusterId());
    // The saved cursors keep their pens as styles, interned again when restored.
    pens_.sweep(pens);
    // Links live on in the pens that name them.
    pens_.forEachLive([&](uint32_t, const Pen& pen) {
        if (pen.link < links.size()) links[pen.link] = true;
    });
    for (uint32_t id : heldLinks_)
        if (id < links.size()) links[id] = true;
    if (linkId_ < links.size()) links[linkId_] = true;
    links_.sweep(links);
    clusters_.sweep(clusters);
    ++styleSweeps_;
    // Cached pens stay while their ids do: a pen never changes while it lives.
    for (PenCacheSet& set : penCache_)
        for (uint32_t& id : set.id)
            if (!pens_.contains(id)) id = 0;
    for (auto& e : joinCache_) e.idPlus1 = 0;
    joinedCode_ = 0;
    scheduleReclaim();
}

void Terminal::scheduleReclaim() {
    // The next reclaim waits for half as many new entries as live ones, and
    // at least both screens' worth: each reclaim's reading is paid for by
    // entries made since the last.
    const size_t live = tableEntries();
    reclaimAt_ = live + live / 2 + 2 * size_t(cols_) * size_t(rows_) + kMinReclaimGrowth;
    reclaimedTo_ = live;
}

void Terminal::setAttribute(const Style& s) {
    if (s == attr_ && penId_ != 0) return;
    reclaimIfDue();
    attr_ = s;
    penId_ = internPen(Pen{s, linkId_});
    eraseStyleValid_ = false;
}

void Terminal::setLink(uint32_t link) {
    if (link == linkId_) return;
    linkId_ = link;
    penId_ = internPen(Pen{attr_, link});
}

uint32_t Terminal::eraseStyle() {
    // Erasing paints blanks in the current background only, as xterm does; with
    // the default background the cells are left untouched.
    if (!eraseStyleValid_) {
        Style e;
        if (!isDefaultColor(attr_.bg)) e.bg = attr_.bg;
        eraseStyleId_ = internPen(Pen{e, 0});
        eraseStyleValid_ = true;
    }
    return eraseStyleId_;
}

}  // namespace zorvik::vt
