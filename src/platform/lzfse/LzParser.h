#pragma once

// Finds repeats for both compressed block kinds: a hash chain over short
// prefixes, a check of the last distance first (cheap to code in either
// format), and one step of lazy evaluation. The parse is handed to a sink
// as (literal count, match length, distance) triples; the last triple has
// a match length of zero and carries the trailing literals.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace zorvik::lzfse {

struct ParseLimits {
    uint32_t maxDistance;
    int chainDepth;      // candidates examined per position
    uint32_t goodLength; // a match this long ends the search
    // Bytes that candidates share by hash (4 to 8). Longer keys keep the
    // chains of repetitive text free of neighbours that agree on only a
    // few bytes, which would crowd out the long matches.
    unsigned hashBytes;
    // Whether a match may give way to a better one a byte on (see run).
    bool lazy = true;
    // The positions inside a match entered into the chains: every step-th
    // one and the last (1: all of them). Fewer cost less and find a little
    // less later.
    unsigned matchInsertStep = 1;
};

// The hash heads and chain links, kept between runs on one thread: fresh
// megabyte-sized tables for every call would cost more in page faults
// than the search itself on snapshot-sized inputs. They hold positions
// offset by `base`, which each run moves past its own, so what an earlier
// run left is below it and means nothing: the heads need no clearing.
struct ParserTables {
    std::vector<int32_t> head;
    std::vector<int32_t> chain; // written before it is read: never cleared
    int64_t base = 0;           // this run's position 0
};

class LzParser {
public:
    LzParser(std::span<const uint8_t> input, const ParseLimits& limits, ParserTables& tables)
        : in_(input.data()), size_(input.size()), limits_(limits), head_(tables.head), chain_(tables.chain) {
        const unsigned bits = std::clamp<unsigned>(std::bit_width(input.size()), 10, 16);
        hashShift_ = 32 - bits;
        hashDrop_ = 64 - 8 * limits.hashBytes;
        // Past every position stored before; the heads are cleared only
        // when the offsets would no longer fit, or the table's size changes.
        if (head_.size() != size_t{1} << bits || tables.base > INT32_MAX - static_cast<int64_t>(input.size())) {
            head_.assign(size_t{1} << bits, -1);
            tables.base = 0;
        }
        base_ = tables.base;
        tables.base += static_cast<int64_t>(input.size()) + 1;
        const size_t window = std::min<size_t>(std::bit_ceil(std::max<size_t>(input.size(), 1)),
                                               std::bit_ceil(size_t{limits.maxDistance} + 1));
        chainMask_ = window - 1;
        if (chained_ && chain_.size() < window)
            chain_.resize(window);
    }

    // sink(literalStart, literalCount, matchLength, distance)
    template <typename Sink>
    void run(Sink&& sink) {
        size_t pos = 0;
        size_t literalStart = 0;
        uint32_t rep = 0;
        // Hashing reads 8 bytes, so the search stops a little before the end
        // of the input; the last few bytes go out as literals.
        const size_t searchEnd = size_ >= kTail ? size_ - kTail : 0;
        size_t misses = 0;
        while (pos < searchEnd) {
            const uint32_t h = hash(pos);
            Match m = find(pos, rep, h);
            insert(pos, h);
            if (m.length < kMinMatch) {
                // Through data that does not repeat, look ever more sparsely.
                pos += 1 + (++misses >> 6);
                continue;
            }
            misses = 0;
            // One step lazy: a longer match one byte on wins, or one as long
            // at the repeated distance (cheaper to code). Long matches and
            // repeats are kept as they are.
            while (limits_.lazy && m.length < kLazyLimit && m.distance != rep && pos + 1 < searchEnd) {
                const uint32_t next_h = hash(pos + 1);
                const Match next = find(pos + 1, rep, next_h);
                if (next.length < m.length || (next.length == m.length && next.distance != rep))
                    break;
                insert(pos + 1, next_h);
                ++pos;
                m = next;
            }
            sink(literalStart, static_cast<uint32_t>(pos - literalStart), m.length, m.distance);
            rep = m.distance;
            const size_t matchEnd = pos + m.length;
            const size_t insertEnd = std::min(matchEnd, searchEnd);
            const size_t step = limits_.matchInsertStep;
            size_t last = pos; // the last position entered
            for (size_t p = pos + 1; p < insertEnd; p += step) {
                insert(p, hash(p));
                last = p;
            }
            if (last + 1 < insertEnd)
                insert(insertEnd - 1, hash(insertEnd - 1));
            pos = matchEnd;
            literalStart = pos;
        }
        sink(literalStart, static_cast<uint32_t>(size_ - literalStart), 0u, 0u);
    }

private:
    static constexpr uint32_t kMinMatch = 4;
    static constexpr size_t kTail = 8;
    static constexpr uint32_t kLazyLimit = 32;

    struct Match {
        uint32_t length = 0;
        uint32_t distance = 0;
    };

    static uint32_t load32(const uint8_t* p) {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }

    // Hashes the first `hashBytes` bytes at `pos` (kTail keeps 8 readable).
    uint32_t hash(size_t pos) const {
        uint64_t v;
        std::memcpy(&v, in_ + pos, 8);
        return static_cast<uint32_t>(((v << hashDrop_) * 0x9E3779B185EBCA87ull) >> 32) >> hashShift_;
    }

    // `h` is hash(pos), which the caller has already needed.
    void insert(size_t pos, uint32_t h) {
        int32_t& head = head_[h];
        if (chained_)
            chain_[pos & chainMask_] = head;
        head = static_cast<int32_t>(base_ + static_cast<int64_t>(pos));
    }

    // Length of the common prefix of `a` and `b` (a < b), up to the end.
    uint32_t extend(size_t a, size_t b) const {
        const uint8_t* p = in_ + a;
        const uint8_t* q = in_ + b;
        const uint8_t* const qEnd = in_ + size_;
        const uint8_t* const start = q;
        while (qEnd - q >= 8) {
            uint64_t x, y;
            std::memcpy(&x, p, 8);
            std::memcpy(&y, q, 8);
            if (x != y)
                return static_cast<uint32_t>(q - start) + (std::countr_zero(x ^ y) >> 3);
            p += 8;
            q += 8;
        }
        while (q < qEnd && *p == *q) {
            ++p;
            ++q;
        }
        return static_cast<uint32_t>(q - start);
    }

    // `h` is hash(pos).
    [[gnu::always_inline]] Match find(size_t pos, uint32_t rep, uint32_t h) const {
        Match best;
        const uint32_t want = load32(in_ + pos);
        if (rep != 0 && rep <= pos && load32(in_ + pos - rep) == want) {
            best = {extend(pos - rep, pos), rep};
            if (best.length >= limits_.goodLength)
                return best;
        }
        const uint32_t longest = static_cast<uint32_t>(std::min<size_t>(size_ - pos, UINT32_MAX));
        if (best.length >= longest)
            return best;
        // Locals: the walk is latency bound, keep everything in registers.
        const uint8_t* const in = in_;
        const int32_t* const chain = chain_.data();
        const size_t mask = chainMask_;
        const uint32_t good = std::min(limits_.goodLength, longest);
        const uint32_t repBonus = best.length != 0 ? 1u : 0u;
        // Cheap reject: a longer match must agree on the four bytes ending
        // one past the best length so far (kTail keeps the load in bounds).
        size_t tailAt = best.length >= 3 ? best.length - 3 : 0;
        uint32_t tail = load32(in + pos + tailAt);
        // Positions relative to this run: an earlier run's are negative.
        const int64_t base = base_;
        int64_t cand = head_[h] - base;
        const int64_t lowest = static_cast<int64_t>(pos) - limits_.maxDistance;
        for (int depth = limits_.chainDepth; cand >= 0 && cand >= lowest && depth > 0; --depth) {
            const size_t c = static_cast<size_t>(cand);
            // Cheap reject: the byte that would make this candidate longer.
            if (load32(in + c + tailAt) == tail && load32(in + c) == want) {
                const uint32_t len = extend(c, pos);
                // A new distance costs more to code than the repeated one.
                if (len > best.length + (best.distance == rep ? repBonus : 0u)) {
                    best = {len, static_cast<uint32_t>(pos - c)};
                    if (len >= good)
                        break;
                    tailAt = best.length - 3;
                    tail = load32(in + pos + tailAt);
                }
            }
            if (!chained_)
                break;
            const int64_t next = chain[c & mask] - base;
            if (next >= cand)
                break; // the slot was reused by a newer position
            cand = next;
        }
        if (best.length < kMinMatch)
            return {};
        return best;
    }

    const uint8_t* in_;
    size_t size_;
    ParseLimits limits_;
    unsigned hashShift_ = 0;
    unsigned hashDrop_ = 0; // bits shifted out so that only hashBytes remain
    size_t chainMask_ = 0;
    // One candidate a position (chainDepth 1): the head alone, no chains.
    const bool chained_ = limits_.chainDepth > 1;
    int64_t base_ = 0; // added to positions in the tables
    std::vector<int32_t>& head_;
    std::vector<int32_t>& chain_;
};

} // namespace zorvik::lzfse
