// The interned tables: pens (a style and a link), links and clusters, and
// reclaiming the entries nothing uses any more. Reclaiming marks what the
// screens, the pens, the caches and the held ids use when it begins, then
// frees the rest a slice at a time, checking each id against the scrollback
// (read once per line, see ScrollbackRefs). It begins only once the tables
// grew by as much as they held after the last time plus a screen's worth,
// and each step reads a few ids per entry made since the step before, so
// its cost is a few steps per new entry (any number of distinct styles,
// links and clusters costs O(1) each) and no one call pays for all of it.
#include "vt/Terminal.h"

namespace zorvik::vt {

namespace {

// New entries before the first reclaim, and at least between two.
constexpr size_t kMinReclaimGrowth = 1u << 16;
// Ids a step reads at least, so that what every step costs anyway (reading
// the lines that reached the scrollback since) is spread over enough of
// them: some tens of microseconds.
constexpr size_t kStepIds = 4096;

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
    reclaimNow();
    return clusters_.add(utf8).value_or(UINT32_MAX);
}

void Terminal::markScreens() {
    Reclaiming& r = reclaiming_;
    std::vector<Cell> scratch;
    for (const Buffer* b : {&normal_, &alt_}) {
        // The normal buffer's scrollback is ScrollbackRefs'; the alternate one has none.
        const int from = b == &normal_ ? b->grid.screenTop() : 0;
        for (int i = from; i < b->grid.lineCount(); ++i)
            ScrollbackRefs::forEachRef(
                b->grid.line(i), scratch,
                [&](uint32_t id) {
                    if (id < r.pens.size()) r.pens[id] = true;
                },
                [&](uint32_t id) {
                    if (id < r.clusters.size()) r.clusters[id] = true;
                });
    }
}

void Terminal::beginReclaim() {
    Reclaiming& r = reclaiming_;
    r.pens.assign(pens_.slotCount(), false);
    r.clusters.assign(clusters_.slotCount(), false);
    r.links.assign(links_.slotCount(), false);
    markScreens();
    auto markPen = [&](uint32_t id) {
        if (id < r.pens.size()) r.pens[id] = true;
    };
    auto markCode = [&](uint32_t code) {
        const Cell cell{code, 0};
        if (cell.isCluster() && cell.clusterId() < r.clusters.size()) r.clusters[cell.clusterId()] = true;
    };
    auto markLink = [&](uint32_t id) {
        if (id < r.links.size()) r.links[id] = true;
    };
    markPen(penId_);
    if (eraseStyleValid_) markPen(eraseStyleId_);
    for (uint32_t id : heldPens_) markPen(id);
    // The saved cursors keep their pens as styles, interned again when restored.
    // What the caches hold may be found there again while the reclaim goes on.
    for (const PenCacheSet& set : penCache_)
        for (uint32_t id : set.id) markPen(id);
    markCode(lastCode_);
    markCode(joinedCode_);
    for (const JoinCacheEntry& e : joinCache_)
        if (e.idPlus1 != 0) {
            markCode(e.base);
            markCode(Cell::kClusterBit | (e.idPlus1 - 1));
        }
    for (uint32_t id : heldLinks_) markLink(id);
    markLink(linkId_);
    links_.forEachCached(markLink);
    pens_.beginSweep();
    clusters_.beginSweep();
    links_.beginSweep();
    r.penLinksNext = 0;
    r.phase = Reclaiming::Phase::Pens;
    // Every pen is read twice (swept, then for its link), every cluster and
    // link twice (swept, then maybe compacted), all by the time half the
    // entries the next reclaim waits for were made.
    const size_t ids = 2 * (size_t(pens_.slotCount()) + clusters_.slotCount() + links_.slotCount());
    const size_t entries = tableEntries();
    const size_t growth = (entries / 2 + 2 * size_t(cols_) * size_t(rows_) + kMinReclaimGrowth) / 2;
    r.perEntry = std::max<size_t>(1, (ids + growth - 1) / growth);
    r.entriesAtStep = entries;
    r.made = 0;
    reclaimAt_ = entries + (kStepIds + r.perEntry - 1) / r.perEntry;
}

void Terminal::reclaimStep() {
    Reclaiming& r = reclaiming_;
    if (r.phase == Reclaiming::Phase::Idle) {
        beginReclaim();
        return;
    }
    const size_t entries = tableEntries();
    const size_t made = entries - std::min(entries, r.entriesAtStep);
    r.made += made;
    reclaimSome(std::max(kStepIds, made * r.perEntry));
    if (r.phase == Reclaiming::Phase::Idle) return;
    r.entriesAtStep = tableEntries();
    reclaimAt_ = r.entriesAtStep + (kStepIds + r.perEntry - 1) / r.perEntry;
}

void Terminal::finishReclaim() {
    while (reclaiming_.phase != Reclaiming::Phase::Idle) reclaimSome(SIZE_MAX);
}

void Terminal::reclaimNow() {
    finishReclaim();  // it frees only what nothing used when it began
    beginReclaim();
    finishReclaim();
}

void Terminal::reclaimSome(size_t ids) {
    using Phase = Reclaiming::Phase;
    Reclaiming& r = reclaiming_;
    scrollbackRefs_.read(normal_.grid);
    // Takes up to `ids` of the `left` ids of the current phase, and moves on
    // to `next` once it took them all.
    auto take = [&](size_t left, Phase next) {
        const uint32_t n = uint32_t(std::min(ids, left));
        ids -= n;
        if (n == left) r.phase = next;
        return n;
    };
    uint32_t freed = 0;
    while (ids > 0 && r.phase != Phase::Idle) {
        switch (r.phase) {
        case Phase::Pens:
            freed += pens_.sweepSome(
                take(pens_.sweepLeft(), Phase::Clusters),
                [&](uint32_t id) {
                    return (id < r.pens.size() && r.pens[id]) || scrollbackRefs_.holdsPen(id);
                },
                [](uint32_t) {});
            break;
        case Phase::Clusters:
            freed += clusters_.sweepSome(take(clusters_.sweepLeft(), Phase::PenLinks), [&](uint32_t id) {
                return (id < r.clusters.size() && r.clusters[id]) || scrollbackRefs_.holdsCluster(id);
            });
            break;
        case Phase::PenLinks: {
            // Links live on in the pens that name them: those swept above
            // and kept. A pen made since names a link made or found since.
            const uint32_t from = r.penLinksNext;
            r.penLinksNext += take(r.pens.size() - from, Phase::Links);
            for (uint32_t id = from; id < r.penLinksNext; ++id)
                if (pens_.contains(id) && linkOf(id) < r.links.size()) r.links[linkOf(id)] = true;
            break;
        }
        case Phase::Links:
            freed += links_.sweepSome(take(links_.sweepLeft(), Phase::Compact), [&](uint32_t id) {
                return id < r.links.size() && r.links[id];
            });
            if (r.phase == Phase::Compact && (links_.beginCompactIfDue() | clusters_.beginCompactIfDue()))
                ids = 0;  // copying starts next step, once the new block's first pages are in
            break;
        case Phase::Compact: {
            const uint32_t n = uint32_t(std::min<size_t>(ids, UINT32_MAX));
            if (links_.compactLeft() != 0) ids -= links_.compactSome(n);
            else if (clusters_.compactLeft() != 0) ids -= clusters_.compactSome(n);
            if (links_.compactLeft() == 0 && clusters_.compactLeft() == 0) r.phase = Phase::Idle;
            break;
        }
        case Phase::Idle: break;
        }
    }
    // An id checked against its value names it until an id is freed.
    if (freed != 0) ++styleSweeps_;
    if (r.phase == Phase::Idle) {
        r.pens.clear();
        r.clusters.clear();
        r.links.clear();
        scheduleReclaim();
        r.made = 0;
    }
}

void Terminal::scheduleReclaim() {
    // The next reclaim waits for half as many new entries as the last one
    // kept, and at least both screens' worth: each reclaim's reading is paid
    // for by entries made since the last. Those made while it went on are
    // live now but were never its to free.
    const size_t live = tableEntries();
    const size_t kept = live - std::min(live, reclaiming_.made);
    reclaimAt_ = live + kept / 2 + 2 * size_t(cols_) * size_t(rows_) + kMinReclaimGrowth;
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
