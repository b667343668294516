/*
 * Converts the settings' enumerations to and from their stored strings. BellMode and RowDensity
 * use the shared CaseNames helpers with a name list each, while the cursor shape is matched by
 * hand because only some of its values are offered.
 */
#include "catalog/SettingsEnums.h"

#include "telemetry/CaseNames.h"

namespace zorvik {

// The names stand in the order of the enum's declaration; a new mode needs its name at the same
// position and a larger size.
template <>
struct CaseNames<BellMode> {
    static constexpr std::array<std::string_view, 3> names{"off", "audible", "visual"};
};

template <>
struct CaseNames<RowDensity> {
    static constexpr std::array<std::string_view, 2> names{"comfortable", "compact"};
};

std::string_view toString(vt::CursorShape v) {
    // Reduces to the steady form first, so a blinking bar and a steady bar both give "bar".
    switch (vt::steadyForm(v)) {
    case vt::CursorShape::SteadyUnderline: return "underline";
    case vt::CursorShape::SteadyBar: return "bar";
    default: return "block";
    }
}

std::optional<vt::CursorShape> cursorShapeFromString(std::string_view s) {
    // Compares against toString, so each name is spelled in one place. Only steady shapes are in
    // the list, so a blinking one is never returned.
    for (vt::CursorShape v : allCursorShapes())
        if (toString(v) == s)
            return v;
    return std::nullopt;
}

const std::vector<vt::CursorShape>& allCursorShapes() {
    static const std::vector<vt::CursorShape> all{vt::CursorShape::SteadyBlock, vt::CursorShape::SteadyUnderline,
                                                  vt::CursorShape::SteadyBar};
    return all;
}

std::string_view toString(BellMode v) { return rawValue(v); }
std::optional<BellMode> bellModeFromString(std::string_view s) { return fromRawValue<BellMode>(s); }
const std::vector<BellMode>& allBellModes() { return caseList<BellMode>(); }

std::string_view toString(RowDensity v) { return rawValue(v); }
std::optional<RowDensity> rowDensityFromString(std::string_view s) { return fromRawValue<RowDensity>(s); }
const std::vector<RowDensity>& allRowDensities() { return caseList<RowDensity>(); }

} // namespace zorvik
