#pragma once

#include "catalog/PrivateFile.h"

#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace zorvik::test {

// A disk that refuses writes on demand, at the one atomic writer: the
// writer it gives throws what PrivateFile::write throws for `error` (ENOSPC:
// "No space left on device") while refusing, and writes through
// PrivateFile::write otherwise. The writer shares its state, so a writing
// thread that outlives the test's objects still finds it. Any thread.
class RefusingDisk {
public:
    void refuse(int error) { state_->error = error; }
    void allow() { state_->error = 0; }
    // The writes tried so far, refused or not.
    int attempts() const { return state_->attempts; }

    std::function<void(std::string_view, const std::filesystem::path&, const PrivateFile::StillCurrent&)>
    writer(PrivateFile::Mode mode = {}) const {
        return [state = state_, mode](std::string_view bytes, const std::filesystem::path& path,
                                      const PrivateFile::StillCurrent& stillCurrent) {
            ++state->attempts;
            if (const int error = state->error)
                throw PrivateFileError("Zorvik could not write \u201c" + path.string() + "\u201d: " +
                                           std::strerror(error) + ".",
                                       error);
            PrivateFile::write(bytes, path, mode, stillCurrent);
        };
    }

private:
    struct State {
        std::atomic<int> error{0};
        std::atomic<int> attempts{0};
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace zorvik::test
