#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "vt/BigPages.h"
#include "vt/SlotTable.h"

namespace zorvik::vt {

// Strings named by small ids, without an index to find them by value:
// add() stores a string under a free id, and
// now and then the owner marks the ids still in use and sweep() frees the
// rest for reuse, so ids in cells stay valid and never move. For strings
// that are mostly new, where looking for an equal one would cost a cache
// miss per string for nothing: the owner keeps a small cache of those it
// met lately, so a string may be stored under more than one id.
// A short string is kept in its id's entry; a longer string's bytes go one
// after another into 64 KiB blocks, and once there
// are several of them into large pages (BigArray), with no heap allocation
// of its own; once the freed bytes outweigh the live ones, the
// sweep copies the live strings into fresh blocks. Each id also keeps a
// 32-bit tag for its owner.
// Every step is O(1) except sweep(), which reads the table once in order
// and, now and then, copies the live bytes once.
// Role: part of the engine; same thread as its owner; owns its strings.
class StringSlots {
public:
    // Ids below `reserved` are never handed out (0 often means "none").
    StringSlots(uint32_t capacity, uint32_t reserved) : entries_(capacity, reserved) {}

    // A new id naming a copy of `s`; nothing when every id the capacity allows is taken.
    std::optional<uint32_t> add(std::string_view s, uint32_t tag = 0) {
        const Entry e = entryFor(s, tag);
        const std::optional<uint32_t> id = entries_.add(e);
        if (!id) liveBytes_ -= e.blockBytes();
        return id;
    }

    // Frees every id `used` does not mark; reserved ids stay. Answers how
    // many ids it freed; onFree(id, tag) hears of each before it goes.
    template <typename OnFree>
    uint32_t sweep(const std::vector<bool>& used, OnFree&& onFree) {
        beginSweep();
        const uint32_t freed = sweepSome(
            UINT32_MAX, [&](uint32_t id) { return id < used.size() && used[id]; }, onFree);
        compactIfDue();
        return freed;
    }
    uint32_t sweep(const std::vector<bool>& used) {
        return sweep(used, [](uint32_t, uint32_t) {});
    }

    // The same a slice at a time, as SlotTable's: beginSweep(), then
    // sweepSome() until sweepLeft() is 0, then beginCompactIfDue() and
    // compactSome() until compactLeft() is 0.
    void beginSweep() { entries_.beginSweep(); }
    [[nodiscard]] uint32_t sweepLeft() const { return entries_.sweepLeft(); }
    template <typename Used, typename OnFree>
    uint32_t sweepSome(uint32_t count, Used&& used, OnFree&& onFree) {
        return entries_.sweepSome(count, used, [&](uint32_t id) {
            const Entry& e = entries_.at(id);
            liveBytes_ -= e.blockBytes();
            onFree(id, e.tag);
        });
    }
    template <typename Used>
    uint32_t sweepSome(uint32_t count, Used&& used) {
        return sweepSome(count, used, [](uint32_t, uint32_t) {});
    }

    // Once the freed bytes outweigh the live ones, copies the live strings
    // into fresh blocks and lets the old ones go, in this call.
    void compactIfDue() {
        if (beginCompactIfDue())
            while (compactLeft() != 0) compactSome(UINT32_MAX);
    }
    // The same a slice at a time: beginCompactIfDue() starts when it is
    // due (answers whether it did); each compactSome() then copies the
    // strings of up to `count` more ids and answers how many ids it read,
    // and once all are copied, lets one old block go per call (answering
    // `count`: letting a large page go costs as much as a slice). Strings
    // added meanwhile go to the fresh blocks.
    bool beginCompactIfDue() {
        if (compactLeft() != 0 || storedBytes_ - liveBytes_ <= std::max<size_t>(liveBytes_, kBlockBytes * 4))
            return false;
        old_.swap(blocks_);
        blocks_.clear();
        blockUsed_ = blockSize_ = kBlockBytes;
        storedBytes_ = 0;
        // The live strings go into one block, whose pages are faulted in
        // ahead while the slices copy into it: as much memory as they are
        // sure to take.
        if (liveBytes_ >= BigPages::kMappedFromBytes) {
            const size_t pages = (liveBytes_ + BigPages::kBigPageBytes - 1) / BigPages::kBigPageBytes;
            next_ = BigArray<char>(pages * BigPages::kBigPageBytes);
            next_.prepare(0, next_.size());
        }
        compactNext_ = 0;
        compactEnd_ = entries_.slotCount();
        return true;
    }
    [[nodiscard]] size_t compactLeft() const { return size_t(compactEnd_ - compactNext_) + old_.size(); }
    uint32_t compactSome(uint32_t count) {
        if (compactNext_ == compactEnd_) {
            if (!old_.empty()) old_.pop_back();
            return count;
        }
        const uint32_t from = compactNext_;
        compactNext_ += std::min(count, compactEnd_ - compactNext_);
        // An id handed out again meanwhile holds a string in the fresh
        // blocks already; copying it once more only costs its bytes.
        entries_.forEachLiveMutable(from, compactNext_, [&](uint32_t, Entry& e) {
            if (!e.inlined()) e.data = store(e.view());
        });
        return compactNext_ - from;
    }

    // Valid until the next sweep() or compactSome().
    [[nodiscard]] std::string_view at(uint32_t id) const { return entries_.at(id).view(); }
    [[nodiscard]] uint32_t tag(uint32_t id) const { return entries_.at(id).tag; }
    [[nodiscard]] bool contains(uint32_t id) const { return entries_.contains(id); }
    [[nodiscard]] uint32_t capacity() const { return entries_.capacity(); }
    [[nodiscard]] uint32_t slotCount() const { return entries_.slotCount(); }
    // Ids handed out by add() and not freed since.
    [[nodiscard]] uint32_t liveCount() const { return entries_.liveCount(); }
    // Calls visit(id, string) for every id that exists now.
    template <typename F>
    void forEachLive(F&& visit) const {
        entries_.forEachLive([&](uint32_t id, const Entry& e) { visit(id, e.view()); });
    }
    // For the reserved entries, which add() never hands out.
    void setReserved(uint32_t id, std::string_view s, uint32_t tag = 0) {
        liveBytes_ -= entries_.at(id).blockBytes();
        entries_.setReserved(id, entryFor(s, tag));
    }

private:
    // Zeroed memory is an empty entry, so new slot pages are not written
    // before use (BigArray leaves them as the system gave them). A string
    // of up to kInlineBytes (a letter with a few marks, most emoji) is
    // kept in the entry itself, where the pointer would be: it costs no
    // block bytes, and reading it costs no second cache miss. Entries
    // never move while they live, so views of them stay valid as well.
    static constexpr size_t kInlineBytes = 8;
    struct Entry {
        union {
            const char* data;
            char bytes[kInlineBytes];
        };
        uint32_t size;
        uint32_t tag;
        [[nodiscard]] bool inlined() const { return size <= kInlineBytes; }
        [[nodiscard]] std::string_view view() const { return {inlined() ? bytes : data, size}; }
        [[nodiscard]] size_t blockBytes() const { return inlined() ? 0 : size; }
    };
    static_assert(sizeof(Entry) == 16);

    // The entry for `s`: the bytes inside it, or copied into the blocks.
    Entry entryFor(std::string_view s, uint32_t tag) {
        Entry e{};
        e.size = uint32_t(s.size());
        e.tag = tag;
        if (e.inlined()) {
            std::memcpy(e.bytes, s.data(), s.size());
        } else {
            e.data = store(s);
            liveBytes_ += s.size();
        }
        return e;
    }
    static constexpr size_t kBlockBytes = 64u << 10;  // below the allocator's own mapping threshold
    static constexpr size_t kSmallBlocks = 8;         // then blocks of a large page each

    // Copies `s` into the blocks and answers where it went.
    const char* store(std::string_view s) {
        if (blockUsed_ + s.size() > blockSize_) {
            blockSize_ = std::max(s.size(), blocks_.size() < kSmallBlocks ? kBlockBytes : BigPages::kBigPageBytes);
            if (next_.size() >= blockSize_) blocks_.push_back(std::move(next_));
            else blocks_.emplace_back(blockSize_);
            blockSize_ = blocks_.back().size();
            blockUsed_ = 0;
        }
        char* at = blocks_.back().data() + blockUsed_;
        std::memcpy(at, s.data(), s.size());
        blockUsed_ += s.size();
        storedBytes_ += s.size();
        if (next_.empty() && blocks_.size() >= kSmallBlocks - 1 && blockUsed_ + BigPages::kAheadBytes >= blockSize_) {
            next_ = BigArray<char>(BigPages::kBigPageBytes);
            next_.prepare(0, next_.size());
        }
        return at;
    }

    SlotTable<Entry> entries_;
    // The blocks of string bytes; strings never move within them until
    // they are compacted into fresh ones, while the old blocks wait in old_.
    std::vector<BigArray<char>> blocks_;
    // The next block, of a large page: mapped and asked for
    // (BigPages::prepare) once the last block is within
    // BigPages::kAheadBytes of full and the next would be large, so its
    // page is faulted in off this thread before the strings reach it.
    BigArray<char> next_;
    std::vector<BigArray<char>> old_;
    uint32_t compactNext_ = 0;  // the next id whose string compacting copies
    uint32_t compactEnd_ = 0;   // the ids it copies end here
    size_t blockUsed_ = kBlockBytes;  // bytes used of the last block
    size_t blockSize_ = kBlockBytes;  // the last block's size
    size_t storedBytes_ = 0;          // bytes of every string in blocks_, live or freed
    size_t liveBytes_ = 0;            // bytes of the live ones
};

}  // namespace zorvik::vt
