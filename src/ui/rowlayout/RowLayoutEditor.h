#pragma once

#include <QWidget>

class QPushButton;

namespace zorvik {

class AppConfig;
enum class SettingId;
class RowLayoutEditorState;
class RowLayoutLanes;
class RowLayoutSampleCard;
class SessionStore;

// Where the user arranges the sidebar rows: a live sample row on top, the
// lanes of the layout's lines and Hidden below it, and "Reset to Default".
// Parts and lines are dragged or moved through their menus; every edit is
// written to the settings at once and every sidebar row follows. Hosts
// give it a width; its height follows its content. It reads the layout and
// the theme and writes only the layout; the store is handed to the sample
// row and left unchanged. Main thread only.
class RowLayoutEditor final : public QWidget {
    Q_OBJECT
public:
    RowLayoutEditor(AppConfig& config, SessionStore& store, QWidget* parent = nullptr);
    ~RowLayoutEditor() override;

    RowLayoutEditorState& state() const { return *state_; }
    RowLayoutLanes* lanes() const { return lanes_; }
    RowLayoutSampleCard* sampleCard() const { return card_; }
    QPushButton* resetButton() const { return reset_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

private:
    void settingChanged(SettingId id);
    void showSample();

    AppConfig& config_;
    RowLayoutEditorState* state_ = nullptr;
    RowLayoutSampleCard* card_ = nullptr;
    RowLayoutLanes* lanes_ = nullptr;
    QPushButton* reset_ = nullptr;
};

} // namespace zorvik
