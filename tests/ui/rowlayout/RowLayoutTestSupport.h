#pragma once

#include "EventLoop.h"
#include "SettingsSaves.h"
#include "TempHome.h"
#include "catalog/AppConfig.h"
#include "catalog/PrivateFile.h"
#include "ui/rowlayout/RowLayoutEditorState.h"

#include <QRectF>

#include <atomic>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace zorvik::test {

using T = RowToken;
using Slot = RowLayout::Slot;
using Lines = std::vector<RowLayout::Line>;

// Settings in a temporary HOME that count their writes of config.json.
struct CountingConfig {
    TempHome home;
    std::atomic<int> writes{0}; // counted on the saving thread
    std::unique_ptr<AppConfig> config;

    CountingConfig() {
        AppConfig::Options options;
        options.configPath = home.path() / "config" / "config.json";
        options.write = [this](std::string_view bytes, const std::filesystem::path& path,
                               const PrivateFile::StillCurrent& check) {
            ++writes;
            PrivateFile::write(bytes, path, {}, check);
        };
        config = std::make_unique<AppConfig>(options);
        settingsSaved(*config);
    }

    // Lets the coalesced save run and gives the writes since the last call.
    int settledWrites() {
        drainMainQueue();
        settingsSaved(*config);
        return writes.exchange(0);
    }
};

// Without a hidden list every part left off the lines is hidden.
inline RowLayout layoutOf(Lines lines, std::optional<RowLayout::Line> hidden = std::nullopt) {
    return RowLayout(lines, hidden);
}

// Lane and handle frames given by hand, as a layout pass would report them.
inline RowLayoutFrames framesOf(std::vector<std::pair<Slot, QRectF>> lanes,
                                std::vector<std::pair<RowToken, QRectF>> handles) {
    RowLayoutFrames frames;
    for (const auto& [slot, rect] : lanes)
        frames[RowLayoutFrame::lane(slot)] = rect;
    for (const auto& [token, rect] : handles)
        frames[RowLayoutFrame::handle(token)] = rect;
    return frames;
}

} // namespace zorvik::test
