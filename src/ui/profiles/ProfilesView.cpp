/*
 * Shows the saved profiles as a list that can be reordered by dragging, beside a form that edits
 * the selected one, with buttons to create, delete and launch. The configuration holds the
 * profiles and the window state holds the selected id; refresh fills the widgets from these two.
 * Input goes the other way: typing, selecting a row or dragging one writes to the configuration or
 * the window state, and refresh runs again on their change signals. The refreshing_ flag keeps the
 * list's own signals, raised while it is being filled, from being taken for user input.
 */
#include "ui/profiles/ProfilesView.h"
#include "platform/QtText.h"

#include "catalog/AppConfig.h"
#include "catalog/AppVariant.h"
#include "models/SessionStore.h"
#include "models/ProfilesSheet.h"
#include "platform/MainQueue.h"
#include "ui/kit/ProfileTitle.h"
#include "ui/kit/WidgetColors.h"
#include "ui/kit/SymbolPixmaps.h"
#include "ui/kit/BoxLayouts.h"
#include "ui/kit/TextWidgets.h"

#include <QApplication>
#include <QFileDialog>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace zorvik {
namespace {

// The id, kept as text, ties a row to its profile whatever the row's position; the second role
// carries the folder as the delegate shows it. The name travels in the ordinary display role.
constexpr int idRole = Qt::UserRole;
constexpr int folderRole = Qt::UserRole + 1;
const QColor warningOrange("#e8870e");

// The secondary text: the palette's placeholder text, which reads on its
// window.
QColor secondary(const QWidget* w) { return w->palette().color(QPalette::PlaceholderText); }

// One list row: the name (or "Untitled") over the folder, the folder cut
// at its head so the last components stay readable.
class ProfileRowDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return {ProfilesView::listWidth, 2 + QFontMetrics(nameFont()).height() + 1 +
                                             QFontMetrics(folderFont()).height() + 2 + 8};
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem plain = option;
        initStyleOption(&plain, index);
        // With its text emptied, the style draws only the row's background and selection; the two
        // lines are then drawn over it by hand.
        plain.text.clear();
        const QWidget* view = option.widget;
        (view ? view->style() : QApplication::style())->drawControl(QStyle::CE_ItemViewItem, &plain, p, view);
        const bool chosen = option.state & QStyle::State_Selected;
        const QColor ink = option.palette.color(chosen ? QPalette::HighlightedText : QPalette::Text);
        const QRect r = option.rect.adjusted(10, 5, -8, -5);
        // The view paints its rows with one painter, so the font and pen changed here are put back
        // before the next row.
        p->save();
        p->setFont(nameFont());
        p->setPen(ink);
        const int nameHeight = QFontMetrics(nameFont()).height();
        p->drawText(QRect(r.left(), r.top(), r.width(), nameHeight), Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(nameFont()).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight,
                                                        r.width()));
        p->setFont(folderFont());
        // The folder is a fainter version of the row's ink, not a fixed grey, so it follows the
        // highlighted text colour on a selected row.
        p->setPen(withAlpha(ink, chosen ? 0.75 : 0.55));
        p->drawText(QRect(r.left(), r.top() + nameHeight + 1, r.width(), QFontMetrics(folderFont()).height()),
                    Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(folderFont()).elidedText(index.data(folderRole).toString(), Qt::ElideLeft,
                                                          r.width()));
        p->restore();
    }

private:
    static QFont nameFont() { return interfaceFont(12, QFont::Medium); }
    static QFont folderFont() { return interfaceFont(10, QFont::Normal); }
};

// A plain frame line takes its colour from the palette's window text, which is how applyTheme
// tints it.
QFrame* divider(QWidget* parent, QFrame::Shape shape) {
    auto* line = new QFrame(parent);
    line->setFrameShape(shape);
    line->setFrameShadow(QFrame::Plain);
    if (shape == QFrame::VLine)
        line->setFixedWidth(1);
    else
        line->setFixedHeight(1);
    return line;
}

QLabel* wrapping(const QString& text, const QFont& font, QWidget* parent) {
    QLabel* l = plainLabel(parent, text, font);
    l->setWordWrap(true);
    return l;
}

} // namespace

// The order matters: applyTheme and refresh use the widgets that build creates. The change signals
// are connected last, after the first fill.
ProfilesView::ProfilesView(SessionStore& store, ProfilesSheet& sheet, AppConfig& config, Services services,
                           QWidget* parent)
    : ThemedSheet(parent, "profilesView", "Profiles", sheetWidth, sheetHeight), store_(store), sheet_(sheet),
      config_(config), services_(std::move(services)) {
    // A chooser passed in the services replaces this system dialog. Either one answers with no
    // value when the user cancels, which chooseFolder takes as no change.
    if (!services_.chooseFolder)
        services_.chooseFolder = [](QWidget* parent, const QString& start) -> std::optional<std::string> {
            QFileDialog dialog(parent, "Choose a Folder", start);
            dialog.setFileMode(QFileDialog::Directory);
            dialog.setOption(QFileDialog::ShowDirsOnly);
            dialog.setLabelText(QFileDialog::Accept, "Choose");
            if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
                return std::nullopt;
            return dialog.selectedFiles().front().toStdString();
        };
    build();
    applyTheme();
    refresh();
    connect(&config_, &AppConfig::settingChanged, this, [this](SettingId id) {
        if (id == SettingId::profiles)
            refresh();
    });
    connect(&store_.window(), &WindowState::changed, this, &ProfilesView::refresh);
}

// Creates the widgets once and connects them at the end; later calls of refresh only change their
// contents. The detail stack gets the explanation as page 0 and the form as page 1, and
// refreshForm selects them by these numbers, so the order of the two addWidget calls must stay.
void ProfilesView::build() {
    auto* root = columnLayout(this, {}, 0);

    auto* body = new QHBoxLayout;
    body->setSpacing(0);
    root->addLayout(body, 1);

    // The list column.
    auto* column = new QWidget(this);
    column->setFixedWidth(listWidth);
    auto* listColumn = columnLayout(column, {}, 0);
    list_ = new QListWidget(column);
    list_->setObjectName("profileList");
    list_->setFrameShape(QFrame::NoFrame);
    list_->setItemDelegate(new ProfileRowDelegate(list_));
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    // A drag moves a row within this list only. The items are made without the drop flag in
    // refreshList, so a row lands between others and not on top of one.
    list_->setDragDropMode(QAbstractItemView::InternalMove);
    list_->setDefaultDropAction(Qt::MoveAction);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setUniformItemSizes(true);
    listColumn->addWidget(list_, 1);
    auto* buttons = rowLayout(nullptr, {10, 6, 10, 6}, 2);
    addButton_ = new QToolButton(column);
    addButton_->setObjectName("profileAdd");
    addButton_->setToolTip("New profile");
    addButton_->setAccessibleName("New profile");
    addButton_->setAutoRaise(true);
    removeButton_ = new QToolButton(column);
    removeButton_->setObjectName("profileRemove");
    removeButton_->setToolTip("Delete profile");
    removeButton_->setAccessibleName("Delete profile");
    removeButton_->setAutoRaise(true);
    buttons->addWidget(addButton_);
    buttons->addWidget(removeButton_);
    buttons->addStretch(1);
    listColumn->addLayout(buttons);
    body->addWidget(column);
    dividers_[0] = divider(this, QFrame::VLine);
    body->addWidget(dividers_[0]);

    // The detail pane: the explanation without a selected profile, else
    // the form.
    detail_ = new QStackedWidget(this);
    detail_->setObjectName("profileDetail");
    auto* empty = new QWidget(detail_);
    auto* emptyLayout = columnLayout(empty, {20, 20, 20, 20}, 10);
    emptyLayout->addStretch(1);
    emptyHeading_ = new QLabel(empty);
    emptyHeading_->setObjectName("profileEmptyHeading");
    emptyHeading_->setFont(interfaceFont(14, QFont::DemiBold));
    emptyText_ = wrapping("A profile is a folder plus a command to run in it. Launch one and the session is "
                          "already in the right place, already running.",
                          interfaceFont(11, QFont::Normal), empty);
    emptyText_->setObjectName("profileEmptyText");
    emptyText_->setAlignment(Qt::AlignHCenter);
    emptyText_->setFixedWidth(300);
    // A wrapped label can be given less height than its text needs, so the height is worked out
    // for the same 300 pixels as the fixed width.
    emptyText_->setMinimumHeight(emptyText_->heightForWidth(300)); // every wrapped line
    emptyCreate_ = new QPushButton("Create Profile", empty);
    emptyCreate_->setObjectName("profileEmptyCreate");
    // An auto-default button in a dialog takes over Return when it has the focus. It is turned off
    // on the push buttons other than Done, which stays the default.
    emptyCreate_->setAutoDefault(false);
    emptyLayout->addWidget(emptyHeading_, 0, Qt::AlignHCenter);
    emptyLayout->addWidget(emptyText_, 0, Qt::AlignHCenter);
    emptyLayout->addWidget(emptyCreate_, 0, Qt::AlignHCenter);
    emptyLayout->addStretch(1);
    detail_->addWidget(empty);

    auto* form = new QWidget(detail_);
    auto* formOuter = new QVBoxLayout(form);
    formOuter->setContentsMargins(20, 20, 20, 20);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(12);
    auto label = [form](const char* text) {
        auto* l = new QLabel(text, form);
        l->setAlignment(Qt::AlignRight | Qt::AlignTop);
        l->setContentsMargins(0, 4, 0, 0); // on the field's first baseline
        return l;
    };
    name_ = new QLineEdit(form);
    name_->setObjectName("profileName");
    name_->setPlaceholderText("Profile name");
    grid->addWidget(label("Name"), 0, 0);
    grid->addWidget(name_, 0, 1);

    auto* folderColumn = new QVBoxLayout;
    folderColumn->setSpacing(3);
    auto* folderRow = new QHBoxLayout;
    folderRow->setSpacing(6);
    folder_ = new QLineEdit(form);
    folder_->setObjectName("profileFolder");
    folder_->setPlaceholderText("~/");
    choose_ = new QPushButton("Choose…", form);
    choose_->setObjectName("profileChoose");
    choose_->setAutoDefault(false);
    folderRow->addWidget(folder_, 1);
    folderRow->addWidget(choose_);
    folderColumn->addLayout(folderRow);
    folderWarning_ = wrapping("No such folder — sessions would start in your home directory.",
                              interfaceFont(10, QFont::Normal), form);
    folderWarning_->setObjectName("profileFolderWarning");
    folderColumn->addWidget(folderWarning_);
    grid->addWidget(label("Folder"), 1, 0);
    grid->addLayout(folderColumn, 1, 1);

    auto* commandColumn = new QVBoxLayout;
    commandColumn->setSpacing(3);
    command_ = new QLineEdit(form);
    command_->setObjectName("profileCommand");
    command_->setPlaceholderText("e.g. claude");
    commandNote_ = wrapping("Runs when a session launches with this profile. Leave it empty for a plain shell.",
                            interfaceFont(10, QFont::Normal), form);
    commandNote_->setObjectName("profileCommandNote");
    commandColumn->addWidget(command_);
    commandColumn->addWidget(commandNote_);
    grid->addWidget(label("Starts with"), 2, 0);
    grid->addLayout(commandColumn, 2, 1);
    grid->setColumnStretch(1, 1);
    formOuter->addLayout(grid);
    formOuter->addStretch(1);
    detail_->addWidget(form);
    body->addWidget(detail_, 1);

    dividers_[1] = divider(this, QFrame::HLine);
    root->addWidget(dividers_[1]);
    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(12, 12, 12, 12);
    launch_ = new QPushButton("Launch Session", this);
    launch_->setObjectName("profileLaunch");
    launch_->setAutoDefault(false);
    done_ = new QPushButton("Done", this);
    done_->setObjectName("profileDone");
    done_->setDefault(true);
    footer->addWidget(launch_);
    footer->addStretch(1);
    footer->addWidget(done_);
    root->addLayout(footer);

    connect(addButton_, &QToolButton::clicked, this, &ProfilesView::create);
    connect(emptyCreate_, &QPushButton::clicked, this, &ProfilesView::create);
    connect(removeButton_, &QToolButton::clicked, this, &ProfilesView::deleteSelected);
    connect(launch_, &QPushButton::clicked, this, &ProfilesView::launch);
    connect(done_, &QPushButton::clicked, this, &ProfilesView::finish);
    connect(choose_, &QPushButton::clicked, this, &ProfilesView::chooseFolder);
    // The selection, not the current row: the list makes its first row
    // current when it takes the focus, which selects nothing.
    connect(list_, &QListWidget::itemSelectionChanged, this, [this] {
        const auto chosen = list_->selectedItems();
        // An empty selection is not written back, so a list that loses its selection does not
        // erase the stored id.
        if (refreshing_ || chosen.isEmpty())
            return;
        if (auto id = Uuid::parse(chosen.front()->data(idRole).toString().toStdString()))
            store_.window().setProfilesSelection(*id);
    });
    // The signal comes after the rows have moved, so takeListOrder can read the new order straight
    // from the list.
    connect(list_->model(), &QAbstractItemModel::rowsMoved, this, &ProfilesView::takeListOrder);
    // textEdited is raised by the user's typing but not by setText, so refreshForm can fill the
    // three fields without starting an edit.
    connect(name_, &QLineEdit::textEdited, this, [this](const QString& text) {
        editSelected([&](Profile& p) { p.name = text.toStdString(); });
    });
    // Typed as it stands, a leading "~" expanded; never trimmed.
    connect(folder_, &QLineEdit::textEdited, this, [this](const QString& text) {
        editSelected([&](Profile& p) { p.cwd = AppVariants::expandTilde(text.toStdString()); });
    });
    connect(command_, &QLineEdit::textEdited, this, [this](const QString& text) {
        editSelected([&](Profile& p) {
            // An empty field is stored as no command rather than as an empty one; refreshForm
            // compares with the same rule.
            p.command = text.isEmpty() ? std::nullopt : std::optional<std::string>(text.toStdString());
        });
    });
}

// The icons are pixmaps drawn in the ink and pixel ratio of the moment, so they do not follow a
// palette change by themselves and are made anew on each call.
void ProfilesView::applyTheme() {
    const double dpr = devicePixelRatioF();
    const QColor ink = palette().color(QPalette::WindowText);
    addButton_->setIcon(QIcon(SymbolPixmaps::symbol("plus", 14, ink, dpr)));
    removeButton_->setIcon(QIcon(SymbolPixmaps::symbol("minus", 14, ink, dpr)));
    for (QLabel* l : {emptyText_, commandNote_})
        setTextColor(l, secondary(this));
    setTextColor(folderWarning_, warningOrange);
    for (QWidget* line : dividers_) {
        QPalette pal = line->palette();
        pal.setColor(QPalette::WindowText, withAlpha(ink, 0.15));
        line->setPalette(pal);
    }
}

// Gives a copy, which stays valid while the configuration changes. The result is empty both
// without a selection and when the stored id no longer names a profile.
std::optional<Profile> ProfilesView::selected() const {
    const auto& id = store_.window().profilesSelection();
    if (!id)
        return std::nullopt;
    for (const Profile& p : config_.profiles())
        if (p.id == *id)
            return p;
    return std::nullopt;
}

// A signal raised during the fill may lead back here; the nested call returns at once and the
// outer one completes the work.
void ProfilesView::refresh() {
    if (refreshing_)
        return;
    refreshing_ = true;
    refreshList();
    refreshForm();
    refreshing_ = false;
}

void ProfilesView::refreshList() {
    const auto& profiles = config_.profiles();
    // Rows are rebuilt only when their number or the ids in order differ: A, B, C against A, C, B
    // fails at position 1. A changed name or folder keeps its items, and so does a finished drag,
    // as the list already has the new order. The count is compared first, which keeps the index
    // within the profiles.
    bool sameRows = list_->count() == static_cast<int>(profiles.size());
    for (int i = 0; sameRows && i < list_->count(); ++i)
        sameRows = list_->item(i)->data(idRole).toString() == qs(profiles[std::size_t(i)].id.toString());
    if (!sameRows) {
        list_->clear();
        for (const Profile& p : profiles) {
            // Giving the list as parent also appends the item to it.
            auto* item = new QListWidgetItem(list_);
            item->setData(idRole, qs(p.id.toString()));
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled);
        }
    }
    const auto& selection = store_.window().profilesSelection();
    QListWidgetItem* current = nullptr;
    // From here the rows and the profiles match one to one, so one index serves both.
    for (int i = 0; i < list_->count(); ++i) {
        const Profile& p = profiles[std::size_t(i)];
        QListWidgetItem* item = list_->item(i);
        item->setText(profileTitle(p, UnnamedProfile::untitled));
        item->setData(folderRole, qs(AppVariants::tildePath(p.cwd)));
        if (selection && p.id == *selection)
            current = item;
    }
    if (current)
        list_->setCurrentItem(current);
    else
        list_->setCurrentItem(nullptr);
    // The current row and the selected rows are separate things in a list view, so without a
    // profile to show both are cleared.
    if (!current)
        list_->clearSelection();
}

// Without a usable selection this shows the explanation page and leaves the form's fields as they
// were; they are compared with the stored values again when a profile is next selected.
void ProfilesView::refreshForm() {
    const std::optional<Profile> p = selected();
    removeButton_->setEnabled(p.has_value());
    launch_->setEnabled(p.has_value());
    if (!p) {
        detail_->setCurrentIndex(0);
        const bool none = config_.profiles().empty();
        emptyHeading_->setText(none ? "No profiles yet" : "No profile selected");
        // The button is offered only when there are no profiles at all; otherwise the heading just
        // says that none is selected.
        emptyCreate_->setVisible(none);
        return;
    }
    detail_->setCurrentIndex(1);
    // A field is set only when it does not already say the stored value, so
    // the text being typed keeps its cursor.
    if (name_->text().toStdString() != p->name)
        name_->setText(qs(p->name));
    // The typed text is expanded before comparing. With the home folder /home/u, a typed "~/src"
    // equals the stored "/home/u/src" and is left alone; compared as typed, it would differ and
    // could be rewritten under the cursor.
    if (AppVariants::expandTilde(folder_->text().toStdString()) != p->cwd)
        folder_->setText(qs(AppVariants::tildePath(p->cwd)));
    const std::string command = command_->text().toStdString();
    if ((command.empty() ? std::nullopt : std::optional<std::string>(command)) != p->command)
        command_->setText(qs(p->command.value_or("")));
    folderWarning_->setVisible(!folderExists(p->cwd));
}

// Applies one change to the selected profile by editing a copy of the whole list and handing that
// back, so the stored list changes only through setProfiles. The profile is found by id, not by
// row, and nothing happens if it is gone.
void ProfilesView::editSelected(const std::function<void(Profile&)>& edit) {
    const auto& id = store_.window().profilesSelection();
    if (!id)
        return;
    auto all = config_.profiles();
    auto it = std::find_if(all.begin(), all.end(), [&](const Profile& p) { return p.id == *id; });
    if (it == all.end())
        return;
    edit(*it);
    // A text the settings cannot keep stays in its field, unstored; the
    // toast says why.
    if (const AppConfig::Refusal refused = config_.setProfiles(std::move(all)))
        store_.window().flash(*refused, ToastTone::failure);
}

// Rebuilds the stored order from the rows' ids. With A, B, C stored and C, A, B shown, each match
// moves from the copy to the new list until the copy is empty. A row whose id is no longer stored
// is skipped, and a profile without a row goes to the end, so a drag cannot lose one.
void ProfilesView::takeListOrder() {
    if (refreshing_)
        return;
    auto all = config_.profiles();
    std::vector<Profile> ordered;
    for (int i = 0; i < list_->count(); ++i) {
        const QString id = list_->item(i)->data(idRole).toString();
        auto it = std::find_if(all.begin(), all.end(), [&](const Profile& p) { return qs(p.id.toString()) == id; });
        if (it != all.end()) {
            ordered.push_back(*it);
            all.erase(it);
        }
    }
    ordered.insert(ordered.end(), all.begin(), all.end()); // none unless the list was stale
    config_.setProfiles(std::move(ordered));
}

// A path that is empty or only spaces and tabs counts as existing, so a profile without a folder
// gets no warning.
bool ProfilesView::folderExists(const std::string& path) {
    const auto blank = path.find_first_not_of(" \t");
    if (blank == std::string::npos)
        return true;
    // With an error code the check does not throw on a file system error; a path that cannot be
    // examined counts as missing.
    std::error_code ec;
    return std::filesystem::is_directory(path, ec);
}

void ProfilesView::create() {
    const std::optional<Uuid> id = sheet_.newProfile();
    if (!id)
        return; // the toast says why
    // The new profile has to be the selected one before the focus is asked for, since
    // focusNameLater does nothing without a selection.
    store_.window().setProfilesSelection(id);
    focusNameLater();
}

void ProfilesView::deleteSelected() {
    if (const auto& id = store_.window().profilesSelection())
        sheet_.deleteProfile(*id);
}

// The profile and the spawn function are both held in local copies, so nothing after finish()
// reads the view's members. Without a spawn function the sheet just closes.
void ProfilesView::launch() {
    const std::optional<Profile> p = selected();
    if (!p)
        return;
    // The sheet goes first: the new session is focused in a window without it.
    auto spawn = services_.spawn;
    finish();
    if (spawn)
        spawn(*p);
}

void ProfilesView::chooseFolder() {
    const std::optional<Profile> before = selected();
    if (!before)
        return;
    const QString start = before->cwd.empty() ? QString::fromStdString(AppVariants::homeDirectory().string())
                                              : qs(before->cwd);
    // The dialog runs its own event loop, in which this view may be destroyed; the pointer then
    // reads null and no member is touched.
    QPointer<ProfilesView> alive(this);
    const std::optional<std::string> chosen = services_.chooseFolder(this, start);
    if (!alive || !chosen || chosen->empty())
        return;
    // A name that followed the old folder follows the new one; a typed one stays.
    const bool nameFollowsFolder = before->name.empty() || before->name == Profile::folderName(before->cwd);
    editSelected([&](Profile& p) {
        p.cwd = *chosen;
        if (nameFollowsFolder)
            p.name = Profile::folderName(*chosen);
    });
}

// The common way out for Done, Launch and a dismissal. The window state is told first; the dialog
// is then closed only if it is still visible, so one already hidden does not report its end a
// second time.
void ProfilesView::finish() {
    store_.window().setOpen(Overlay::profiles, false);
    if (isVisible())
        done(QDialog::Accepted);
}

// Escape and closing the window reach a dialog through reject, which by default would leave the
// overlay marked as open in the window state.
void ProfilesView::reject() { finish(); }

// The focus is set from the main queue, after the current event, when the form page can be
// showing. By then the view may be gone or its profile deleted, so both are checked again.
void ProfilesView::focusNameLater() {
    QPointer<ProfilesView> self(this);
    MainQueue::post(this, [self] {
        if (self && self->selected())
            self->name_->setFocus(Qt::OtherFocusReason);
    });
}

void ProfilesView::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Only the presence of an id is tested here; whether it still names a profile is checked when
    // the posted call runs.
    if (store_.window().profilesSelection())
        focusNameLater();
}

} // namespace zorvik
