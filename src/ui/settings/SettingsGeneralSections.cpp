// Appearance, Terminal, Sidebar and Sidebar Rows.
#include "catalog/AppConfig.h"
#include "catalog/ModelNameStyle.h"
#include "catalog/SettingsEnums.h"
#include "catalog/Theme.h"
#include "models/SessionStore.h"
#include "platform/Shortcuts.h"
#include "ui/settings/SettingsControls.h"
#include "ui/settings/SettingsSection.h"
#include "ui/settings/SettingsSections.h"
#include "ui/settings/SettingsWidgets.h"
#include "ui/kit/BoxLayouts.h"

#include <QComboBox>
#include <QCheckBox>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace zorvik::SettingsSections {
namespace {

using SettingsControls::Option;

// Label and stored word both come from `toString`, so an enumerator spelled "audible" gives the
// label "Audible" over the value "audible". The picker lists them in the order of `all`.
template <class E>
std::vector<Option> enumOptions(const std::vector<E>& all) {
    std::vector<Option> out;
    for (E e : all)
        out.push_back({SettingsControls::capitalizedWords(toString(e)), std::string(toString(e))});
    return out;
}

// A picker over an enumerated setting; the stored value is always one of
// the options, so nothing extra is ever shown.
template <class E>
QComboBox* enumPicker(SettingsPage& page, std::vector<Option> options, std::optional<E> (*parse)(std::string_view),
                      std::function<E()> get, std::function<void(E)> set) {
    // The picker deals in strings, so the enum is converted on both sides: `get` goes out as its
    // word and a picked word comes back through `parse`. A word that `parse` does not know gives
    // an empty optional, and the setting then keeps its value.
    return SettingsControls::picker(
        page, std::move(options), [get] { return std::string(toString(get())); },
        [parse, set](const std::string& v) {
            if (auto e = parse(v))
                set(*e);
        });
}

// Cuts the fraction instead of rounding, as the slider does, so the two agree: 13.7 reads "13 pt"
// beside a slider at 13.
QString fontSizeText(double size) {
    return QString::number(static_cast<long long>(std::trunc(size))) + " pt";
}

// The slider writes the setting, and the refresher brings the setting back to both slider and
// label. The label is written nowhere else, so it tells the stored size and not the slider's
// position.
QWidget* fontSizeRow(SettingsPage& page) {
    AppConfig& c = page.config;
    auto* box = new QWidget;
    auto* line = new QHBoxLayout(box);
    line->setContentsMargins(0, 0, 0, 0);
    auto* slider = new QSlider(Qt::Horizontal, box);
    slider->setObjectName("fontSizeSlider");
    // The bounds come from the setting's descriptor, so the slider follows a change of limits made
    // there. QSlider counts in whole numbers, so a fraction in a bound would be cut off.
    const SettingDescriptor& size = settingDescriptor(SettingId::fontSize);
    slider->setRange(static_cast<int>(size.lower), static_cast<int>(size.upper));
    slider->setSingleStep(1);
    slider->setPageStep(1);
    auto* text = new QLabel(box);
    text->setObjectName("fontSizeText");
    text->setForegroundRole(QPalette::PlaceholderText);
    // Room is kept for a two-digit size, so the slider, which takes the remaining width, does not
    // change length when the text goes from "9 pt" to "10 pt".
    text->setMinimumWidth(text->fontMetrics().horizontalAdvance("24 pt") + 4);
    line->addWidget(slider, 1);
    line->addWidget(text);
    page.onRefresh([&c, slider, text] {
        // Without the blocker a mere refresh could change the setting: with 13.5 stored,
        // `setValue(13)` would emit `valueChanged`, and the handler below would find 13 different
        // from 13.5 and store 13.
        QSignalBlocker quiet(slider);
        slider->setValue(static_cast<int>(std::trunc(c.fontSize())));
        text->setText(fontSizeText(c.fontSize()));
    });
    QObject::connect(slider, &QSlider::valueChanged, slider, [&c](int v) {
        if (v != c.fontSize())
            c.setFontSize(v);
    });
    return SettingsWidgets::labelled("Font size", box);
}

// The user sees the theme's name while the setting holds its id, so a theme can be renamed without
// touching what is stored.
std::vector<Option> themeOptions() {
    std::vector<Option> out;
    for (const Theme& t : Theme::all())
        out.push_back({QString::fromStdString(t.name), t.id});
    return out;
}

// The font list is an optional service. Without it the options are empty, and the picker in
// `fontRow` is left with the drawn family, shown as its extra option.
std::vector<Option> fontOptions(const SettingsPage& page) {
    std::vector<Option> out;
    if (page.services.monospacedFontNames)
        for (const std::string& name : page.services.monospacedFontNames())
            out.push_back({QString::fromStdString(name), name});
    return out;
}

// The picker shows the family terminals draw with; a chosen family that is
// not installed stays the setting, named in a note under the picker.
QWidget* fontRow(SettingsPage& page) {
    AppConfig& c = page.config;
    // The callbacks below run long after this function has returned, so they hold a pointer to the
    // page's services and a reference to its config. Both must outlive the row.
    const SettingsServices* services = &page.services;
    // The family that really appears in terminals, which may differ from the setting. Without the
    // service the setting counts as drawn, and the note about a missing font then stays hidden.
    const auto drawn = [&c, services] {
        return services->drawnFontFamily ? services->drawnFontFamily(c.fontName()) : c.fontName();
    };
    auto* box = new QWidget;
    auto* column = columnLayout(box, {}, 2);
    // This picker reads one thing and writes another: it shows `drawn()` but stores into the font
    // setting. With "A" set but not installed and "B" drawn in its place, it shows "B" while the
    // setting stays "A" until the user picks.
    QComboBox* font = SettingsControls::picker(page, fontOptions(page), drawn,
                                               [&c](const std::string& v) { c.setFontName(v); });
    font->setObjectName("font");
    font->setParent(box);
    column->addWidget(font);
    QLabel* missing = SettingsWidgets::caption({}, box);
    missing->setObjectName("fontMissing");
    column->addWidget(missing);
    page.onRefresh([&c, drawn, missing] {
        const std::string shown = drawn();
        missing->setVisible(shown != c.fontName());
        // Both names go into one `arg` call, which fills the two places in a single pass. With
        // chained calls, a family name that itself contained "%2" would be filled in as well.
        missing->setText(QString::fromUtf8("\u201C%1\u201D is not installed, so terminals draw with %2.")
                             .arg(QString::fromStdString(c.fontName()), QString::fromStdString(shown)));
    });
    // A pick of the family already drawn still makes it the setting.
    QObject::connect(font, &QComboBox::activated, font, [&c, font](int index) {
        // `activated` also fires when the user picks the entry already shown, which changes no
        // index. With "A" set and "B" drawn, picking "B" therefore stores "B". The comparison
        // skips the write when the setting already holds the family.
        const std::string value = font->itemData(index).toString().toStdString();
        if (value != c.fontName())
            c.setFontName(value);
    });
    return SettingsWidgets::labelled("Font", box);
}

// A typed path and a chosen folder take the same way, through `setDefaultDirectory`, and a refusal
// of either appears in the same note under the field.
QWidget* defaultDirectoryRow(SettingsPage& page) {
    AppConfig& c = page.config;
    auto* box = new QWidget;
    auto* column = columnLayout(box, {}, 2);
    auto* line = rowLayout(nullptr, {}, 6);
    column->addLayout(line);
    const SettingsControls::TextField text = SettingsControls::textField(
        page, [&c] { return c.defaultDirectory(); }, [&c](const std::string& v) { return c.setDefaultDirectory(v); });
    QLineEdit* field = text.field;
    field->setObjectName("defaultDirectory");
    field->setParent(box);
    // Focus given to the box goes on to the field, so code that holds just the box can still put
    // the cursor in the text.
    box->setFocusProxy(field);
    auto* choose = new QPushButton(QString::fromUtf8("Choose…"), box);
    choose->setObjectName("chooseDefaultDirectory");
    line->addWidget(field, 1);
    line->addWidget(choose);
    text.refusal->setParent(box);
    column->addWidget(text.refusal);
    const SettingsServices* services = &page.services;
    // A chosen folder the setting cannot take (a name with a control
    // character) is said under the field as a typed one is.
    QObject::connect(choose, &QPushButton::clicked, choose, [&c, services, choose, text] {
        QString start = QString::fromStdString(c.defaultDirectory());
        // The folder dialog needs a real path, so a leading "~" is replaced by the home directory:
        // "~/src" becomes the home path plus "/src". A form such as "~name/src" passes unchanged.
        // The setting itself keeps its tilde.
        if (start == "~" || start.startsWith("~/"))
            start = QDir::homePath() + start.mid(1);
        if (!services->chooseFolder)
            return;
        // When no folder comes back, the setting and the note both stay as they were. Otherwise
        // `say` shows the reason for a refusal, or hides an earlier one once the folder is taken.
        if (auto chosen = services->chooseFolder(choose->window(), start))
            text.say(c.setDefaultDirectory(*chosen));
    });
    return SettingsWidgets::labelled("New sessions start in", box);
}

// Tells whether the model part stands on at least one line of the layout; a layout without lines
// gives false. `sidebarRows` uses it to decide whether the model label can be edited.
bool layoutShowsModel(const RowLayout& layout) {
    for (const auto& line : layout.lines())
        if (std::find(line.begin(), line.end(), RowToken::model) != line.end())
            return true;
    return false;
}

} // namespace

SettingsSection* appearance(SettingsPage& page) {
    AppConfig& c = page.config;
    // Search is a plain substring match on lower-case words, so adjoining string pieces need the
    // space at the break: without it "block" and "bar" would become one word.
    auto* s = new SettingsSection("Appearance", "appearance theme font typeface family size cursor style blink block "
                                                "bar underline row density compact comfortable colour color");
    s->setObjectName("section.appearance");

    QComboBox* theme = SettingsControls::picker(
        page, themeOptions(), [&c] { return c.themeID(); }, [&c](const std::string& v) { c.setThemeID(v); });
    theme->setObjectName("theme");
    s->addRow(SettingsWidgets::labelled("Theme", theme), "theme colour color")->setObjectName("row.theme");

    s->addRow(fontRow(page), "font typeface family")->setObjectName("row.font");

    s->addRow(fontSizeRow(page), "font size")->setObjectName("row.fontSize");

    // The enum type has to be spelled out: a lambda is not a `std::function`, so the compiler
    // could not deduce the type from the `get` and `set` arguments.
    QComboBox* cursor = enumPicker<vt::CursorShape>(page, enumOptions(allCursorShapes()), &cursorShapeFromString,
        [&c] { return c.cursorStyle(); }, [&c](vt::CursorShape v) { c.setCursorStyle(v); });
    cursor->setObjectName("cursorStyle");
    s->addRow(SettingsWidgets::labelled("Cursor style", cursor), "cursor style block bar underline")
        ->setObjectName("row.cursorStyle");

    QCheckBox* blink = SettingsControls::flag<SettingId::cursorBlink>(page, "Blink cursor");
    s->addRow(blink, "cursor blink")->setObjectName("row.cursorBlink");

    QComboBox* density = enumPicker<RowDensity>(page, enumOptions(allRowDensities()), &rowDensityFromString,
        [&c] { return c.rowDensity(); }, [&c](RowDensity v) { c.setRowDensity(v); });
    density->setObjectName("rowDensity");
    s->addRow(SettingsWidgets::labelled("Sidebar row density", density), "row density compact comfortable sidebar")
        ->setObjectName("row.rowDensity");
    return s;
}

// Builds the section from top to bottom in display order. Some rows depend on another setting: the
// bell sound on the bell mode, and resuming conversations on restoring sessions. Refreshers grey
// those out without changing their stored values.
SettingsSection* terminal(SettingsPage& page) {
    AppConfig& c = page.config;
    auto* s = new SettingsSection(
        "Terminal", std::string("terminal shell directory folder start scrollback lines history option meta alt word "
                                "copy select selection clipboard bell visual confirm close running restore reopen "
                                "launch startup sessions resume claude conversation exit quit automatically summon "
                                "global hotkey spawn command ") +
                        soundWords);
    s->setObjectName("section.terminal");
    // The last sentence holds only where the desktop lends the hot key
    // (see the caption of the hot-key row below).
    static const QString footer = QString::fromUtf8(
        "Scrollback and cursor style apply to new sessions. Closing on exit means a deliberate quit — /exit, "
        "Ctrl-D, Ctrl-C twice — never /clear, /resume or a crash.");
    static const QString fromAnywhere = " Global summon spawns a session running a typed command from anywhere.";
    s->setFooter(footer + fromAnywhere);

    const SettingsControls::TextField shell = SettingsControls::textField(
        page, [&c] { return c.defaultShell(); }, [&c](const std::string& v) { return c.setDefaultShell(v); });
    shell.field->setObjectName("defaultShell");
    // `labelled` takes a single widget, so the field and its refusal note share a box, which also
    // becomes their parent.
    auto* shellBox = new QWidget;
    auto* shellColumn = columnLayout(shellBox, {}, 2);
    shell.field->setParent(shellBox);
    shell.refusal->setParent(shellBox);
    shellColumn->addWidget(shell.field);
    shellColumn->addWidget(shell.refusal);
    shellBox->setFocusProxy(shell.field);
    s->addRow(SettingsWidgets::labelled("Default shell", shellBox), "shell default")->setObjectName("row.defaultShell");

    s->addRow(defaultDirectoryRow(page), "directory folder default start new session")
        ->setObjectName("row.defaultDirectory");

    const SettingDescriptor& lines = settingDescriptor(SettingId::scrollbackLines);
    // The setting is a whole number and the stepper works in doubles, hence the casts both ways;
    // line counts of this size convert exactly. A press of "+" at 10000 stores 11000, and a step
    // that would pass a bound of the descriptor stops there.
    SettingsStepper* scrollback = SettingsControls::stepper(
        page, [](double v) { return QString("Scrollback: %1 lines").arg(static_cast<long long>(v)); }, lines.lower,
        lines.upper, 1000, [&c] { return static_cast<double>(c.scrollbackLines()); },
        [&c](double v) { c.setScrollbackLines(static_cast<std::int64_t>(v)); });
    scrollback->setObjectName("scrollback");
    s->addRow(scrollback, "scrollback lines history buffer")->setObjectName("row.scrollback");

    SettingsControls::addFlagRow<SettingId::optionAsMeta>(*s, page, "Use Alt as Meta key",
                                                          "option meta alt key escape");
    SettingsControls::addFlagRow<SettingId::copyOnSelect>(*s, page, "Copy on selection",
                                                          "copy select selection clipboard");

    QComboBox* bell = enumPicker<BellMode>(page, enumOptions(allBellModes()), &bellModeFromString, [&c] { return c.bell(); },
        [&c](BellMode v) { c.setBell(v); });
    bell->setObjectName("bell");
    s->addRow(SettingsWidgets::labelled("Bell", bell), "bell sound visual audible flash")->setObjectName("row.bell");

    QWidget* bellSound = soundPicker(page, "Bell sound", [&c] { return c.bellSound(); },
                                     [&c](NotificationSound v) { c.setBellSound(v); });
    // The bell sound matters just for the audible bell, so in the other modes the whole row is
    // disabled, its preview button included. The chosen sound is kept for when the bell is audible
    // again.
    page.onRefresh([&c, bellSound] { bellSound->setEnabled(c.bell() == BellMode::audible); });
    s->addRow(bellSound, std::string("bell ") + soundWords)->setObjectName("row.bellSound");

    SettingsControls::addFlagRow<SettingId::confirmCloseRunning>(*s, page, "Confirm before closing a running session",
                                                                 "confirm close running session quit");
    SettingsControls::addFlagRow<SettingId::closeSessionOnClaudeExit>(
        *s, page, "Close the session when Claude exits", "close session claude exits exit quit automatically");
    SettingsControls::addFlagRow<SettingId::restoreOnLaunch>(*s, page, "Restore sessions on launch",
                                                             "restore reopen launch startup sessions");
    QCheckBox* resume = SettingsControls::flag<SettingId::resumeClaudeOnLaunch>(page, "Resume conversations on launch");
    // Conversations can be resumed just in sessions that are restored, so this box follows the
    // restore flag above. Its own flag is left as it is while disabled.
    page.onRefresh([&c, resume] { resume->setEnabled(c.restoreOnLaunch()); });
    s->addRow(resume, "resume claude codex antigravity agent conversation restore launch")
        ->setObjectName("row.resumeClaudeOnLaunch");
    // Where the desktop lends no global shortcut (a Wayland desktop whose
    // portal has none), the row says so: the key then works only inside
    // the program's own windows.
    QLabel* lent = SettingsControls::addCaptionedFlagRow<SettingId::globalSummonEnabled>(
        *s, page, "Global summon hotkey (" + Shortcuts::displayText("summon") + ")",
        "This desktop offers no global shortcuts: the hotkey works only while a Zorvik window is in front.",
        "summon global hotkey spawn command new session shortcut wayland portal");
    // `lent` is the caption under the toggle and not the toggle itself, so hiding it leaves the
    // hotkey switch in place.
    lent->setObjectName("globalHotKeyUnavailable");
    SessionStore& store = page.store;
    // Runs later, from refreshes and store signals, so it takes its own copy of the service
    // callback. The two footer strings are static and need no capture.
    auto showLent = [s, lent, unavailable = page.services.globalHotKeyUnavailable] {
        // A missing service counts as a desktop that does lend the hotkey: the caption is hidden
        // and the footer keeps its last sentence.
        const bool local = unavailable && unavailable();
        lent->setVisible(local);
        s->setFooter(local ? footer : footer + fromAnywhere);
    };
    page.onRefresh(showLent);
    // The answer can change while the page is open, so store changes update the caption as well as
    // page refreshes. `lent` is the context object, so the connection ends when the label is
    // destroyed.
    QObject::connect(&store, &SessionStore::changed, lent, showLent);
    // Sets the caption and the footer once now, so that neither has to wait for the first refresh
    // or store change.
    showLent();
    return s;
}

SettingsSection* sidebar(SettingsPage& page) {
    auto* s = new SettingsSection("Sidebar", "sidebar ordering sort waiting float attention status bar resource cpu "
                                             "ram memory network usage");
    s->setObjectName("section.sidebar");
    SettingsControls::addFlagRow<SettingId::autoSortWaiting>(*s, page, "Float sessions needing you to the top",
                                                             "ordering sort waiting float attention top");
    SettingsControls::addFlagRow<SettingId::showResourceBar>(*s, page, "Show resource status bar (CPU / RAM / network)",
                                                             "status bar resource cpu ram memory network usage bottom");
    return s;
}

SettingsSection* sidebarRows(SettingsPage& page) {
    AppConfig& c = page.config;
    // Each word list serves twice, for its own row and joined into the section's keywords, so a
    // search that finds one of these rows also finds the section.
    static const std::string editorWords =
        "sidebar row rows layout line lines arrange order reorder rearrange drag drop move hide hidden show chip "
        "chips title name status detail activity doing last branch git model context percent % window waiting "
        "waited time clock how long mode permission plan auto bypass subagent subagents agent agents count badge "
        "codex antigravity reset default preview";
    static const std::string modelWords = "model name style format label abbreviation initials family version full id raw chip";
    auto* s = new SettingsSection("Sidebar Rows", editorWords + " " + modelWords);
    s->setObjectName("section.sidebarRows");
    // The row layout editor sits first in this section once it exists.
    if (page.services.rowLayoutEditor) {
        s->addRow(page.services.rowLayoutEditor(), editorWords)->setObjectName("row.rowLayoutEditor");
        s->setFooter(QString::fromUtf8(
            "Drag parts between lines, or onto Hidden to leave them out — or right-click one. A part with nothing "
            "to show takes no room, so a session with no subagents has no subagent chip, and a line with nothing on "
            "it disappears. The agent badge appears once more than one agent is set up."));
    }
    // Pairs each style with a sample of the label it gives. The order here is the order in the
    // picker, and a stored style left out of this list would appear as the picker's extra option,
    // without a sample.
    static const std::vector<std::pair<ModelNameStyle, const char*>> examples{
        {ModelNameStyle::initials, "O5"},
        {ModelNameStyle::family, "Opus"},
        {ModelNameStyle::familyVersion, "Opus 5"},
        {ModelNameStyle::fullName, "Opus 5 (1M context)"},
        {ModelNameStyle::modelID, "claude-opus-5[1m]"},
    };
    std::vector<Option> options;
    // The title is passed with its length because it need not end in a null character. The sample
    // follows after a dash, as in "… — Opus 5", while the stored value is the style's own word, so
    // the wording can change freely.
    for (const auto& [style, example] : examples)
        options.push_back({QString::fromUtf8(title(style).data(), static_cast<qsizetype>(title(style).size())) +
                               QString::fromUtf8(" — ") + example,
                           std::string(toString(style))});
    QComboBox* model = enumPicker<ModelNameStyle>(page, options, &modelNameStyleFromString, [&c] { return c.modelNameStyle(); },
        [&c](ModelNameStyle v) { c.setModelNameStyle(v); });
    model->setObjectName("modelNameStyle");
    QWidget* row = SettingsWidgets::labelled("Model label", model);
    // The label style has no effect while the model part stands on no line, so the row is greyed
    // out then. The layout is read again at each refresh, so moving the part back onto a line
    // enables the row.
    page.onRefresh([&c, row] { row->setEnabled(layoutShowsModel(c.rowLayout())); });
    s->addRow(row, modelWords)->setObjectName("row.modelNameStyle");
    return s;
}

} // namespace zorvik::SettingsSections
