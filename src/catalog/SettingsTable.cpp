#include "catalog/SettingsTable.h"

namespace zorvik {

std::optional<SettingId> settingId(std::string_view key) {
    for (std::size_t i = 0; i < setting::all.size(); ++i)
        if (setting::all[i].key == key)
            return static_cast<SettingId>(i);
    return std::nullopt;
}

} // namespace zorvik
