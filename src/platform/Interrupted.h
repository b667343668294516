#pragma once

#include <cerrno>

namespace zorvik {

// Makes the system call `call` again for as long as a signal interrupts
// it (a negative result with errno EINTR); its last result, errno as that
// call left it. Any thread.
template <class Call>
auto retryInterrupted(Call call) {
    auto result = call();
    while (result < 0 && errno == EINTR)
        result = call();
    return result;
}

} // namespace zorvik
