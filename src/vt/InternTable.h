#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace zorvik::vt {

// Values shared by many cells, stored once and named by a small id. The table
// has a fixed capacity; when it is full the owner marks the ids still in use
// and sweep() frees the rest, so ids in cells stay valid and never move.
template <typename Key, typename Hash = std::hash<Key>>
class InternTable {
public:
    // Ids below `reserved` are never handed out (0 often means "none").
    InternTable(uint32_t capacity, uint32_t reserved) : capacity_(capacity), reserved_(reserved) {
        entries_.resize(reserved);
        live_.assign(reserved, true);
    }

    // The id of `key`, adding it when there is room; nothing when the table is full.
    std::optional<uint32_t> intern(const Key& key) {
        if (auto it = index_.find(key); it != index_.end()) return it->second;
        uint32_t id;
        if (!free_.empty()) {
            id = free_.back();
            free_.pop_back();
            entries_[id] = key;
            live_[id] = true;
        } else if (entries_.size() < capacity_) {
            id = uint32_t(entries_.size());
            entries_.push_back(key);
            live_.push_back(true);
        } else {
            return std::nullopt;
        }
        index_.emplace(key, id);
        return id;
    }

    // Ids that exist now; `used` marks those still referenced. Reserved ids stay.
    void sweep(const std::vector<bool>& used) {
        for (uint32_t id = reserved_; id < entries_.size(); ++id) {
            if (!live_[id] || (id < used.size() && used[id])) continue;
            index_.erase(entries_[id]);
            entries_[id] = Key{};
            live_[id] = false;
            free_.push_back(id);
        }
    }

    [[nodiscard]] const Key& at(uint32_t id) const { return entries_[id < entries_.size() ? id : 0]; }
    [[nodiscard]] bool contains(uint32_t id) const { return id < entries_.size() && live_[id]; }
    [[nodiscard]] uint32_t slotCount() const { return uint32_t(entries_.size()); }
    [[nodiscard]] uint32_t liveCount() const { return uint32_t(index_.size()); }
    // For the reserved entries, which intern() never sees.
    void setReserved(uint32_t id, const Key& key) {
        entries_[id] = key;
        index_[key] = id;
    }

private:
    uint32_t capacity_;
    uint32_t reserved_;
    std::vector<Key> entries_;
    std::vector<bool> live_;
    std::unordered_map<Key, uint32_t, Hash> index_;
    std::vector<uint32_t> free_;
};

}  // namespace zorvik::vt
