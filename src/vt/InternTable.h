#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zorvik::vt {

// Values shared by many cells, stored once and named by a small id. The
// table grows as values come; now and then its owner marks the ids still in
// use and sweep() frees the rest for reuse, so ids in cells stay valid and
// never move. The capacity is what the owner's ids can name.
// Keys are found through an open-addressed index of ids (linear probing,
// at most half full): a lookup reads a slot or two and the entry itself,
// where a node-based map would chase a pointer to a node of its own, and
// a program writing a new colour for every word looks up a new key for
// each.
template <typename Key, typename Hash = std::hash<Key>>
class InternTable {
public:
    // Ids below `reserved` are never handed out (0 often means "none").
    InternTable(uint32_t capacity, uint32_t reserved) : capacity_(capacity), reserved_(reserved) {
        entries_.resize(reserved);
        live_.assign(reserved, true);
    }

    // The id of `key`, adding it when there is room; nothing when the table is full.
    std::optional<uint32_t> intern(const Key& key) {
        if (const uint32_t found = slots_.empty() ? 0 : slots_[slotOf(key)]) return found - 1;
        uint32_t id;
        if (!free_.empty()) {
            id = free_.back();
            free_.pop_back();
            entries_[id] = key;
            live_[id] = true;
        } else if (entries_.size() < capacity_) {
            id = uint32_t(entries_.size());
            entries_.push_back(key);
            live_.push_back(true);
        } else {
            return std::nullopt;
        }
        insert(id);
        return id;
    }

    // Ids that exist now; `used` marks those still referenced. Reserved ids
    // stay. Answers how many ids it freed.
    uint32_t sweep(const std::vector<bool>& used) {
        uint32_t freed = 0;
        for (uint32_t id = reserved_; id < entries_.size(); ++id) {
            if (!live_[id] || (id < used.size() && used[id])) continue;
            erase(id);
            entries_[id] = Key{};
            live_[id] = false;
            free_.push_back(id);
            ++freed;
        }
        return freed;
    }
    [[nodiscard]] uint32_t capacity() const { return capacity_; }
    // Calls visit(id, key) for every id that exists now.
    template <typename F>
    void forEachLive(F&& visit) const {
        for (uint32_t id = 0; id < entries_.size(); ++id)
            if (live_[id]) visit(id, entries_[id]);
    }

    [[nodiscard]] const Key& at(uint32_t id) const { return entries_[id < entries_.size() ? id : 0]; }
    [[nodiscard]] bool contains(uint32_t id) const { return id < entries_.size() && live_[id]; }
    [[nodiscard]] uint32_t slotCount() const { return uint32_t(entries_.size()); }
    [[nodiscard]] uint32_t liveCount() const { return indexed_; }
    // For the reserved entries, which intern() never sees.
    void setReserved(uint32_t id, const Key& key) {
        if (!slots_.empty())
            if (const uint32_t found = slots_[slotOf(key)]) erase(found - 1);
        entries_[id] = key;
        insert(id);
    }

private:
    uint32_t capacity_;
    uint32_t reserved_;
    std::vector<Key> entries_;
    std::vector<bool> live_;
    std::vector<uint32_t> free_;
    // The index: id + 1 in each used slot, 0 in a free one; a power of two
    // long, never more than half full.
    std::vector<uint32_t> slots_;
    uint32_t indexed_ = 0;

    [[nodiscard]] size_t home(const Key& key) const { return Hash{}(key) & (slots_.size() - 1); }

    // The slot holding `key`, or the free slot where it would go.
    [[nodiscard]] size_t slotOf(const Key& key) const {
        size_t i = home(key);
        while (slots_[i] != 0 && !(entries_[slots_[i] - 1] == key)) i = (i + 1) & (slots_.size() - 1);
        return i;
    }

    // Indexes entries_[id], whose key is not indexed yet.
    void insert(uint32_t id) {
        if (size_t(indexed_ + 1) * 2 > slots_.size()) {
            std::vector<uint32_t> old(std::max<size_t>(64, slots_.size() * 2), 0);
            old.swap(slots_);
            for (const uint32_t s : old)
                if (s != 0) slots_[slotOf(entries_[s - 1])] = s;
        }
        slots_[slotOf(entries_[id])] = id + 1;
        ++indexed_;
    }

    // Takes entries_[id]'s key out of the index, moving back the entries
    // after it in its run whose home slot the hole now cuts them off from.
    void erase(uint32_t id) {
        const size_t mask = slots_.size() - 1;
        size_t hole = slotOf(entries_[id]);
        if (slots_[hole] != id + 1) return;
        for (size_t next = (hole + 1) & mask; slots_[next] != 0; next = (next + 1) & mask) {
            const size_t want = home(entries_[slots_[next] - 1]);
            // It stays when its home lies cyclically after the hole and up to itself.
            const bool stays = hole <= next ? (want > hole && want <= next) : (want > hole || want <= next);
            if (stays) continue;
            slots_[hole] = slots_[next];
            hole = next;
        }
        slots_[hole] = 0;
        --indexed_;
    }
};

}  // namespace zorvik::vt
