#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace zorvik::vt {

// Zeroed memory for the engine's big tables (indexes, slot pages, string
// blocks), asked of the system directly. From kMappedFromBytes up, the
// request is rounded up to a multiple of kBigPageBytes, aligned to it, and
// the system is asked to back it with large pages: a table that grows to
// megabytes then costs a page fault per 2 MiB instead of one per 4 KiB (a
// fault costs far more than the zeroing), and its random reads miss the
// TLB far less; it goes straight back to the system when freed (unmapped
// by PagePopulator's thread once that runs, so the caller does not wait).
// A smaller request is served by the heap. Tables double as they grow, so
// rounding a quarter of a large page up to a whole one costs at most the
// size of what the table already holds. Finding and zeroing a large page
// takes the faulting thread milliseconds on a loaded machine, so growing
// tables ask for theirs ahead of use (prepare()) and a background thread
// faults them in.
// Role: part of the engine; any thread; the caller owns what it is given.
namespace BigPages {

inline constexpr size_t kBigPageBytes = size_t(2) << 20;
inline constexpr size_t kMappedFromBytes = kBigPageBytes / 4;
// How far ahead of their writes growing tables ask for pages (prepare()):
// the engine takes milliseconds to fill a large page even at full speed,
// time enough to fault the next one in on a loaded machine, and a table
// that stops growing holds about that much more than it uses.
inline constexpr size_t kAheadBytes = kBigPageBytes;

// At least `bytes` of zeroed memory aligned for any type; throws
// std::bad_alloc as new does.
void* allocate(size_t bytes);
// Gives back what allocate(bytes) answered, with the same `bytes`.
void release(void* p, size_t bytes) noexcept;
// Asks for the large pages holding bytes [from, to) of what allocate(bytes)
// answered to be faulted in on a background thread (PagePopulator), so
// that the caller's first writes there find them ready instead of waiting
// for the kernel to find and zero them. The caller asks a little ahead of
// its writes, as far as it is sure to write soon: what is asked for is
// memory taken. Heap-served sizes need nothing. Returns at once.
void prepare(void* p, size_t bytes, size_t from, size_t to);
// Bytes allocate() holds from the system now (not the heap's share), for
// measuring memory.
size_t mappedBytes() noexcept;

}  // namespace BigPages

// A fixed number of values in memory from BigPages, value-initialised (a
// type that needs no construction is left as the zeroed memory it gets).
// For trivially destructible values; moves, never copies.
// Role: part of the engine; same thread as its owner; owns its values.
template <typename T>
class BigArray {
    static_assert(std::is_trivially_destructible_v<T>);

public:
    struct Unconstructed {};

    BigArray() = default;
    explicit BigArray(size_t n) : BigArray(n, Unconstructed{}) {
        if constexpr (!std::is_trivially_default_constructible_v<T>) std::uninitialized_value_construct_n(data_, n);
    }
    // The memory with no value constructed in it: the owner constructs each
    // before its first use (std::construct_at), so the pages are written as
    // the values are, not all at once.
    BigArray(size_t n, Unconstructed) : data_(static_cast<T*>(BigPages::allocate(n * sizeof(T)))), size_(n) {}
    ~BigArray() { BigPages::release(data_, size_ * sizeof(T)); }
    BigArray(BigArray&& o) noexcept : data_(std::exchange(o.data_, nullptr)), size_(std::exchange(o.size_, 0)) {}
    BigArray& operator=(BigArray&& o) noexcept {
        if (this != &o) {
            BigPages::release(data_, size_ * sizeof(T));
            data_ = std::exchange(o.data_, nullptr);
            size_ = std::exchange(o.size_, 0);
        }
        return *this;
    }
    BigArray(const BigArray&) = delete;
    BigArray& operator=(const BigArray&) = delete;

    [[nodiscard]] T& operator[](size_t i) { return data_[i]; }
    [[nodiscard]] const T& operator[](size_t i) const { return data_[i]; }
    [[nodiscard]] T* data() { return data_; }
    [[nodiscard]] const T* data() const { return data_; }
    [[nodiscard]] size_t size() const { return size_; }
    [[nodiscard]] bool empty() const { return size_ == 0; }
    // BigPages::prepare() for values [from, to).
    void prepare(size_t from, size_t to) { BigPages::prepare(data_, size_ * sizeof(T), from * sizeof(T), to * sizeof(T)); }
    [[nodiscard]] T* begin() { return data_; }
    [[nodiscard]] T* end() { return data_ + size_; }
    [[nodiscard]] const T* begin() const { return data_; }
    [[nodiscard]] const T* end() const { return data_ + size_; }
    void swap(BigArray& o) noexcept {
        std::swap(data_, o.data_);
        std::swap(size_, o.size_);
    }

private:
    T* data_ = nullptr;
    size_t size_ = 0;
};

}  // namespace zorvik::vt
