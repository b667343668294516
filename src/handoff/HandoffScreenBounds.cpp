#include "handoff/HandoffScreenBounds.h"

#include "catalog/SettingsTable.h"
#include "vt/Terminal.h"

namespace zorvik::handoffScreenBounds {

namespace {

// A line's cost once written: "[w" and "]" with its comma, three values;
// a run "[style,link,\"text\"]" with its comma, five values, its numbers up
// to six digits.
constexpr std::size_t kRuns = kColumns / 2;
constexpr std::size_t kLineValues = 3 + 5 * kRuns;
constexpr std::size_t kLineBytes = 4 + kRuns * (5 + 6 + 6 + 2) + std::size_t(kColumns) * kCellBytes;
// The tables and everything else beside the lines.
constexpr std::size_t kRestValues = std::size_t(1) << 20;
constexpr std::size_t kRestBytes = std::size_t(16) << 20;

constexpr std::int64_t kSettingsMost = std::int64_t(settingDescriptor(SettingId::scrollbackLines).upper);
// A count of lines alone costs little: the fixed bound stays, above the
// Settings' most, and what is dear (values and bytes) is what is derived.
static_assert(ScreenSnapshot::kFixedBounds.scrollbackLines >= kSettingsMost);

} // namespace

ScreenSnapshot::Bounds ours() {
    // The normal screen's rows and the alternate screen come on top.
    constexpr auto lines = std::size_t(kSettingsMost + 2 * vt::Terminal::kMaxRows);
    return {ScreenSnapshot::kFixedBounds.scrollbackLines, kRestValues + lines * kLineValues,
            kRestBytes + lines * kLineBytes};
}

ScreenSnapshot::Bounds theirs(const std::optional<ScreenSnapshot::Bounds>& named) {
    return named.value_or(ScreenSnapshot::kFixedBounds);
}

ScreenSnapshot::Encoded encodedWithin(ScreenSnapshot& snapshot, const ScreenSnapshot::Bounds& bounds) {
    if (!snapshot.fitWithin(bounds))
        return {{}, "The screen is larger than the new version reads, even without its scrollback."};
    return snapshot.encoded();
}

} // namespace zorvik::handoffScreenBounds
