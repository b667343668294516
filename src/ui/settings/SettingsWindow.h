#pragma once

#include "ui/settings/SettingsPage.h"
#include "ui/settings/SettingsServices.h"

#include <QString>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace zorvik {

class AppConfig;
class EventSoundPlayer;
class ScrollingWheel;
class SessionStore;
class SettingsSection;

// The Settings window: a search field over one scrolling form of titled
// sections, fixed at 540 × 600. Every control writes its setting the moment
// the user moves it, and shows changes made elsewhere (the settings file,
// the control socket, a menu) at once without writing them back. The wheel
// scrolls the form over any control the user has not focused. A query
// only hides and shows the widgets built once with the window. Each opening
// starts with an empty query and reads the state that can change while it
// is closed again. Escape empties a query (and returns to the search field),
// then closes. Main thread; the settings, the store and the services
// outlive the window.
class SettingsWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int fixedWidth = 540;
    static constexpr int fixedHeight = 600;

    SettingsWindow(AppConfig& config, SessionStore& store, SettingsServices services, QWidget* parent = nullptr);
    ~SettingsWindow() override;

    // The desktop's own services for every member the caller left empty;
    // sounds are played through `sounds`, which outlives the window.
    static SettingsServices withDesktopDefaults(SettingsServices services, EventSoundPlayer& sounds);

    void setQuery(const QString& query);
    QString query() const;
    QLineEdit* searchField() const { return search_; }
    const std::vector<SettingsSection*>& sections() const { return sections_; }
    // The sections in the order the form shows them: for a query, those
    // whose title holds it first, each group in the order of `sections`.
    const std::vector<SettingsSection*>& order() const { return order_; }

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QWidget* searchBar();
    void addSection(SettingsSection* section);
    void applyQuery();
    void orderFor(const std::string& normalizedQuery);

    SettingsServices services_;
    SettingsPage page_;
    QLineEdit* search_ = nullptr;
    QToolButton* clear_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    ScrollingWheel* wheel_ = nullptr;
    QVBoxLayout* form_ = nullptr;
    QLabel* noMatches_ = nullptr;
    std::vector<SettingsSection*> sections_;
    std::vector<SettingsSection*> order_;
};

} // namespace zorvik
