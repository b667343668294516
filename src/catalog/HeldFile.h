#pragma once

#include "platform/WallTime.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace zorvik {

// A file held open by its descriptor, so that what is written into it can
// still be read once another file has taken its name. A save holds the
// version it replaces from the moment it checked it until the rename has
// happened: a program that saves in place (truncate, then write) and opened
// the file in between writes into this one, and its text is found here
// instead of being lost. Only this user's regular file is held; it is
// opened without following a link and without blocking. Moves between
// threads; used by one at a time.
class HeldFile {
public:
    HeldFile() = default;
    ~HeldFile();
    HeldFile(HeldFile&& other) noexcept;
    HeldFile& operator=(HeldFile&& other) noexcept;
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;

    // Nothing held when there is no such file there.
    static HeldFile open(const std::filesystem::path& path);

    bool held() const { return fd_ >= 0; }
    // Everything it holds now, from its start; none when nothing is held,
    // it cannot be read, or it is longer than `maxBytes`.
    std::optional<std::string> bytes(std::size_t maxBytes) const;
    // When its contents or status last changed (the epoch when unknown).
    WallTime changedAt() const;

private:
    explicit HeldFile(int fd) : fd_(fd) {}
    int fd_ = -1;
};

} // namespace zorvik
