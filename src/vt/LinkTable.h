#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "vt/StringSlots.h"

namespace zorvik::vt {

// Hyperlink payloads ("params;URI") named by small ids: StringSlots, and a
// cache of the links met lately, found by value. Output that opens a link
// never seen before (a listing or a log where every word is its own link)
// costs an append and one look at the cache, never a search of every link
// held, whose index would cost a cache miss or two per link and grow with
// them. Output that opens the same link again soon (a link cut by a style
// change, a screen drawn again) finds its id in the cache. A link met again
// once it left the cache is stored under a new id; both open the same target.
// Each id stays valid and never moves while it lives; now and then the owner
// marks the ids still in use and sweep() frees the rest for reuse. Every
// step is O(1) except sweep(), which reads the table once in order.
// Role: part of the engine; same thread as its owner; owns its strings.
class LinkTable {
public:
    // Ids below `reserved` are never handed out (0 often means "none").
    LinkTable(uint32_t capacity, uint32_t reserved) : strings_(capacity, reserved) {}

    // The id of `payload`: the cached one when it was met lately, otherwise a
    // new one; nothing when every id the capacity allows is taken.
    std::optional<uint32_t> intern(std::string_view payload) {
        const uint32_t hash = uint32_t(std::hash<std::string_view>{}(payload));
        Set& set = sets_[hash & (kSets - 1)];
        for (uint32_t w = 0; w < kWays; ++w)
            if (set.idPlus1[w] != 0 && set.hash[w] == hash && strings_.at(set.idPlus1[w] - 1) == payload)
                return set.idPlus1[w] - 1;
        const std::optional<uint32_t> id = strings_.add(payload);
        if (!id) return std::nullopt;
        for (uint32_t w = kWays - 1; w > 0; --w) {
            set.hash[w] = set.hash[w - 1];
            set.idPlus1[w] = set.idPlus1[w - 1];
        }
        set.hash[0] = hash;
        set.idPlus1[0] = *id + 1;
        return id;
    }

    // Frees every id `used` does not mark (reserved ids stay) and forgets
    // them in the cache. Answers how many ids it freed.
    uint32_t sweep(const std::vector<bool>& used) {
        const uint32_t freed = strings_.sweep(used);
        if (freed != 0)
            for (Set& set : sets_)
                for (uint32_t& idPlus1 : set.idPlus1)
                    if (idPlus1 != 0 && !strings_.contains(idPlus1 - 1)) idPlus1 = 0;
        return freed;
    }

    // The same a slice at a time, as StringSlots': the cache keeps its
    // links, so the owner counts every id forEachCached() names as used
    // when the sweep begins (intern() finds them by value meanwhile).
    void beginSweep() { strings_.beginSweep(); }
    [[nodiscard]] uint32_t sweepLeft() const { return strings_.sweepLeft(); }
    template <typename Used>
    uint32_t sweepSome(uint32_t count, Used&& used) {
        return strings_.sweepSome(count, used);
    }
    bool beginCompactIfDue() { return strings_.beginCompactIfDue(); }
    [[nodiscard]] size_t compactLeft() const { return strings_.compactLeft(); }
    uint32_t compactSome(uint32_t count) { return strings_.compactSome(count); }
    template <typename F>
    void forEachCached(F&& visit) const {
        for (const Set& set : sets_)
            for (uint32_t idPlus1 : set.idPlus1)
                if (idPlus1 != 0) visit(idPlus1 - 1);
    }

    // Valid until the next sweep() or compactSome().
    [[nodiscard]] std::string_view at(uint32_t id) const { return strings_.at(id); }
    [[nodiscard]] bool contains(uint32_t id) const { return strings_.contains(id); }
    [[nodiscard]] uint32_t capacity() const { return strings_.capacity(); }
    [[nodiscard]] uint32_t slotCount() const { return strings_.slotCount(); }
    [[nodiscard]] uint32_t liveCount() const { return strings_.liveCount(); }

private:
    // Sets of the cache, each holding its kWays newest links, the newest
    // first; idPlus1 0 is an empty way. Four thousand links: more than a
    // screen can show, in 32 KiB.
    static constexpr uint32_t kWays = 4;
    static constexpr uint32_t kSets = 1024;
    struct Set {
        uint32_t hash[kWays] = {};
        uint32_t idPlus1[kWays] = {};
    };

    StringSlots strings_;
    std::vector<Set> sets_ = std::vector<Set>(kSets);
};

}  // namespace zorvik::vt
