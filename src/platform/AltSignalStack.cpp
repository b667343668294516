#include "platform/AltSignalStack.h"

#include <algorithm>
#include <csignal>
#include <sys/mman.h>
#include <unistd.h>

namespace zorvik {

std::size_t AltSignalStack::size() {
    const long minimum = ::sysconf(_SC_SIGSTKSZ);
    return std::max<std::size_t>(64 * 1024, minimum > 0 ? std::size_t(minimum) * 4 : 0);
}

AltSignalStack::AltSignalStack() {
    before_.ss_flags = SS_DISABLE;
    if (::sigaltstack(nullptr, &before_) == 0 && !(before_.ss_flags & SS_DISABLE) && before_.ss_size >= size()) {
        kept_ = true;
        return;
    }
    const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
    const std::size_t usable = (size() + page - 1) / page * page;
    // One guard page below the stack: a handler that overflows it faults
    // instead of writing into whatever lies below.
    mapped_ = usable + page;
    void* mem = ::mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (mem == MAP_FAILED)
        return;
    ::mprotect(mem, page, PROT_NONE);
    stack_t stack{};
    stack.ss_sp = static_cast<char*>(mem) + page;
    stack.ss_size = usable;
    if (::sigaltstack(&stack, nullptr) != 0) {
        ::munmap(mem, mapped_);
        return;
    }
    memory_ = mem;
}

AltSignalStack::~AltSignalStack() {
    if (!memory_)
        return;
    stack_t previous = before_;
    previous.ss_flags &= SS_DISABLE;
    ::sigaltstack(&previous, nullptr);
    ::munmap(memory_, mapped_);
}

} // namespace zorvik
