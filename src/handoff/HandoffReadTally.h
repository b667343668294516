#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace zorvik {

// How many bytes the receiving side of a live update has read from each
// handed-over terminal, kept in a small file of the handoff's private folder
// that the receiving process maps and counts into as it reads. The file
// outlives that process: after a crash, a hang or a kill the giving side
// still learns exactly which sessions the new version read output of
// (output that is gone unless its screen came back), and which printed
// nothing while it had them.
//
// Layout: a header (8-byte magic, 8-byte slot count), then fixed slots of
// a 48-byte session id (NUL-padded) and a little-endian 8-byte count.
// Writers: the receiving process only, each slot's count from the reading
// thread of its terminal (atomically); readers: the giving process once,
// at a rollback.
class HandoffReadTally : public std::enable_shared_from_this<HandoffReadTally> {
public:
    static constexpr const char* fileName = "reads";
    static constexpr std::size_t idBytes = 48;
    static constexpr std::size_t slotCount = 1024;

    // Makes the file at `path` (refused when anything is there already) and
    // maps it; none when that fails, and the giving side then counts every
    // session as possibly read.
    static std::shared_ptr<HandoffReadTally> create(const std::filesystem::path& path);
    ~HandoffReadTally();
    HandoffReadTally(const HandoffReadTally&) = delete;
    HandoffReadTally& operator=(const HandoffReadTally&) = delete;

    // A counter for session `id`, storing the total read so far; safe on
    // any thread and holding the mapping alive. None when the slots are
    // used up or the id does not fit.
    std::function<void(std::uint64_t total)> counterFor(const std::string& id);

    // The counts in the file at `path`, by session id; none when there is
    // no such file or it is not one this side wrote. Opened without
    // following a link; bounded in size. Any thread.
    static std::optional<std::map<std::string, std::uint64_t>> read(const std::filesystem::path& path);

private:
    HandoffReadTally(void* map, std::size_t size) : map_(map), size_(size) {}
    void* map_;
    std::size_t size_;
    std::map<std::string, std::size_t> slotOf_; // main thread
};

} // namespace zorvik
