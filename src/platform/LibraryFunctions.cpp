#include "platform/LibraryFunctions.h"

#include <dlfcn.h>

namespace zorvik {

LibraryFunctions::LibraryFunctions(const char* file) : handle_(dlopen(file, RTLD_NOW | RTLD_LOCAL)) {
    if (!handle_) {
        const char* error = dlerror();
        failure_ = error ? error : std::string("it cannot be opened");
    }
}

void* LibraryFunctions::lookUp(const char* name) {
    if (!handle_)
        return nullptr;
    void* address = dlsym(handle_, name);
    // The first missing function is the one named.
    if (!address && !failure_)
        failure_ = std::string("no function ") + name + " in it";
    return address;
}

} // namespace zorvik
