#pragma once

#include <string_view>

namespace zorvik::Log {

// The application's one diagnostic channel: one line on standard error,
// "zorvik: <subsystem>: <message>". Standard output is never written; it
// belongs to what a command prints as its result. Any thread: each line
// goes out in one write, so lines of different threads do not mix.
void write(std::string_view subsystem, std::string_view message);

} // namespace zorvik::Log
