#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <memory>
#include <vector>

#include "vt/BigPages.h"

namespace zorvik::vt {

// A growing array of values in pages that double in size, each allocated
// once and never moved: growing copies nothing and touches no page twice,
// where a vector would copy every value and fault in a new array each time
// it doubled. Pages of megabytes come in large pages (BigArray), and each
// value is written as the array grows to it, not a page at a time. A fresh
// array holds a small first page only, already constructed, so [0] reads
// a value-initialised value even while the array is empty. As it grows
// into large pages, the array asks for them a little ahead
// (BigPages::kAheadBytes, or as much as it holds while it is smaller), so
// they are faulted in off its thread, and maps its next page that early.
// Role: part of the engine; same thread as its owner; owns its values.
template <typename T>
class PagedArray {
public:
    PagedArray() { pages_.emplace_back(kFirstPage); }

    // Appends a value-initialised value.
    void grow() {
        if ((size_ & (kAheadStep - 1)) == 0) lookAhead();
        if (pageOf(size_) == pages_.size())
            pages_.emplace_back(size_t(kFirstPage) << pages_.size(), typename BigArray<T>::Unconstructed{});
        std::construct_at(&(*this)[size_]);
        ++size_;
    }

    [[nodiscard]] uint32_t size() const { return size_; }
    [[nodiscard]] T& operator[](uint32_t i) {
        const uint32_t page = pageOf(i);
        return pages_[page][i - pageStart(page)];
    }
    [[nodiscard]] const T& operator[](uint32_t i) const {
        const uint32_t page = pageOf(i);
        return pages_[page][i - pageStart(page)];
    }

private:
    // Asks for the large pages of the values up to kAheadBytes past size_,
    // or size_ values past it while that is less, each once, mapping the
    // pages they fall in first (pages small enough for the heap need no
    // asking and are made when their first value is).
    void lookAhead() {
        const uint64_t lead = std::min<uint64_t>(size_, kAheadValues);
        const uint64_t target = std::min<uint64_t>(uint64_t(size_) + lead, UINT32_MAX);
        while (ahead_ < target) {
            const uint32_t page = pageOf(ahead_);
            if (page == pages_.size()) {
                const size_t values = size_t(kFirstPage) << page;
                if (values * sizeof(T) < BigPages::kMappedFromBytes) return;  // a heap page waits for its first value
                pages_.emplace_back(values, typename BigArray<T>::Unconstructed{});
            }
            // Up to the end of the large page holding the target (or of this page).
            const uint32_t start = pageStart(page);
            const size_t values = pages_[page].size();
            const size_t bytes = size_t(std::min<uint64_t>(target - start, values)) * sizeof(T);
            const size_t largePages = (bytes + BigPages::kBigPageBytes - 1) / BigPages::kBigPageBytes;
            const uint32_t end = start + uint32_t(std::min(values, largePages * BigPages::kBigPageBytes / sizeof(T)));
            pages_[page].prepare(ahead_ - start, end - start);
            ahead_ = end;
        }
    }

    static constexpr uint32_t kAheadValues = uint32_t(BigPages::kAheadBytes / sizeof(T));
    // lookAhead() runs each time the array grows by this many values (64 KiB).
    static constexpr uint32_t kAheadStep = std::bit_floor(std::max<uint32_t>(uint32_t((64u << 10) / sizeof(T)), 1));

    // Page p holds [kFirstPage * (2^p - 1), kFirstPage * (2^(p+1) - 1)).
    static constexpr uint32_t kFirstPageBits = 6;
    static constexpr uint32_t kFirstPage = 1u << kFirstPageBits;

    static uint32_t pageOf(uint32_t i) { return uint32_t(std::bit_width((i >> kFirstPageBits) + 1u)) - 1; }
    static uint32_t pageStart(uint32_t page) { return uint32_t(((uint64_t(1) << page) - 1) << kFirstPageBits); }

    std::vector<BigArray<T>> pages_;
    uint32_t size_ = 0;
    uint32_t ahead_ = 0;  // values below this were asked for by lookAhead()
};

}  // namespace zorvik::vt
