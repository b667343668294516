#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "vt/SlotTable.h"

namespace zorvik::vt {

// Values shared by many cells, stored once and named by a small id: a
// SlotTable with an index to find each value's id. The table grows as
// values come; now and then its owner marks the ids still in use and
// sweep() frees the rest for reuse, so ids in cells stay valid and never
// move. The capacity is what the owner's ids can name.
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
    InternTable(uint32_t capacity, uint32_t reserved) : store_(capacity, reserved), hashes_(reserved, 0) {}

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
    // stay. Answers how many ids it freed. When many go at once, the index
    // is built again from its own slots in one pass rather than erased from
    // slot by slot, each a cache miss.
    uint32_t sweep(const std::vector<bool>& used) {
        std::vector<uint32_t> freed;
        store_.sweep(used, [&](uint32_t id) { freed.push_back(id); });
        if (freed.size() * 4 > indexed_) {
            keepLiveSlots();
        } else {
            for (const uint32_t id : freed) erase(id);
        }
        return uint32_t(freed.size());
    }
    [[nodiscard]] uint32_t capacity() const { return store_.capacity(); }
    // Calls visit(id, key) for every id that exists now.
    template <typename F>
    void forEachLive(F&& visit) const {
        store_.forEachLive(visit);
    }

    [[nodiscard]] const Key& at(uint32_t id) const { return store_.at(id); }
    [[nodiscard]] bool contains(uint32_t id) const { return store_.contains(id); }
    [[nodiscard]] uint32_t slotCount() const { return store_.slotCount(); }
    [[nodiscard]] uint32_t liveCount() const { return indexed_; }
    // For the reserved entries, which intern() never sees.
    void setReserved(uint32_t id, const Key& key) {
        const uint32_t hash = hashOf(key);
        if (!slots_.empty())
            if (const uint64_t found = slots_[slotOf(key, hash)]) erase(idIn(found));
        store_.setReserved(id, key);
        hashes_[id] = hash;
        insert(id, hash);
    }

private:
    template <typename Probe>
    std::optional<uint32_t> internProbe(const Probe& key) {
        const uint32_t hash = hashOf(key);
        if (!slots_.empty())
            if (const uint64_t found = slots_[slotOf(key, hash)]) return idIn(found);
        const std::optional<uint32_t> id = store_.add(Key(key));
        if (!id) return std::nullopt;
        if (*id >= hashes_.size()) hashes_.resize(store_.slotCount(), 0);
        hashes_[*id] = hash;
        insert(*id, hash);
        return id;
    }

    SlotTable<Key> store_;
    std::vector<uint32_t> hashes_;  // per id: its key's hash, as the index keeps it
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
            if (hashIn(s) == hash && store_.at(idIn(s)) == key) break;
        return i;
    }
    // The first free slot from the home of `hash` on.
    [[nodiscard]] size_t freeSlot(uint32_t hash) const {
        size_t i = home(hash);
        while (slots_[i] != 0) i = (i + 1) & (slots_.size() - 1);
        return i;
    }

    // Indexes `id`, whose key is not indexed yet.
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
            if (s != 0 && store_.contains(idIn(s))) {
                slots_[freeSlot(hashIn(s))] = s;
                ++indexed_;
            }
    }

    // Takes `id` out of the index, found by its hash alone, moving back the
    // entries after it in its run whose home slot the hole now cuts them
    // off from.
    void erase(uint32_t id) {
        if (slots_.empty()) return;
        const size_t mask = slots_.size() - 1;
        size_t hole = home(hashes_[id]);
        while (slots_[hole] != 0 && idIn(slots_[hole]) != id) hole = (hole + 1) & mask;
        if (slots_[hole] == 0) return;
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
