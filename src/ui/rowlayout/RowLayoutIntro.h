#pragma once

#include "ui/kit/ThemedSheet.h"

#include <QColor>
#include <QDialog>

class QLabel;
class QPushButton;
class QScrollArea;

namespace zorvik {

class AppConfig;
class RowLayoutEditor;
class SessionStore;

// The one-time sheet that tells a returning user the sidebar rows have a
// new arrangement and lets them change it on the spot: a header, the
// row-layout editor in a scrolling area, and "Done". It is 560 wide and as
// tall as the editor needs, down to an editor area of 180 that scrolls
// when the screen is short. However it goes away it marks itself seen, so
// it is shown at most once per configuration; "Done" lowers the window's
// flag for it. Made anew for each presentation. Main thread only.
class RowLayoutIntro final : public ThemedSheet {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 560;
    static constexpr int minEditorArea = 180;

    RowLayoutIntro(SessionStore& store, AppConfig& config, QWidget* parent = nullptr);
    ~RowLayoutIntro() override;

    RowLayoutEditor* editor() const { return editor_; }
    QScrollArea* editorArea() const { return area_; }
    QPushButton* doneButton() const { return done_; }
    // The editor's height with its margins, measured on every change.
    int editorHeight() const { return editorHeight_; }
    // The hairline over the footer.
    QColor footerLine() const;

    // Fits the sheet into a screen this tall: the editor area gives way
    // first, down to its least height.
    void fitInto(int availableHeight);

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyTheme() override;
    void measure();
    void sizeFrame();
    void markSeen();

    SessionStore& store_;
    AppConfig& config_;
    QWidget* header_ = nullptr;
    QLabel* symbol_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* body_ = nullptr;
    QScrollArea* area_ = nullptr;
    QWidget* editorFrame_ = nullptr;
    RowLayoutEditor* editor_ = nullptr;
    QWidget* footer_ = nullptr;
    QPushButton* done_ = nullptr;
    int editorHeight_ = 410;
    int availableHeight_ = 0; // 0: unbounded
};

} // namespace zorvik
