#include "platform/Log.h"

#include <cerrno>
#include <string>
#include <unistd.h>

namespace zorvik::Log {

void write(std::string_view subsystem, std::string_view message) {
    std::string line;
    line.reserve(subsystem.size() + message.size() + 10);
    line.append("zorvik: ").append(subsystem).append(": ").append(message);
    if (line.back() != '\n')
        line += '\n';
    std::size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // nowhere to say it: a log line is never worth a failure
        done += static_cast<std::size_t>(n);
    }
}

} // namespace zorvik::Log
