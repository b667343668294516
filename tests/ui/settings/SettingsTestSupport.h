/*
 * Builds a settings window whose service callbacks write into plain fields, so a test can click a
 * control and then read what was asked for. A test sets up config, store, services or the ledger
 * file, calls open(), and then finds widgets by their "section." and "row." object names. The
 * lookups use the window pointer unchecked, so open() has to come first.
 */
#pragma once

#include "../UiTestSupport.h"
#include "catalog/AppConfig.h"
#include "ui/settings/SettingsWindow.h"
#include "ui/settings/SettingsSection.h"
#include "update/RollbackLedger.h"

#include <QCheckBox>
#include <QLabel>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <fstream>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace zorvik::test {

// A Settings window over a store in a temporary HOME, with services that
// record what the window asked for instead of reaching the desktop.
struct SettingsFixture : ::testing::Test, UiFixture {
    std::vector<NotificationSound> played;
    std::vector<QUrl> opened;
    std::vector<std::string> allowedAgain;
    std::vector<QString> chooserStarts;
    std::optional<std::string> chosenFolder;
    int permissionRefreshes = 0;
    std::vector<TelemetryEvent> events;
    std::filesystem::path updates;
    SettingsServices services;
    // Declared last so that it is destroyed first, while the services and the fields their
    // callbacks write to still exist.
    std::unique_ptr<SettingsWindow> window;

    SettingsFixture() {
        updates = home.path() / "Updates";
        std::filesystem::create_directories(updates);
        store.setEventRecorder([this](const TelemetryEvent& e) { events.push_back(e); });
        services.monospacedFontNames = [] { return std::vector<std::string>{"DejaVu Sans Mono", "Liberation Mono"}; };
        services.playSound = [this](NotificationSound s) { played.push_back(s); };
        services.chooseFolder = [this](QWidget*, const QString& start) {
            chooserStarts.push_back(start);
            return chosenFolder;
        };
        services.openUrl = [this](const QUrl& u) { opened.push_back(u); };
        services.refreshNotificationPermission = [this] { ++permissionRefreshes; };
        services.telemetryDisabledByEnvironment = false;
        services.updates.updatesFolder = [this] { return std::optional<std::filesystem::path>(updates); };
    }

    // Builds the window only when there is none. After close() the same object is shown again; a
    // test that changes services calls window.reset() first to get a window built from them.
    SettingsWindow& open() {
        if (!window)
            window = std::make_unique<SettingsWindow>(*config, store, services);
        window->show();
        return *window;
    }

    SettingsSection* section(const std::string& name) {
        return window->findChild<SettingsSection*>(QString::fromStdString("section." + name));
    }
    QWidget* row(const std::string& section, const std::string& name) {
        SettingsSection* s = this->section(section);
        return s ? s->findChild<QWidget*>(QString::fromStdString("row." + name)) : nullptr;
    }
    // The row may itself be the wanted widget, so it is tried before its children. Null means that
    // the section, the row or the widget is missing.
    template <class T>
    T* in(const std::string& section, const std::string& name) {
        QWidget* r = row(section, name);
        if (!r)
            return nullptr;
        if (auto* self = qobject_cast<T*>(r))
            return self;
        return r->findChild<T*>();
    }

    // "section" for each shown section, "section/row" for each shown row.
    std::set<std::string> shown() {
        std::set<std::string> out;
        for (SettingsSection* s : window->sections()) {
            // isVisibleTo() leaves out whether the window itself is on screen. A hidden section is
            // skipped along with its rows.
            if (!s->isVisibleTo(window.get()))
                continue;
            // Drops the 8 characters of "section."; the 4 cut below are "row.", so "row.skipped"
            // in "section.updates" becomes "updates/skipped".
            const std::string name = s->objectName().toStdString().substr(8);
            out.insert(name);
            for (QWidget* r : s->findChildren<QWidget*>(QRegularExpression("^row\\.")))
                if (r->isVisibleTo(window.get()))
                    out.insert(name + "/" + r->objectName().toStdString().substr(4));
        }
        return out;
    }

    // Replaces the whole ledger. The temporary stream closes at the end of the statement, so the
    // text is in the file before the next call reads it.
    void writeLedger(const std::string& text) {
        std::ofstream(updates / RollbackLedger::fileName) << text;
    }
};

} // namespace zorvik::test
