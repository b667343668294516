#include "catalog/SettingsEnums.h"

namespace zorvik {

namespace {

template <typename E>
std::optional<E> fromString(const std::vector<E>& all, std::string_view s) {
    for (E v : all)
        if (toString(v) == s)
            return v;
    return std::nullopt;
}

} // namespace

std::string_view toString(vt::CursorShape v) {
    switch (vt::steadyForm(v)) {
    case vt::CursorShape::SteadyUnderline: return "underline";
    case vt::CursorShape::SteadyBar: return "bar";
    default: return "block";
    }
}

std::optional<vt::CursorShape> cursorShapeFromString(std::string_view s) { return fromString(allCursorShapes(), s); }

const std::vector<vt::CursorShape>& allCursorShapes() {
    static const std::vector<vt::CursorShape> all{vt::CursorShape::SteadyBlock, vt::CursorShape::SteadyUnderline,
                                                  vt::CursorShape::SteadyBar};
    return all;
}

std::string_view toString(BellMode v) {
    switch (v) {
    case BellMode::off: return "off";
    case BellMode::audible: return "audible";
    case BellMode::visual: return "visual";
    }
    return "audible";
}

std::optional<BellMode> bellModeFromString(std::string_view s) {
    return fromString(allBellModes(), s);
}

const std::vector<BellMode>& allBellModes() {
    static const std::vector<BellMode> all{BellMode::off, BellMode::audible, BellMode::visual};
    return all;
}

std::string_view toString(RowDensity v) {
    switch (v) {
    case RowDensity::comfortable: return "comfortable";
    case RowDensity::compact: return "compact";
    }
    return "comfortable";
}

std::optional<RowDensity> rowDensityFromString(std::string_view s) {
    return fromString(allRowDensities(), s);
}

const std::vector<RowDensity>& allRowDensities() {
    static const std::vector<RowDensity> all{RowDensity::comfortable, RowDensity::compact};
    return all;
}

} // namespace zorvik
