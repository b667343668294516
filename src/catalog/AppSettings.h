#pragma once

#include "catalog/SettingsTable.h"

#include <type_traits>

namespace zorvik {

// Every user setting as a plain value, with its default (SettingsTable.h).
// The settings object keeps one of these; the settings file is read into
// and written from it. `defaultShell` and `defaultDirectory` have machine
// defaults, filled in by the load.
struct AppSettings {
#define ZORVIK_SETTING_FIELD(key, Key, Type, value, row) Type key = value;
    ZORVIK_SETTINGS(ZORVIK_SETTING_FIELD, ZORVIK_SETTING_FIELD)
#undef ZORVIK_SETTING_FIELD

    friend bool operator==(const AppSettings&, const AppSettings&) = default;
};

// A setting's field in AppSettings, found by its name.
template <SettingId id> struct SettingField;
#define ZORVIK_SETTING_MEMBER(key, Key, Type, value, row, isKept)                                                   \
    template <> struct SettingField<SettingId::key> {                                                               \
        using ValueType = Type;                                                                                     \
        static constexpr SettingId id = SettingId::key;                                                             \
        static constexpr bool kept = isKept; /* shown nowhere, no setter */                                         \
        static constexpr Type AppSettings::*member = &AppSettings::key;                                             \
    };
#define ZORVIK_SETTING_MEMBER_SHOWN(key, Key, Type, value, row) ZORVIK_SETTING_MEMBER(key, Key, Type, value, row, false)
#define ZORVIK_SETTING_MEMBER_KEPT(key, Key, Type, value, row) ZORVIK_SETTING_MEMBER(key, Key, Type, value, row, true)
ZORVIK_SETTINGS(ZORVIK_SETTING_MEMBER_SHOWN, ZORVIK_SETTING_MEMBER_KEPT)
#undef ZORVIK_SETTING_MEMBER_SHOWN
#undef ZORVIK_SETTING_MEMBER_KEPT
#undef ZORVIK_SETTING_MEMBER

template <SettingId id> using SettingType = typename SettingField<id>::ValueType;

// How a setting is read: numbers, switches and choices by value, the rest
// by reference.
template <class T> using SettingGet = std::conditional_t<std::is_scalar_v<T>, T, const T&>;

// The values a choice setting takes, in picker order, and its text form
// read back (exactly; anything else gives none). toString gives the text.
template <class E> struct SettingChoices;
#define ZORVIK_SETTING_CHOICES(E, list, parse)                                                                      \
    template <> struct SettingChoices<E> {                                                                          \
        static const std::vector<E>& all() { return list(); }                                                       \
        static std::optional<E> from(std::string_view text) { return parse(text); }                                 \
    };
ZORVIK_SETTING_CHOICES(vt::CursorShape, allCursorShapes, cursorShapeFromString)
ZORVIK_SETTING_CHOICES(RowDensity, allRowDensities, rowDensityFromString)
ZORVIK_SETTING_CHOICES(BellMode, allBellModes, bellModeFromString)
ZORVIK_SETTING_CHOICES(NotificationSound, allNotificationSounds, notificationSoundFromString)
ZORVIK_SETTING_CHOICES(ModelNameStyle, allModelNameStyles, modelNameStyleFromString)
#undef ZORVIK_SETTING_CHOICES

// Calls visit(SettingField<id>{}) for every setting, in the table's order.
template <class Visit> constexpr void forEachSetting(Visit&& visit) {
#define ZORVIK_SETTING_VISIT(key, Key, Type, value, row) visit(SettingField<SettingId::key>{});
    ZORVIK_SETTINGS(ZORVIK_SETTING_VISIT, ZORVIK_SETTING_VISIT)
#undef ZORVIK_SETTING_VISIT
}

} // namespace zorvik
