#pragma once

#include <string>
#include <vector>

namespace zorvik {

// The null-terminated array of C strings that exec and posix_spawn take
// for arguments or an environment. It points into `strings`, which must
// outlive it unchanged; the programs started only read through it.
inline std::vector<char*> cStringArray(const std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    pointers.reserve(strings.size() + 1);
    for (const std::string& s : strings)
        pointers.push_back(const_cast<char*>(s.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

} // namespace zorvik
