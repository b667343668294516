/*
 * Assembles the editor from the sample row, the lanes and the reset button, and keeps them in
 * step. An edit goes through the state into the settings, whose change signal comes back here and
 * refreshes the widgets. A drag leaves the settings alone and only changes the sample, through
 * dragStateChanged.
 */
#include "ui/rowlayout/RowLayoutEditor.h"

#include "catalog/AppConfig.h"
#include "ui/rowlayout/RowLayoutEditorState.h"
#include "ui/rowlayout/RowLayoutLanes.h"
#include "ui/rowlayout/RowLayoutSample.h"
#include "ui/kit/BoxLayouts.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace zorvik {
namespace {

constexpr int blockSpacing = 12;
constexpr int edge = 4;

} // namespace

RowLayoutEditor::RowLayoutEditor(AppConfig& config, SessionStore& store, QWidget* parent)
    : QWidget(parent), config_(config) {
    setObjectName("rowLayoutEditor");
    // The height is fixed for a given width, so a layout has to ask heightForWidth() for it.
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);

    // Created before the lanes, which take a reference to it.
    state_ = new RowLayoutEditorState(config, this);
    card_ = new RowLayoutSampleCard(config, store, this);
    lanes_ = new RowLayoutLanes(*state_, this);
    reset_ = new QPushButton("Reset to Default", this);
    reset_->setObjectName("resetRowLayout");
    reset_->setFlat(true);
    connect(reset_, &QPushButton::clicked, state_, &RowLayoutEditorState::resetToDefault);

    auto* column = columnLayout(this, {0, edge, 0, edge}, blockSpacing);
    column->addWidget(card_, 0, Qt::AlignHCenter);
    column->addWidget(lanes_);
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addStretch(1);
    buttons->addWidget(reset_);
    column->addLayout(buttons);

    connect(&config, &AppConfig::settingChanged, this, &RowLayoutEditor::settingChanged);
    connect(state_, &RowLayoutEditorState::dragStateChanged, this, &RowLayoutEditor::showSample);
    // The signals report later changes only, so the first state is set by hand.
    reset_->setEnabled(RowLayoutEditorState::canReset(config.rowLayout()));
    showSample();
}

// A drag under way goes with the state: nothing is written.
RowLayoutEditor::~RowLayoutEditor() = default;

int RowLayoutEditor::heightForWidth(int width) const {
    const int buttons = reset_->sizeHint().height();
    // Mirrors the column built in the constructor, so the two must change together. Edges and gaps
    // take 2 * 4 + 2 * 12 = 32; with a card of 60, lanes of 120 and a button of 28 the height is
    // 240.
    return 2 * edge + card_->sizeHint().height() + blockSpacing + lanes_->heightForWidth(width) + blockSpacing +
           buttons;
}

void RowLayoutEditor::settingChanged(SettingId id) {
    if (id == SettingId::rowLayout) {
        reset_->setEnabled(RowLayoutEditorState::canReset(config_.rowLayout()));
        lanes_->layoutChanged();
        card_->refresh();
        showSample();
        updateGeometry();
    } else if (id == SettingId::themeID || id == SettingId::rowDensity || id == SettingId::modelNameStyle) {
        // These settings change how rows look, not the layout, so the reset button and the shown
        // layout stay as they are.
        card_->refresh();
        lanes_->update();
        updateGeometry();
    }
}

// The same call starts, updates and ends a preview, since shownLayout() falls back to the stored
// layout when no drop is pending.
void RowLayoutEditor::showSample() { card_->showLayout(state_->shownLayout()); }

} // namespace zorvik
