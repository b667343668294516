#pragma once

#include <link.h>

#include <string>

namespace zorvik::test {

// The LD_PRELOAD value that puts `library` in front of a child's own
// libraries. A sanitizer build's runtime must stay the first library a
// program loads, or the program refuses to start; when this test program
// carries that runtime, it is named first, so a preloaded helper works the
// same in every build.
inline std::string preloadFirst(const std::string& library) {
    std::string runtime;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* out) {
            const std::string name = info->dlpi_name ? info->dlpi_name : "";
            if (name.find("/libasan.so") == std::string::npos)
                return 0;
            *static_cast<std::string*>(out) = name;
            return 1;
        },
        &runtime);
    return runtime.empty() ? library : runtime + ":" + library;
}

} // namespace zorvik::test
