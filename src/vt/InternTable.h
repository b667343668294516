#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace zorvik::vt {

// Values shared by many cells, stored once and named by a small id. The
// table grows as values come; now and then its owner marks the ids still in
// use and sweep() frees the rest for reuse, so ids in cells stay valid and
// never move. The capacity is what the owner's ids can name.
// Keys are found through an open-addressed index of ids (linear probing,
// at most half full). Each slot keeps the low 32 bits of its key's hash
// beside the id, so a lookup reads an entry only when the hashes agree: a
// key never seen before (a new link every word, a new cluster every
// letter) costs the slots alone, not an entry, nor a string's heap
// buffer, per slot it passes; and growing or erasing never hashes a key
// again.
template <typename Key, typename Hash = std::hash<Key>>
class InternTable {
public:
    // Ids below `reserved` are never handed out (0 often means "none").
    InternTable(uint32_t capacity, uint32_t reserved) : capacity_(capacity), reserved_(reserved) {
        entries_.resize(reserved);
        live_.assign(reserved, true);
    }

    // The id of `key`, adding it when there is room; nothing when the table
    // is full. `key` may be any type the hash takes that compares with and
    // converts to a Key (a string_view for string keys, found without a
    // string made for it).
    std::optional<uint32_t> intern(const Key& key) { return internProbe(key); }
    template <typename Probe>
        requires(!std::is_convertible_v<const Probe&, Key>)
    std::optional<uint32_t> intern(const Probe& key) {
        return internProbe(key);
    }

    // Ids that exist now; `used` marks those still referenced. Reserved ids
    // stay. Answers how many ids it freed.
    // When many go at once, the index is built again from its own slots in
    // one pass rather than erased from slot by slot, each a cache miss.
    uint32_t sweep(const std::vector<bool>& used) {
        const size_t firstFreed = free_.size();
        for (uint32_t id = reserved_; id < entries_.size(); ++id) {
            if (!live_[id] || (id < used.size() && used[id])) continue;
            live_[id] = false;
            free_.push_back(id);
        }
        const auto freed = uint32_t(free_.size() - firstFreed);
        if (size_t(freed) * 4 > indexed_) {
            keepLiveSlots();
        } else {
            for (size_t i = firstFreed; i < free_.size(); ++i) erase(free_[i]);
        }
        for (size_t i = firstFreed; i < free_.size(); ++i) entries_[free_[i]] = Key{};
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
        const uint32_t hash = hashOf(key);
        if (!slots_.empty())
            if (const uint64_t found = slots_[slotOf(key, hash)]) erase(idIn(found));
        entries_[id] = key;
        insert(id, hash);
    }

private:
    template <typename Probe>
    std::optional<uint32_t> internProbe(const Probe& key) {
        const uint32_t hash = hashOf(key);
        if (!slots_.empty())
            if (const uint64_t found = slots_[slotOf(key, hash)]) return idIn(found);
        uint32_t id;
        if (!free_.empty()) {
            id = free_.back();
            free_.pop_back();
            entries_[id] = Key(key);
            live_[id] = true;
        } else if (entries_.size() < capacity_) {
            id = uint32_t(entries_.size());
            entries_.emplace_back(key);
            live_.push_back(true);
        } else {
            return std::nullopt;
        }
        insert(id, hash);
        return id;
    }

    uint32_t capacity_;
    uint32_t reserved_;
    std::vector<Key> entries_;
    std::vector<bool> live_;
    std::vector<uint32_t> free_;
    // The index: in each used slot, the key's hash in the high 32 bits and
    // id + 1 in the low ones; 0 in a free slot. A power of two long, never
    // more than half full.
    std::vector<uint64_t> slots_;
    uint32_t indexed_ = 0;

    template <typename Probe>
    [[nodiscard]] static uint32_t hashOf(const Probe& key) {
        if constexpr (std::is_same_v<Probe, Key>) return uint32_t(Hash{}(key));
        else return uint32_t(std::hash<Probe>{}(key));
    }
    [[nodiscard]] static uint64_t slotValue(uint32_t id, uint32_t hash) { return uint64_t(hash) << 32 | (id + 1); }
    [[nodiscard]] static uint32_t idIn(uint64_t slot) { return uint32_t(slot) - 1; }
    [[nodiscard]] static uint32_t hashIn(uint64_t slot) { return uint32_t(slot >> 32); }
    [[nodiscard]] size_t home(uint32_t hash) const { return hash & (slots_.size() - 1); }

    // The slot holding `key` (whose hash is `hash`), or the free slot where it would go.
    template <typename Probe>
    [[nodiscard]] size_t slotOf(const Probe& key, uint32_t hash) const {
        const size_t mask = slots_.size() - 1;
        size_t i = home(hash);
        for (uint64_t s; (s = slots_[i]) != 0; i = (i + 1) & mask)
            if (hashIn(s) == hash && entries_[idIn(s)] == key) break;
        return i;
    }
    // The first free slot from the home of `hash` on.
    [[nodiscard]] size_t freeSlot(uint32_t hash) const {
        size_t i = home(hash);
        while (slots_[i] != 0) i = (i + 1) & (slots_.size() - 1);
        return i;
    }

    // Indexes entries_[id], whose key is not indexed yet.
    void insert(uint32_t id, uint32_t hash) {
        if (size_t(indexed_ + 1) * 2 > slots_.size()) {
            std::vector<uint64_t> old(std::max<size_t>(64, slots_.size() * 2), 0);
            old.swap(slots_);
            for (const uint64_t s : old)
                if (s != 0) slots_[freeSlot(hashIn(s))] = s;
        }
        slots_[freeSlot(hash)] = slotValue(id, hash);
        ++indexed_;
    }

    // Builds the index again from the slots of ids still live.
    void keepLiveSlots() {
        std::vector<uint64_t> old(slots_.size(), 0);
        old.swap(slots_);
        indexed_ = 0;
        for (const uint64_t s : old)
            if (s != 0 && live_[idIn(s)]) {
                slots_[freeSlot(hashIn(s))] = s;
                ++indexed_;
            }
    }

    // Takes entries_[id]'s key out of the index, moving back the entries
    // after it in its run whose home slot the hole now cuts them off from.
    void erase(uint32_t id) {
        const size_t mask = slots_.size() - 1;
        size_t hole = slotOf(entries_[id], hashOf(entries_[id]));
        if (slots_[hole] == 0 || idIn(slots_[hole]) != id) return;
        for (size_t next = (hole + 1) & mask; slots_[next] != 0; next = (next + 1) & mask) {
            const size_t want = home(hashIn(slots_[next]));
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
