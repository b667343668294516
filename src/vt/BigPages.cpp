/*
 * Serves each request by its size alone, from an aligned anonymous mapping or from the heap.
 * Release and prepare repeat that size test, so a different byte count could pick the wrong path.
 * An atomic total tracks the rounded size of the mapped blocks.
 */
#include "vt/BigPages.h"

#include "vt/PagePopulator.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace zorvik::vt::BigPages {

namespace {

std::atomic<size_t> gMapped{0};

bool mapped(size_t bytes) { return bytes >= kMappedFromBytes; }
// The mask relies on a power-of-two page size: 512 KiB becomes 2 MiB, and 2 MiB stays 2 MiB.
size_t rounded(size_t bytes) { return (bytes + kBigPageBytes - 1) & ~(kBigPageBytes - 1); }

// `bytes` (a multiple of kBigPageBytes) mapped at an address aligned to
// kBigPageBytes, or null.
void* mapAligned(size_t bytes) {
    // The extra large page guarantees an aligned start within the span. If `raw` lies 4 KiB past a
    // boundary, 2 MiB less 4 KiB is trimmed in front and 4 KiB behind.
    const size_t span = bytes + kBigPageBytes;
    void* raw = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const uintptr_t start = uintptr_t(raw);
    const uintptr_t aligned = (start + kBigPageBytes - 1) & ~uintptr_t(kBigPageBytes - 1);
    if (aligned > start) munmap(raw, aligned - start);
    if (const uintptr_t end = aligned + bytes; start + span > end) munmap(reinterpret_cast<void*>(end), start + span - end);
#ifdef MADV_HUGEPAGE
    // Only a hint: if it fails, the mapping still works with ordinary pages.
    madvise(reinterpret_cast<void*>(aligned), bytes, MADV_HUGEPAGE);
#endif
    return reinterpret_cast<void*>(aligned);
}

}  // namespace

void* allocate(size_t bytes) {
    if (mapped(bytes)) {
        void* p = mapAligned(rounded(bytes));
        if (!p) throw std::bad_alloc();
        gMapped += rounded(bytes);
        return p;
    }
    // calloc may answer null for zero bytes, which would look like a failure, so at least one is
    // requested.
    void* p = std::calloc(1, bytes ? bytes : 1);
    if (!p) throw std::bad_alloc();
    return p;
}

void release(void* p, size_t bytes) noexcept {
    if (!p) return;
    if (mapped(bytes)) {
        PagePopulator::unmap(p, rounded(bytes));
        gMapped -= rounded(bytes);
        return;
    }
    std::free(p);
}

void prepare(void* p, size_t bytes, size_t from, size_t to) {
    if (p && mapped(bytes)) PagePopulator::request(p, rounded(bytes), from, to);
}

size_t mappedBytes() noexcept { return gMapped; }

}  // namespace zorvik::vt::BigPages
