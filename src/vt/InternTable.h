#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "vt/BigPages.h"
#include "vt/StringSlots.h"

namespace zorvik::vt {

// Strings shared by many cells (hyperlinks), stored once and named by a
// small id: StringSlots with an index to find each string's id. Ids stay
// valid and never move while they live; now and then the owner marks the
// ids still in use and sweep() frees the rest for reuse. The capacity is
// what the owner's ids can name.
// Strings are found through an open-addressed index (linear probing, at
// most five eighths full) whose slots keep each string's hash, its length
// and its first seven bytes beside its id: a short string is found by
// reading its slot alone, and a longer one, or one never seen before,
// reads its bytes only when those agree. The key is hashed once; growing
// or erasing never hashes again. Every step is O(1) whatever the number
// of strings, and none does a long one at once: when the index doubles,
// the old one stays beside it, read by lookups, while each lookup moves a
// few of its slots over; a sweep closes the holes it leaves in place, in
// one pass over the index in slot order, with no new index.
// Role: part of the engine; same thread as its owner; owns its strings.
template <typename Hash = std::hash<std::string_view>>
class InternTable {
public:
    // Ids below `reserved` are never handed out (0 often means "none").
    InternTable(uint32_t capacity, uint32_t reserved) : strings_(capacity, reserved) {}

    // The id of `key`, adding it when there is room; nothing when the table is full.
    std::optional<uint32_t> intern(std::string_view key) {
        const uint32_t hash = uint32_t(Hash{}(key));
        const uint64_t head = headOf(key);
        drain(kDrainStep);
        if (!slots_.empty())
            if (const Slot& found = slots_[slotOf(slots_, key, hash, head)]; found.idPlus1 != 0)
                return found.idPlus1 - 1;
        if (!draining_.empty())
            if (const Slot& found = draining_[slotOf(draining_, key, hash, head)]; found.idPlus1 != 0)
                return found.idPlus1 - 1;
        const std::optional<uint32_t> id = strings_.add(key, hash);
        if (id) insert(Slot{hash, *id + 1, head});
        return id;
    }

    // Ids that exist now; `used` marks those still referenced. Reserved ids
    // stay. Answers how many ids it freed. When many go at once, the index
    // loses them in one pass in slot order rather than slot by slot, each a
    // cache miss.
    uint32_t sweep(const std::vector<bool>& used) {
        drain(draining_.size());
        std::vector<std::pair<uint32_t, uint32_t>> freed;  // id and hash
        strings_.sweep(used, [&](uint32_t id, uint32_t hash) { freed.emplace_back(id, hash); });
        if (freed.size() * 4 > indexed_) {
            removeFreed();
        } else {
            for (const auto& [id, hash] : freed) erase(id, hash);
        }
        return uint32_t(freed.size());
    }
    [[nodiscard]] uint32_t capacity() const { return strings_.capacity(); }
    // Calls visit(id, key) for every id that exists now.
    template <typename F>
    void forEachLive(F&& visit) const {
        strings_.forEachLive(visit);
    }

    // Valid until the next sweep().
    [[nodiscard]] std::string_view at(uint32_t id) const { return strings_.at(id); }
    [[nodiscard]] bool contains(uint32_t id) const { return strings_.contains(id); }
    [[nodiscard]] uint32_t slotCount() const { return strings_.slotCount(); }
    [[nodiscard]] uint32_t liveCount() const { return indexed_; }
    // For the reserved entries, which intern() never sees.
    void setReserved(uint32_t id, std::string_view key) {
        drain(draining_.size());
        const uint32_t hash = uint32_t(Hash{}(key));
        const uint64_t head = headOf(key);
        if (!slots_.empty()) {
            if (const Slot found = slots_[slotOf(slots_, key, hash, head)]; found.idPlus1 != 0)
                erase(found.idPlus1 - 1, found.hash);
            erase(id, strings_.tag(id));
        }
        strings_.setReserved(id, key, hash);
        insert(Slot{hash, id + 1, head});
    }

private:
    // An index slot: free while idPlus1 is 0. `head` holds the key's first
    // seven bytes and, in its top byte, its length (255 for any longer).
    // Zeroed memory is a free slot, so a new index is not written before
    // use (BigArray leaves it as the system gave it).
    struct Slot {
        uint32_t hash;
        uint32_t idPlus1;
        uint64_t head;
    };
    static constexpr size_t kHeadBytes = 7;

    // Slots of the old index moved over by each lookup while it drains: it
    // is empty before the new one, twice its size, is 5/8 used, and output
    // that finds old keys more than it adds new ones reads one index soon.
    static constexpr size_t kDrainStep = 4;

    StringSlots strings_;      // each id's tag is its key's hash
    using Slots = BigArray<Slot>;
    Slots slots_;  // a power of two long, at most 5/8 used; large pages once big
    Slots draining_;      // the index before it last doubled, while its slots move over
    size_t drained_ = 0;  // slots of draining_ moved so far
    uint32_t indexed_ = 0;  // keys in both

    [[nodiscard]] static uint64_t headOf(std::string_view key) {
        uint64_t head = 0;
        std::memcpy(&head, key.data(), std::min(key.size(), kHeadBytes));
        return head | uint64_t(std::min<size_t>(key.size(), 255)) << 56;
    }
    [[nodiscard]] size_t home(uint32_t hash) const { return hash & (slots_.size() - 1); }

    // The slot of `index` holding `key`, or the free slot where it would go.
    [[nodiscard]] size_t slotOf(const Slots& index, std::string_view key, uint32_t hash, uint64_t head) const {
        const size_t mask = index.size() - 1;
        size_t i = hash & mask;
        for (;; i = (i + 1) & mask) {
            const Slot& s = index[i];
            if (s.idPlus1 == 0) break;
            if (s.hash == hash && s.head == head && (key.size() <= kHeadBytes || strings_.at(s.idPlus1 - 1) == key))
                break;
        }
        return i;
    }
    // The first free slot from the home of `hash` on.
    [[nodiscard]] size_t freeSlot(uint32_t hash) const {
        size_t i = home(hash);
        while (slots_[i].idPlus1 != 0) i = (i + 1) & (slots_.size() - 1);
        return i;
    }

    // Indexes a key not indexed yet. The index doubles before it is more
    // than 5/8 used; the old one drains before the new one is, as each
    // lookup moves kDrainStep of its slots.
    void insert(const Slot& slot) {
        if (size_t(indexed_ + 1) * 8 > slots_.size() * 5) {
            drain(draining_.size());
            draining_ = Slots(std::max<size_t>(64, slots_.size() * 2));
            draining_.swap(slots_);
            drained_ = 0;
        }
        slots_[freeSlot(slot.hash)] = slot;
        ++indexed_;
    }

    // Moves up to `count` slots of the old index into the new one, and lets
    // the old one go once all have moved.
    void drain(size_t count) {
        if (draining_.empty()) return;
        const size_t end = std::min(draining_.size(), drained_ + count);
        for (; drained_ < end; ++drained_)
            if (const Slot& s = draining_[drained_]; s.idPlus1 != 0) slots_[freeSlot(s.hash)] = s;
        if (drained_ == draining_.size()) draining_ = Slots();
    }

    // Takes every slot whose id was freed out of the index, walking it once
    // in slot order from a free slot, so that no run wraps past the start.
    void removeFreed() {
        if (slots_.empty()) return;
        const size_t mask = slots_.size() - 1;
        size_t start = 0;
        while (slots_[start].idPlus1 != 0) ++start;  // at most 5/8 used: one is free
        for (size_t n = 1; n <= mask; ++n) {
            const size_t i = (start + n) & mask;
            while (slots_[i].idPlus1 != 0 && !strings_.contains(slots_[i].idPlus1 - 1)) removeAt(i);
        }
    }

    // Takes `id` out of the index, found by its key's hash alone.
    void erase(uint32_t id, uint32_t hash) {
        if (slots_.empty()) return;
        const size_t mask = slots_.size() - 1;
        size_t hole = home(hash);
        while (slots_[hole].idPlus1 != 0 && slots_[hole].idPlus1 != id + 1) hole = (hole + 1) & mask;
        if (slots_[hole].idPlus1 != 0) removeAt(hole);
    }

    // Empties slot `hole`, moving back the slots after it in its run whose
    // home the hole now cuts them off from.
    void removeAt(size_t hole) {
        const size_t mask = slots_.size() - 1;
        for (size_t next = (hole + 1) & mask; slots_[next].idPlus1 != 0; next = (next + 1) & mask) {
            const size_t want = home(slots_[next].hash);
            // It stays when its home lies cyclically after the hole and up to itself.
            const bool stays = hole <= next ? (want > hole && want <= next) : (want > hole || want <= next);
            if (stays) continue;
            slots_[hole] = slots_[next];
            hole = next;
        }
        slots_[hole] = Slot{};
        --indexed_;
    }
};

}  // namespace zorvik::vt
