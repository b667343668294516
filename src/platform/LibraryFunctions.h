#pragma once

#include <optional>
#include <string>

namespace zorvik {

// A shared library opened on first use rather than linked, and the
// functions taken from it: either all of them are found or the library is
// of no use. The library stays open for the life of the process (one that
// made threads must). What a missing library means is the caller's to
// decide.
class LibraryFunctions {
public:
    // Opens `file` as the loader finds it (every symbol bound now, none
    // shared with other libraries).
    explicit LibraryFunctions(const char* file);

    // Sets `function` to the library's function `name`; null where the
    // library or the function is missing.
    template <class Function>
    void find(Function& function, const char* name) {
        function = reinterpret_cast<Function>(lookUp(name));
    }

    // None when the library opened and every function asked for was found;
    // else why not, as a sentence's end ("no function x in it").
    const std::optional<std::string>& failure() const { return failure_; }

private:
    void* lookUp(const char* name);

    void* handle_ = nullptr;
    std::optional<std::string> failure_;
};

} // namespace zorvik
