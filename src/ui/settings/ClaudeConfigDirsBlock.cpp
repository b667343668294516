/*
 * Lists the Claude configuration roots and the folders the user added, and lets the user add or
 * remove such folders. The stored list in the config is the source: add and remove only write it,
 * and the settingChanged handler redraws the rows. After a removal that handler also reads the
 * roots and the health again. An add holds this back with `adding_`, because its job on the panel
 * first reconciles the integrations and then returns fresh roots to show.
 */
#include "ui/settings/ClaudeConfigDirsBlock.h"

#include "catalog/AppConfig.h"
#include "status/StatusFolder.h"
#include "status/integrations/ClaudeConfig.h"
#include "ui/settings/IntegrationPanel.h"
#include "ui/settings/SettingsWidgets.h"
#include "ui/kit/BoxLayouts.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace zorvik {
namespace {

// Empties `column`; the widgets go on a later turn, since one of them may
// be the button whose click is being handled.
void clear(QVBoxLayout* column) {
    // takeAt() hands the item over to the caller, and deleting an item does not delete its widget,
    // so the two are disposed of separately. Hiding the widget takes it off the screen before its
    // deferred deletion.
    while (QLayoutItem* item = column->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
}

// The cast is unchecked: it may only be used on `rootsColumn_` and `storedRows_`, whose layouts
// are created as vertical columns in the constructor.
QVBoxLayout* columnOf(QWidget* w) { return static_cast<QVBoxLayout*>(w->layout()); }

} // namespace

ClaudeConfigDirsBlock::ClaudeConfigDirsBlock(AppConfig& config, IntegrationPanel& panel,
                                             AgentIntegrations::Lookup lookup, Chooser choose, QWidget* parent)
    : QWidget(parent), config_(config), panel_(panel), lookup_(std::move(lookup)), choose_(std::move(choose)) {
    setObjectName("claudeConfigDirs");
    auto* column = columnLayout(this, {}, 6);

    rootsColumn_ = new QWidget;
    rootsColumn_->setObjectName("configRoots");
    auto* rootLines = columnLayout(rootsColumn_, {}, 2);
    QWidget* rootsRow = SettingsWidgets::labelled("Config directories", rootsColumn_, this);
    rootsRow->layout()->setAlignment(rootsColumn_, Qt::AlignTop | Qt::AlignLeft);
    rootsRow->layout()->setAlignment(SettingsWidgets::titleOf(rootsRow), Qt::AlignTop);
    column->addWidget(rootsRow);

    storedRows_ = new QWidget(this);
    storedRows_->setObjectName("addedConfigDirs");
    auto* storedLines = columnLayout(storedRows_, {}, 2);
    column->addWidget(storedRows_);

    addButton_ = new QPushButton(QString::fromUtf8("Add Config Directory\u2026"), this);
    addButton_->setObjectName("addConfigDir");
    addButton_->setAutoDefault(false);
    column->addWidget(addButton_, 0, Qt::AlignLeft);
    connect(addButton_, &QPushButton::clicked, this, &ClaudeConfigDirsBlock::add);

    column->addWidget(SettingsWidgets::caption(
        "Zorvik finds ~/.claude and any ~/.claude* in use on its own. Add one only if your CLAUDE_CONFIG_DIR points "
        "somewhere else. Removing one stops Zorvik keeping it up to date; the plugin already installed there stays.",
        this));

    // Registering the container covers the "Remove" buttons too, since a disabled parent disables
    // its children. The rows can therefore be rebuilt without registering each new button.
    panel_.addBusyControl(addButton_);
    panel_.addBusyControl(storedRows_);
    // Only the stored folders are filled in here; the roots stay empty until
    // refreshConfigDirectories() or a finished add shows them.
    showStored();
    // The stored list is shown as it changes, wherever it was changed; the
    // roots follow at once unless an add is on its way to reading them.
    connect(&config_, &AppConfig::settingChanged, this, [this](SettingId id) {
        if (id != SettingId::claudeConfigDirs)
            return;
        showStored();
        if (!adding_)
            refreshConfigDirectories();
    });
}

QString ClaudeConfigDirsBlock::abbreviated(const std::filesystem::path& path) {
    const QString text = QString::fromStdString(path.string());
    // Roots have their links resolved; so may the home folder need to be.
    for (const QString& home : {QDir::homePath(), QDir(QDir::homePath()).canonicalPath()}) {
        // canonicalPath() is empty when the folder does not exist, and a home of "/" is not a
        // useful prefix to shorten.
        if (home.isEmpty() || home == "/")
            continue;
        if (text == home)
            return "~";
        // The slash is part of the match so that a sibling with a longer name is left alone: with
        // home /home/ann, /home/ann/.claude becomes ~/.claude but /home/anna/.claude stays as it
        // is.
        if (text.startsWith(home + "/"))
            return "~" + text.mid(home.size());
    }
    return text;
}

void ClaudeConfigDirsBlock::refreshConfigDirectories() {
    showRoots(ClaudeConfig::roots());
    panel_.readHealthHere();
}

void ClaudeConfigDirsBlock::showRoots(const std::vector<std::filesystem::path>& roots) {
    QVBoxLayout* lines = columnOf(rootsColumn_);
    // The old lines leave the layout at once even though their widgets are deleted later, so
    // shownRoots(), which walks the layout, sees just the new ones.
    clear(lines);
    for (const auto& root : roots) {
        QLabel* line = SettingsWidgets::monoValue(abbreviated(root), rootsColumn_);
        line->setObjectName("configRoot");
        lines->addWidget(line);
        line->show();
    }
}

QStringList ClaudeConfigDirsBlock::shownRoots() const {
    QStringList out;
    for (int i = 0; i < rootsColumn_->layout()->count(); ++i)
        if (auto* label = qobject_cast<QLabel*>(rootsColumn_->layout()->itemAt(i)->widget()))
            out << label->text();
    return out;
}

void ClaudeConfigDirsBlock::showStored() {
    const std::vector<std::string>& stored = config_.claudeConfigDirs();
    // Nothing is rebuilt when the same folders are already on screen; the count check makes sure
    // that rows really exist for them.
    if (stored == storedShown_ && columnOf(storedRows_)->count() == static_cast<int>(stored.size()))
        return;
    storedShown_ = stored;
    QVBoxLayout* lines = columnOf(storedRows_);
    clear(lines);
    for (const std::string& folder : stored) {
        auto* row = new QWidget(storedRows_);
        row->setObjectName("addedConfigDir");
        auto* line = rowLayout(row, {}, 8);
        QLabel* path = SettingsWidgets::monoValue(QString::fromStdString(folder), row);
        path->setObjectName("addedConfigDirPath");
        path->setWordWrap(true);
        line->addWidget(path, 1);
        auto* removeButton = new QPushButton("Remove", row);
        removeButton->setObjectName("removeConfigDir");
        removeButton->setFlat(true);
        removeButton->setAutoDefault(false);
        removeButton->setCursor(Qt::PointingHandCursor);
        QPalette link = removeButton->palette();
        link.setColor(QPalette::ButtonText, link.color(QPalette::Link));
        removeButton->setPalette(link);
        QFont f = removeButton->font();
        f.setPointSizeF(f.pointSizeF() * 0.88);
        removeButton->setFont(f);
        line->addWidget(removeButton);
        // The folder is captured by copy because `stored` refers to the config's own list, which
        // the click is about to change. The copy lives in the connection, so the button must
        // outlive its click handler; the deferred deletion in clear() sees to that.
        connect(removeButton, &QPushButton::clicked, this, [this, folder] { remove(folder); });
        lines->addWidget(row);
        row->show();
    }
    storedRows_->setVisible(!stored.empty());
}

void ClaudeConfigDirsBlock::remove(const std::string& folder) {
    if (panel_.busy())
        return;
    std::vector<std::string> kept = config_.claudeConfigDirs();
    // Erases every entry equal to `folder`. If there was none, the lists compare equal and the
    // config is not written.
    std::erase(kept, folder);
    if (kept == config_.claudeConfigDirs())
        return;
    // The change shows the rows and reads the roots and health again.
    config_.setClaudeConfigDirs(std::move(kept));
}

void ClaudeConfigDirsBlock::add() {
    if (panel_.busy() || !choose_)
        return;
    const std::optional<std::string> chosen = choose_(window());
    if (!chosen || chosen->empty())
        return;
    std::vector<std::string> folders = config_.claudeConfigDirs();
    // Entries are compared as exact strings; a folder already in the list ends the add without a
    // write or a reconcile.
    if (std::find(folders.begin(), folders.end(), *chosen) != folders.end())
        return;
    folders.push_back(*chosen);
    // Raised only around the setter, so that a settingChanged emitted inside it updates the stored
    // rows but does not read the roots before the integrations have reconciled.
    adding_ = true;
    const AppConfig::Refusal refused = config_.setClaudeConfigDirs(std::move(folders));
    adding_ = false;
    if (refused)
        return; // the settings could not hold it (their log says why); nothing to bring up to date
    // Every integration brings the new folder up to date before the roots
    // and the health are read again.
    AgentIntegrations::Lookup lookup = lookup_;
    // The first function runs on the integrations' worker, so it takes its own copy of the lookup
    // and touches no widget or member of this block. The roots it returns go to the second
    // function, which updates the labels.
    panel_.run(
        [lookup](const AgentIntegration&) {
            for (const AgentIntegration* known : AgentIntegrations::all()) {
                // With a lookup set, its answer replaces the known integration, and null skips
                // that kind; with none set, the known integration is used.
                const AgentIntegration* i = lookup ? lookup(known->kind()) : known;
                if (!i)
                    continue;
                try {
                    // Caught for each integration separately, so one that fails does not keep the
                    // rest from reconciling or the sweeps below from running.
                    i->reconcile();
                } catch (...) {
                    // Whatever is still wrong shows in the health.
                }
            }
            StatusFolder::sweepLegacy();
            StatusFolder::sweepOrphans();
            return ClaudeConfig::roots();
        },
        [this](const std::vector<std::filesystem::path>& roots) { showRoots(roots); });
}

} // namespace zorvik
