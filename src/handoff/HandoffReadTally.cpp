/*
 * Keeps a byte total for each id in a small file mapped into memory, so that storing a total is a
 * plain memory write. The file is a header followed by slots of equal size, each an id and then an
 * 8-byte total. create lays the file out, counterFor assigns slots and returns the function that
 * stores into one, and read rebuilds the map from the file by its path.
 */
#include "handoff/HandoffReadTally.h"

#include "platform/OwnFile.h"

#include <atomic>
#include <bit>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace zorvik {

namespace {

constexpr char magic[8] = {'z', 'v', 'r', 'e', 'a', 'd', 's', '1'};
constexpr std::size_t headerBytes = 16;
constexpr std::size_t slotBytes = HandoffReadTally::idBytes + 8;
constexpr std::size_t fileBytes = headerBytes + HandoffReadTally::slotCount * slotBytes;

std::uint64_t littleEndian(const unsigned char* p) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

} // namespace

std::shared_ptr<HandoffReadTally> HandoffReadTally::create(const std::filesystem::path& path) {
    // O_EXCL makes this fail if anything already exists at the path, so an older tally is never
    // reused.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return nullptr;
    void* map = MAP_FAILED;
    // Growing the file fills it with zeros, so unused slots have an empty id. The mapping stays
    // valid after the close.
    if (::ftruncate(fd, off_t(fileBytes)) == 0)
        map = ::mmap(nullptr, fileBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (map == MAP_FAILED)
        return nullptr;
    auto* bytes = static_cast<unsigned char*>(map);
    std::memcpy(bytes, magic, sizeof magic);
    const std::uint64_t count = slotCount;
    for (int i = 0; i < 8; ++i)
        bytes[8 + i] = static_cast<unsigned char>(count >> (8 * i));
    return std::shared_ptr<HandoffReadTally>(new HandoffReadTally(map, fileBytes));
}

HandoffReadTally::~HandoffReadTally() { ::munmap(map_, size_); }

std::function<void(std::uint64_t)> HandoffReadTally::counterFor(const std::string& id) {
    // An id must leave room for at least one zero byte, and an empty one would mark the end of the
    // list. Such ids get an empty function, as does a new id once the slots are full.
    if (id.empty() || id.size() >= idBytes)
        return {};
    auto found = slotOf_.find(id);
    if (found == slotOf_.end()) {
        if (slotOf_.size() >= slotCount)
            return {};
        // Slots are filled in order and not given back, so read can stop at the first empty one.
        const std::size_t slot = slotOf_.size();
        std::memcpy(static_cast<unsigned char*>(map_) + headerBytes + slot * slotBytes, id.data(), id.size());
        found = slotOf_.emplace(id, slot).first;
    }
    auto* at = reinterpret_cast<std::uint64_t*>(static_cast<unsigned char*>(map_) + headerBytes +
                                                found->second * slotBytes + idBytes);
    static_assert(std::endian::native == std::endian::little);
    // The captured pointer keeps the memory mapped for as long as the function exists.
    return [self = shared_from_this(), at](std::uint64_t total) {
        (void)self;
        // Replaces the total rather than adding to it.
        std::atomic_ref<std::uint64_t>(*at).store(total, std::memory_order_relaxed);
    };
}

std::optional<std::map<std::string, std::uint64_t>> HandoffReadTally::read(const std::filesystem::path& path) {
    const OwnFile::Read file = OwnFile::read(path, fileBytes);
    if (!file.ok() || file.bytes.size() != fileBytes || std::memcmp(file.bytes.data(), magic, sizeof magic) != 0)
        return std::nullopt;
    const auto* bytes = reinterpret_cast<const unsigned char*>(file.bytes.data());
    std::map<std::string, std::uint64_t> counts;
    for (std::size_t slot = 0; slot < slotCount; ++slot) {
        const unsigned char* at = bytes + headerBytes + slot * slotBytes;
        const std::string id(reinterpret_cast<const char*>(at), strnlen(reinterpret_cast<const char*>(at), idBytes));
        if (id.empty())
            break;
        counts[id] = littleEndian(at + idBytes);
    }
    return counts;
}

} // namespace zorvik
