#pragma once

// <QDialog> first: moc cannot read <compare> (under Uuid.h) before it.
#include <QDialog>

#include "catalog/Profile.h"
#include "catalog/Uuid.h"
#include "ui/kit/ThemedSheet.h"


#include <functional>
#include <optional>
#include <string>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace zorvik {

class AppConfig;
class ProfilesSheet;
class SessionStore;

// The profile manager: a sheet over the main window with the user's launch
// profiles on the left (dragged to reorder) and the selected one's form on
// the right. It keeps no data of its own: the profiles are the settings',
// saved on every edit; the selection and the open flag are the window
// state's, so the next opening shows the same profile. Made anew for each
// presentation; main thread only.
class ProfilesView final : public ThemedSheet {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 640;
    static constexpr int sheetHeight = 400;
    static constexpr int listWidth = 190;

    struct Services {
        // Starts a session from the profile (no group). Empty: nothing starts.
        std::function<void(const Profile&)> spawn;
        // The folder chooser: directories only, starting in `start`; the
        // chosen folder's absolute path, none when cancelled. Empty: the
        // desktop's dialog.
        std::function<std::optional<std::string>(QWidget* parent, const QString& start)> chooseFolder;
    };

    // `sheet` is the store's: the profiles added and removed.
    ProfilesView(SessionStore& store, ProfilesSheet& sheet, AppConfig& config, Services services = {},
                 QWidget* parent = nullptr);

    // The button actions.
    void create();
    void deleteSelected();
    void launch();
    void chooseFolder();
    // "Done" and Escape: the flag goes down and the sheet closes.
    void finish();
    void reject() override;

    // No warning for a blank folder; otherwise the folder must exist and
    // be a directory.
    static bool folderExists(const std::string& path);

    // The selected profile, looked up afresh; none when the selection names
    // no profile.
    std::optional<Profile> selected() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void build();
    void applyTheme() override;
    void refresh();
    void refreshList();
    void refreshForm();
    // Replaces the selected profile by `edit` applied to it; dropped when it
    // has vanished meanwhile.
    void editSelected(const std::function<void(Profile&)>& edit);
    // The list's rows after a drag: the settings take their order.
    void takeListOrder();
    void focusNameLater();

    SessionStore& store_;
    ProfilesSheet& sheet_;
    AppConfig& config_;
    Services services_;
    bool refreshing_ = false;

    QListWidget* list_ = nullptr;
    QToolButton* addButton_ = nullptr;
    QToolButton* removeButton_ = nullptr;
    QStackedWidget* detail_ = nullptr;
    QLabel* emptyHeading_ = nullptr;
    QLabel* emptyText_ = nullptr;
    QPushButton* emptyCreate_ = nullptr;
    QLineEdit* name_ = nullptr;
    QLineEdit* folder_ = nullptr;
    QPushButton* choose_ = nullptr;
    QLabel* folderWarning_ = nullptr;
    QLineEdit* command_ = nullptr;
    QLabel* commandNote_ = nullptr;
    QPushButton* launch_ = nullptr;
    QPushButton* done_ = nullptr;
    QWidget* dividers_[2] = {nullptr, nullptr};
};

} // namespace zorvik
