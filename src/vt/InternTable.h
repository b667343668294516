#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "vt/SlotTable.h"

namespace zorvik::vt {

// Strings shared by many cells (hyperlinks, grapheme clusters), stored once
// and named by a small id. Ids live in a SlotTable; now and then the owner
// marks the ids still in use and sweep() frees the rest for reuse, so ids
// in cells stay valid and never move. The capacity is what the owner's ids
// can name.
// Every step costs O(1) whatever the number of strings, and little:
// - A string's bytes go one after another into 64 KiB blocks, with no heap
//   allocation of its own; when half of what the blocks hold was freed,
//   the sweep copies the live strings into fresh blocks.
// - Strings are found through an open-addressed index (linear probing, at
//   most five eighths full) whose slots keep each string's hash, its length
//   and its first seven bytes beside its id: a short string (a letter and
//   its marks) is found by reading its slot alone, and a longer one, or one
//   never seen before, reads its bytes only when those agree. The key is
//   hashed once; growing or erasing never hashes again.
// Role: part of the engine; same thread as its owner; owns its strings.
template <typename Hash = std::hash<std::string_view>>
class InternTable {
public:
    // Ids below `reserved` are never handed out (0 often means "none").
    InternTable(uint32_t capacity, uint32_t reserved) : entries_(capacity, reserved) {}

    // The id of `key`, adding it when there is room; nothing when the table is full.
    std::optional<uint32_t> intern(std::string_view key) {
        const uint32_t hash = uint32_t(Hash{}(key));
        const uint64_t head = headOf(key);
        if (!slots_.empty())
            if (const Slot& found = slots_[slotOf(key, hash, head)]; found.idPlus1 != 0) return found.idPlus1 - 1;
        const std::optional<uint32_t> id = entries_.add(Entry{store(key), uint32_t(key.size()), hash});
        if (!id) return std::nullopt;
        liveBytes_ += key.size();
        insert(Slot{hash, *id + 1, head});
        return id;
    }

    // Ids that exist now; `used` marks those still referenced. Reserved ids
    // stay. Answers how many ids it freed. When many go at once, the index
    // is built again from its own slots in one pass rather than erased from
    // slot by slot, each a cache miss.
    uint32_t sweep(const std::vector<bool>& used) {
        std::vector<std::pair<uint32_t, uint32_t>> freed;  // id and hash
        entries_.sweep(used, [&](uint32_t id) {
            const Entry& e = entries_.at(id);
            freed.emplace_back(id, e.hash);
            liveBytes_ -= e.size;
        });
        if (freed.size() * 4 > indexed_) {
            keepLiveSlots();
        } else {
            for (const auto& [id, hash] : freed) erase(id, hash);
        }
        if (storedBytes_ - liveBytes_ > std::max<size_t>(liveBytes_, kBlockBytes * 4)) compact();
        return uint32_t(freed.size());
    }
    [[nodiscard]] uint32_t capacity() const { return entries_.capacity(); }
    // Calls visit(id, key) for every id that exists now.
    template <typename F>
    void forEachLive(F&& visit) const {
        entries_.forEachLive([&](uint32_t id, const Entry& e) { visit(id, e.view()); });
    }

    // Valid until the next sweep().
    [[nodiscard]] std::string_view at(uint32_t id) const { return entries_.at(id).view(); }
    [[nodiscard]] bool contains(uint32_t id) const { return entries_.contains(id); }
    [[nodiscard]] uint32_t slotCount() const { return entries_.slotCount(); }
    [[nodiscard]] uint32_t liveCount() const { return indexed_; }
    // For the reserved entries, which intern() never sees.
    void setReserved(uint32_t id, std::string_view key) {
        const uint32_t hash = uint32_t(Hash{}(key));
        const uint64_t head = headOf(key);
        if (!slots_.empty()) {
            if (const Slot found = slots_[slotOf(key, hash, head)]; found.idPlus1 != 0)
                erase(found.idPlus1 - 1, found.hash);
            erase(id, entries_.at(id).hash);
        }
        liveBytes_ -= entries_.at(id).size;
        entries_.setReserved(id, Entry{store(key), uint32_t(key.size()), hash});
        liveBytes_ += key.size();
        insert(Slot{hash, id + 1, head});
    }

private:
    // Where a string's bytes are, and its hash as the index keeps it.
    struct Entry {
        const char* data = nullptr;
        uint32_t size = 0;
        uint32_t hash = 0;
        [[nodiscard]] std::string_view view() const { return {data, size}; }
    };
    // An index slot: free while idPlus1 is 0. `head` holds the key's first
    // seven bytes and, in its top byte, its length (255 for any longer).
    struct Slot {
        uint32_t hash = 0;
        uint32_t idPlus1 = 0;
        uint64_t head = 0;
    };
    static constexpr size_t kHeadBytes = 7;
    static constexpr size_t kBlockBytes = 64u << 10;  // below the allocator's own mapping threshold

    SlotTable<Entry> entries_;
    std::vector<Slot> slots_;  // a power of two long, at most 5/8 used
    uint32_t indexed_ = 0;
    // The blocks of string bytes; strings never move within one until compact().
    std::vector<std::unique_ptr<char[]>> blocks_;
    size_t blockUsed_ = kBlockBytes;  // bytes used of the last block
    size_t blockSize_ = kBlockBytes;  // the last block's size
    size_t storedBytes_ = 0;          // bytes of every string stored since the last compact(), live or freed
    size_t liveBytes_ = 0;            // bytes of the live ones

    [[nodiscard]] static uint64_t headOf(std::string_view key) {
        uint64_t head = 0;
        std::memcpy(&head, key.data(), std::min(key.size(), kHeadBytes));
        return head | uint64_t(std::min<size_t>(key.size(), 255)) << 56;
    }
    [[nodiscard]] size_t home(uint32_t hash) const { return hash & (slots_.size() - 1); }

    // Copies `key` into the blocks and answers where it went.
    const char* store(std::string_view key) {
        if (key.empty()) return nullptr;
        if (blockUsed_ + key.size() > blockSize_) {
            blockSize_ = std::max(kBlockBytes, key.size());
            blocks_.push_back(std::unique_ptr<char[]>(new char[blockSize_]));
            blockUsed_ = 0;
        }
        char* at = blocks_.back().get() + blockUsed_;
        std::memcpy(at, key.data(), key.size());
        blockUsed_ += key.size();
        storedBytes_ += key.size();
        return at;
    }

    // Copies the live strings into fresh blocks and lets the old ones go.
    void compact() {
        std::vector<std::unique_ptr<char[]>> old;
        old.swap(blocks_);
        blockUsed_ = blockSize_ = kBlockBytes;
        storedBytes_ = 0;
        entries_.forEachLiveMutable([&](uint32_t, Entry& e) { e.data = store(e.view()); });
    }

    // The slot holding `key`, or the free slot where it would go.
    [[nodiscard]] size_t slotOf(std::string_view key, uint32_t hash, uint64_t head) const {
        const size_t mask = slots_.size() - 1;
        size_t i = home(hash);
        for (;; i = (i + 1) & mask) {
            const Slot& s = slots_[i];
            if (s.idPlus1 == 0) break;
            if (s.hash == hash && s.head == head &&
                (key.size() <= kHeadBytes || entries_.at(s.idPlus1 - 1).view() == key))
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

    // Indexes a key not indexed yet.
    void insert(const Slot& slot) {
        if (size_t(indexed_ + 1) * 8 > slots_.size() * 5) {
            std::vector<Slot> old(std::max<size_t>(64, slots_.size() * 2));
            old.swap(slots_);
            for (const Slot& s : old)
                if (s.idPlus1 != 0) slots_[freeSlot(s.hash)] = s;
        }
        slots_[freeSlot(slot.hash)] = slot;
        ++indexed_;
    }

    // Builds the index again from the slots of ids still live.
    void keepLiveSlots() {
        std::vector<Slot> old(slots_.size());
        old.swap(slots_);
        indexed_ = 0;
        for (const Slot& s : old)
            if (s.idPlus1 != 0 && entries_.contains(s.idPlus1 - 1)) {
                slots_[freeSlot(s.hash)] = s;
                ++indexed_;
            }
    }

    // Takes `id` out of the index, found by its key's hash alone, moving
    // back the slots after it in its run whose home the hole now cuts them
    // off from.
    void erase(uint32_t id, uint32_t hash) {
        if (slots_.empty()) return;
        const size_t mask = slots_.size() - 1;
        size_t hole = home(hash);
        while (slots_[hole].idPlus1 != 0 && slots_[hole].idPlus1 != id + 1) hole = (hole + 1) & mask;
        if (slots_[hole].idPlus1 == 0) return;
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
