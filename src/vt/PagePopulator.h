#pragma once

#include <cstddef>

#include "vt/BigPages.h"

namespace zorvik::vt::PagePopulator {

// Faults in large pages of the engine's mappings on a background thread,
// ahead of the writes that would otherwise fault them in on the engine's
// own thread: with large pages asked for, the first write to each 2 MiB of
// a mapping makes the kernel find (compacting memory when it is
// fragmented) and zero a whole large page in the writing thread, which
// under load takes milliseconds. The thread only asks the kernel
// (MADV_POPULATE_WRITE) and never reads or writes the memory itself, so
// the owner goes on writing its values while their pages come in. One
// thread serves every mapping of the process, started on the first
// request; where the kernel cannot populate, requests are dropped and
// writes fault as before. The kernel holds the process's memory map for
// reading while it populates a page, so another thread's mmap, munmap or
// brk meanwhile waits for that one page (never for a queue of them: the
// thread asks a page at a time); its page faults mostly do not.
// Role: part of the engine's memory (BigPages); any thread; owns the
// mappings handed to unmap() until it has unmapped them.

// Asks for the large pages of a mapping of `mappingBytes` (a multiple of
// BigPages::kBigPageBytes, aligned to it) at `mapping` that hold bytes
// [from, to) to be faulted in; never beyond the mapping's end. Returns at once; throws
// std::bad_alloc as new does.
void request(void* mapping, size_t mappingBytes, size_t from, size_t to);

// Unmaps a mapping, dropping what is still asked for it. Once the thread
// runs, the thread unmaps it (after the chunk it may be populating there
// this moment, so nothing is ever populated in memory the system may have
// handed out again): unmapping memory full of large pages takes
// milliseconds, and the calling thread neither waits for that nor for the
// population. Before, it unmaps at once.
void unmap(void* mapping, size_t mappingBytes) noexcept;

// For measuring and tests: waits until every request made so far is done
// and every unmap handed over is done.
void waitUntilIdle() noexcept;
// Bytes populated so far, over the life of the process.
size_t populatedBytes() noexcept;
// False once the kernel has refused to populate (before Linux 5.14).
bool supported() noexcept;

}  // namespace zorvik::vt::PagePopulator
