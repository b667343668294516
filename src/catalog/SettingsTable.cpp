#include "catalog/SettingsTable.h"

namespace zorvik {

const SettingDescriptor* settingDescriptor(std::string_view key) {
    for (const SettingDescriptor& row : setting::all)
        if (row.key == key)
            return &row;
    return nullptr;
}

} // namespace zorvik
