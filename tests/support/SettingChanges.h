#pragma once

#include "catalog/AppConfig.h"

#include <QObject>
#include <ostream>
#include <vector>

namespace zorvik {

// A failing expectation names a setting by its key.
inline void PrintTo(SettingId id, std::ostream* os) { *os << settingKey(id); }

namespace test {

// Records, in order, the settings a settings object reports as changed
// (settingChanged) while the recorder lives. Main thread only.
struct SettingChanges {
    explicit SettingChanges(AppConfig& config) {
        QObject::connect(&config, &AppConfig::settingChanged, &receiver_, [this](SettingId id) { ids.push_back(id); });
    }
    std::vector<SettingId> ids;

private:
    QObject receiver_;
};

} // namespace test
} // namespace zorvik
