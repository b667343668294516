#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "vt/PagedArray.h"

namespace zorvik::vt {

// Values named by small ids, stored without an index to find them by value:
// add() puts a value under a free id, and now and then its owner marks the
// ids still in use and sweep() frees the rest for reuse, so ids in cells
// stay valid and never move. For values that are mostly new (a program
// writing a new colour pair every word), where looking for an equal one
// would cost a cache miss or two per value for nothing: the owner keeps a
// small cache of the values it met lately and adds the others, so a value
// may be stored under more than one id. Every step is O(1) except sweep(),
// which reads the table once in order; sweepSome() does the same a slice
// at a time, so no one call reads more than it is asked to.
// The values live in a PagedArray: growing copies nothing and writes each
// value as its id is first handed out.
// Role: part of the engine; same thread as its owner; owns its values.
template <typename Key>
class SlotTable {
public:
    // Ids below `reserved` are never handed out (0 often means "none").
    SlotTable(uint32_t capacity, uint32_t reserved) : capacity_(capacity), reserved_(reserved) {
        for (uint32_t id = 0; id < reserved; ++id) values_.grow();
        live_.assign(reserved, true);
    }

    // A new id naming `key`; nothing when every id the capacity allows is taken.
    std::optional<uint32_t> add(Key key) {
        uint32_t id;
        if (freeCount_ != 0) {
            id = free_[--freeCount_];
            live_[id] = true;
        } else if (values_.size() < capacity_) {
            id = values_.size();
            values_.grow();
            live_.push_back(true);
        } else {
            return std::nullopt;
        }
        values_[id] = std::move(key);
        ++live_count_;
        return id;
    }

    // Frees every id `used` does not mark; reserved ids stay. The freed
    // ids are handed out again lowest first, so a table that shrank fills
    // from its start. Answers how many ids it freed; onFree(id) hears of
    // each while at(id) still holds its value.
    uint32_t sweep(const std::vector<bool>& used) {
        return sweep(used, [](uint32_t) {});
    }
    template <typename OnFree>
    uint32_t sweep(const std::vector<bool>& used, OnFree&& onFree) {
        beginSweep();
        return sweepSome(
            UINT32_MAX, [&](uint32_t id) { return id < used.size() && used[id]; }, onFree);
    }

    // The same a slice at a time: beginSweep() starts a sweep of the ids
    // handed out so far, then each sweepSome() reads the next `count` of
    // them, highest first, and frees those used(id) does not keep. Until
    // the sweep reads a free id it is not handed out again, so add() meanwhile
    // hands out only ids the sweep has passed, or new ones past its end:
    // what add() hands out is never freed by the sweep under way, and used()
    // need only answer for the ids that existed when it began.
    void beginSweep() {
        freeCount_ = 0;
        sweepNext_ = values_.size();
    }
    // Ids the sweep under way has still to read; 0 when none is.
    [[nodiscard]] uint32_t sweepLeft() const { return sweepNext_ > reserved_ ? sweepNext_ - reserved_ : 0; }
    template <typename Used, typename OnFree>
    uint32_t sweepSome(uint32_t count, Used&& used, OnFree&& onFree) {
        uint32_t freed = 0;
        for (; count > 0 && sweepNext_ > reserved_; --count) {
            const uint32_t id = --sweepNext_;
            if (live_[id]) {
                if (used(id)) continue;
                onFree(id);
                values_[id] = Key{};
                live_[id] = false;
                ++freed;
            }
            if (freeCount_ == free_.size()) free_.grow();
            free_[freeCount_++] = id;
        }
        live_count_ -= freed;
        return freed;
    }

    // Calls visit(id, key) for every id that exists now.
    template <typename F>
    void forEachLive(F&& visit) const {
        for (uint32_t id = 0; id < values_.size(); ++id)
            if (live_[id]) visit(id, values_[id]);
    }

    // The same, letting visit change the values in place.
    template <typename F>
    void forEachLiveMutable(F&& visit) {
        forEachLiveMutable(0, values_.size(), visit);
    }
    // Only for the ids in [from, to).
    template <typename F>
    void forEachLiveMutable(uint32_t from, uint32_t to, F&& visit) {
        for (uint32_t id = from; id < to && id < values_.size(); ++id)
            if (live_[id]) visit(id, values_[id]);
    }

    [[nodiscard]] uint32_t capacity() const { return capacity_; }
    [[nodiscard]] const Key& at(uint32_t id) const { return values_[id < values_.size() ? id : 0]; }
    [[nodiscard]] bool contains(uint32_t id) const { return id < values_.size() && live_[id]; }
    [[nodiscard]] uint32_t slotCount() const { return values_.size(); }
    // Ids handed out by add() and not freed since.
    [[nodiscard]] uint32_t liveCount() const { return live_count_; }
    // For the reserved entries, which add() never hands out.
    void setReserved(uint32_t id, const Key& key) { values_[id] = key; }

private:
    uint32_t capacity_;
    uint32_t reserved_;
    PagedArray<Key> values_;  // a value per id handed out so far, live or freed
    std::vector<bool> live_;
    // Freed ids, the lowest last: the first freeCount_ of free_, whose pages
    // stay once grown, so no step copies the list or waits for its memory.
    PagedArray<uint32_t> free_;
    uint32_t freeCount_ = 0;
    uint32_t live_count_ = 0;
    uint32_t sweepNext_ = 0;  // the sweep under way reads the ids below this next
};

}  // namespace zorvik::vt
