/*
 * Looks settings up by name and words their range rules.
 */
#include "catalog/SettingsTable.h"

namespace zorvik {

std::optional<SettingId> settingId(std::string_view key) {
    for (std::size_t i = 0; i < setting::all.size(); ++i)
        if (setting::all[i].key == key)
            return static_cast<SettingId>(i);
    return std::nullopt;
}

// The cast drops any fraction; to_string on the double itself would give 200000.000000.
std::string wholeNumberText(double value) { return std::to_string(static_cast<long long>(value)); }

std::string rangeRule(const SettingDescriptor& row) {
    return std::string(row.key) + " must be between " + wholeNumberText(row.lower) + " and " +
           wholeNumberText(row.upper);
}

} // namespace zorvik
