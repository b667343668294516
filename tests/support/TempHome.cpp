#include "TempHome.h"

#include <chrono>
#include <cstdlib>
#include <system_error>
#include <thread>

namespace zorvik::test {

namespace {
std::string saved(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}
void restore(const char* name, const std::string& value) {
    if (value.empty())
        ::unsetenv(name);
    else
        ::setenv(name, value.c_str(), 1);
}
} // namespace

TempHome::TempHome() : root_(dir_.path().toStdString()) {
    dir_.setAutoRemove(false); // removed by the destructor, which waits out late writers
    hadHome_ = std::getenv("HOME") != nullptr;
    oldHome_ = saved("HOME");
    oldConfig_ = saved("XDG_CONFIG_HOME");
    oldData_ = saved("XDG_DATA_HOME");
    oldState_ = saved("XDG_STATE_HOME");
    oldCache_ = saved("XDG_CACHE_HOME");
    ::setenv("HOME", root_.c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("XDG_STATE_HOME");
    ::unsetenv("XDG_CACHE_HOME");
}

TempHome::~TempHome() {
    restore("HOME", oldHome_);
    restore("XDG_CONFIG_HOME", oldConfig_);
    restore("XDG_DATA_HOME", oldData_);
    restore("XDG_STATE_HOME", oldState_);
    restore("XDG_CACHE_HOME", oldCache_);
    // A shell a test ran saves its history here as it exits, which may be
    // while the folder is being removed: try again until it is gone.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        std::error_code error;
        std::filesystem::remove_all(root_, error);
        // Only a file made meanwhile is worth waiting out; any other failure
        // would fail again.
        if (error != std::errc::directory_not_empty || std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

} // namespace zorvik::test
