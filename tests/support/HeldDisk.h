#pragma once

#include "Preload.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace zorvik::test {

// The test's side of a disk whose flushes it holds (tests/helpers/
// HeldFsync.cpp, linked into the test program or preloaded into the
// application): while held, every fsync and fdatasync of a process that
// has the gate stops in the call, as on a hung mount, until released. The
// gate is a folder of its own beside the test's home. In-process the
// environment names it from construction on; `environment()` gives what a
// child needs.
class HeldDisk {
public:
    explicit HeldDisk(std::filesystem::path gate) : gate_(std::move(gate)) {
        std::filesystem::create_directories(gate_);
        ::setenv(variable, gate_.c_str(), 1);
    }
    ~HeldDisk() {
        release();
        ::unsetenv(variable);
    }
    HeldDisk(const HeldDisk&) = delete;
    HeldDisk& operator=(const HeldDisk&) = delete;

    void hold() { std::ofstream(gate_ / "hold").flush(); }
    void release() { std::filesystem::remove(gate_ / "hold"); }

    // The files whose flush stopped at the gate so far, in no order.
    std::vector<std::string> held() const {
        std::vector<std::string> files;
        for (const auto& entry : std::filesystem::directory_iterator(gate_)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("held-", 0) != 0 || name.find(".part") != std::string::npos)
                continue;
            std::ifstream in(entry.path());
            std::stringstream text;
            text << in.rdbuf();
            files.push_back(text.str());
        }
        return files;
    }
    // Whether a flush of a file whose path holds `part` stopped at the gate.
    bool holds(const std::string& part) const {
        for (const std::string& file : held())
            if (file.find(part) != std::string::npos)
                return true;
        return false;
    }

    // What a child process needs to have its flushes held: the library
    // preloaded and the gate named.
    std::map<std::string, std::string> environment() const {
        return {{"LD_PRELOAD", preloadFirst(ZORVIK_HELD_FSYNC_LIBRARY)}, {variable, gate_.string()}};
    }

    static constexpr const char* variable = "ZORVIK_TEST_FSYNC_GATE";

private:
    std::filesystem::path gate_;
};

} // namespace zorvik::test
