#pragma once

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
// a value-initialised value even while the array is empty.
// Role: part of the engine; same thread as its owner; owns its values.
template <typename T>
class PagedArray {
public:
    PagedArray() { pages_.emplace_back(kFirstPage); }

    // Appends a value-initialised value.
    void grow() {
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
    // Page p holds [kFirstPage * (2^p - 1), kFirstPage * (2^(p+1) - 1)).
    static constexpr uint32_t kFirstPageBits = 6;
    static constexpr uint32_t kFirstPage = 1u << kFirstPageBits;

    static uint32_t pageOf(uint32_t i) { return uint32_t(std::bit_width((i >> kFirstPageBits) + 1u)) - 1; }
    static uint32_t pageStart(uint32_t page) { return uint32_t(((uint64_t(1) << page) - 1) << kFirstPageBits); }

    std::vector<BigArray<T>> pages_;
    uint32_t size_ = 0;
};

}  // namespace zorvik::vt
