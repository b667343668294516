/*
 * Checks how key presses, focus changes, clipboard shortcuts and drops on a terminal view turn
 * into bytes for the program running in it. Most tests build a Qt event, deliver it synchronously,
 * and compare what the recording delegate collected in its sent string. Sequences passed to feed()
 * play the part of program output, and switch the view into a mode before the next event. One test
 * skips the view and inspects the result of keyEventFromQt directly, while the drop test calls the
 * handler on a subclass that exposes it.
 */
#include "TerminalViewTestSupport.h"

#include "terminalview/QtKeyMapping.h"

#include <QApplication>
#include <QClipboard>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMimeData>

#include <gtest/gtest.h>

using namespace zorvik;
using zorvik::test::RecordingDelegate;
using zorvik::test::testFont;

namespace {

// X11 key codes of a few keys (evdev + 8).
constexpr quint32 kScan2 = 11, kScanQ = 24, kScanB = 56, kScanC = 54;

struct KeyCase {
    const char* name;
    int key;
    Qt::KeyboardModifiers mods;
    quint32 scan;
    QString text;
    // Exact bytes the delegate must receive; empty means the key sends nothing, as for Shift
    // pressed alone.
    std::string bytes;
};

// Each test gets a new delegate and a new 20x5 view, so a mode set by one test cannot leak into
// the next.
struct KeyFixture : ::testing::Test {
    void SetUp() override {
        vt::TerminalOptions o;
        o.cols = 20;
        o.rows = 5;
        view = std::make_unique<TerminalView>(testFont(), o);
        view->setDelegate(&delegate);
    }
    // The two zeros are the native virtual key and native modifiers, so the scan code is the only
    // native information the mapping gets. sendEvent returns after the event is handled, which
    // lets callers check delegate.sent at once.
    void press(int key, Qt::KeyboardModifiers mods, quint32 scan, const QString& text) {
        QKeyEvent e(QEvent::KeyPress, key, mods, scan, 0, 0, text);
        QApplication::sendEvent(view.get(), &e);
    }
    RecordingDelegate delegate;
    // Declared after the delegate so that it is destroyed first; the view holds a pointer to that
    // delegate.
    std::unique_ptr<TerminalView> view;
};

} // namespace

TEST_F(KeyFixture, QtKeysBecomeTheBytesTheProgramExpects) {
    // Arrow and function keys carry no text, so their bytes must come from the key and modifiers:
    // Ctrl+Right gives parameter 5, which is 1 plus 4 for Ctrl. The "alt as meta" bytes are
    // written as two adjacent literals because a hex escape would otherwise take the following b
    // as another digit.
    const KeyCase cases[] = {
        {"letter", Qt::Key_A, Qt::NoModifier, 38, "a", "a"},
        {"shifted letter", Qt::Key_A, Qt::ShiftModifier, 38, "A", "A"},
        {"shifted digit", Qt::Key_At, Qt::ShiftModifier, kScan2, "@", "@"},
        {"ctrl letter", Qt::Key_C, Qt::ControlModifier, kScanC, "\x03", "\x03"},
        {"alt as meta", Qt::Key_B, Qt::AltModifier, kScanB, "b", "\x1b" "b"},
        {"return", Qt::Key_Return, Qt::NoModifier, 36, "\r", "\r"},
        {"backspace", Qt::Key_Backspace, Qt::NoModifier, 22, "\x7f", "\x7f"},
        {"escape", Qt::Key_Escape, Qt::NoModifier, 9, "\x1b", "\x1b"},
        {"tab", Qt::Key_Tab, Qt::NoModifier, 23, "\t", "\t"},
        {"back tab", Qt::Key_Backtab, Qt::ShiftModifier, 23, "", "\x1b[Z"},
        {"arrow", Qt::Key_Up, Qt::NoModifier, 111, "", "\x1b[A"},
        {"ctrl arrow", Qt::Key_Right, Qt::ControlModifier, 114, "", "\x1b[1;5C"},
        {"function key", Qt::Key_F5, Qt::NoModifier, 71, "", "\x1b[15~"},
        {"keypad digit", Qt::Key_5, Qt::KeypadModifier, 84, "5", "5"},
        {"page down", Qt::Key_PageDown, Qt::NoModifier, 117, "", "\x1b[6~"},
        {"keypad enter", Qt::Key_Enter, Qt::KeypadModifier, 104, "\r", "\r"},
        // German AltGr+Q types "@": AltGr is not Alt, so no ESC prefix.
        {"altgr", Qt::Key_At, Qt::GroupSwitchModifier, kScanQ, "@", "@"},
        // Ctrl+С on a Cyrillic layout is Ctrl+C on the same physical key.
        {"ctrl cyrillic", 0x0421, Qt::ControlModifier, kScanC, "", "\x03"},
        {"modifier alone", Qt::Key_Shift, Qt::ShiftModifier, 50, "", ""},
        {"unicode text", Qt::Key_unknown, Qt::NoModifier, 0, "é", "é"},
    };
    for (const KeyCase& c : cases) {
        // The recorded bytes accumulate across events, so without this each case would also see
        // the output of the earlier ones.
        delegate.sent.clear();
        press(c.key, c.mods, c.scan, c.text);
        EXPECT_EQ(delegate.sent, c.bytes) << c.name;
    }
}

TEST_F(KeyFixture, ModesAndTheAltSettingChangeTheEncoding) {
    // The mode turns the arrow prefix from ESC [ into ESC O, so Up changes from the ESC [ A of the
    // table above to ESC O A.
    view->feed("\x1b[?1h");  // application cursor keys
    press(Qt::Key_Up, Qt::NoModifier, 111, "");
    EXPECT_EQ(delegate.sent, "\x1bOA");

    delegate.sent.clear();
    // With the setting off, Alt+B sends only its text, without the ESC prefix.
    view->setAltAsMeta(false);
    press(Qt::Key_B, Qt::AltModifier, kScanB, "b");
    EXPECT_EQ(delegate.sent, "b");

    // With the progressive keyboard protocol the key is reported as CSI u.
    delegate.sent.clear();
    view->setAltAsMeta(true);
    // Pushes flag 1, which makes Escape unambiguous: its code 27 arrives as ESC [ 27 u instead of
    // a bare ESC that could start another sequence.
    view->feed("\x1b[>1u");
    press(Qt::Key_Escape, Qt::NoModifier, 9, "\x1b");
    EXPECT_EQ(delegate.sent, "\x1b[27u");
}

TEST(QtKeyMapping, FillsShiftedAndUsLayoutCodepoints) {
    {
        // Qt reports the key after Shift is applied, as Key_At, so the unshifted '2' has to be
        // found from scan code 11.
        QKeyEvent e(QEvent::KeyPress, Qt::Key_At, Qt::ShiftModifier, kScan2, 0, 0, "@");
        const vt::KeyEvent k = keyEventFromQt(e);
        EXPECT_EQ(k.codepoint, U'2');
        EXPECT_EQ(k.shiftedCodepoint, U'@');
        EXPECT_EQ(k.modifiers, vt::ModShift);
        EXPECT_EQ(k.text, "@");
    }
    {
        // U+0421 is the Cyrillic capital; the codepoint is its lowercase form U+0441, while the
        // physical key supplies the US-layout 'c' that shortcuts such as Ctrl+C rely on.
        QKeyEvent e(QEvent::KeyPress, 0x0421, Qt::ShiftModifier, kScanC, 0, 0, QString(QChar(0x0421)));
        const vt::KeyEvent k = keyEventFromQt(e);
        EXPECT_EQ(k.codepoint, char32_t(0x0441));
        EXPECT_EQ(k.shiftedCodepoint, char32_t(0x0421));
        EXPECT_EQ(k.baseLayoutCodepoint, U'c');
    }
    {
        // AltGr leaves no modifier bit set, and '@' stays the main codepoint instead of being
        // reduced to 'q', which appears only as the US-layout key.
        QKeyEvent e(QEvent::KeyPress, Qt::Key_At, Qt::GroupSwitchModifier, kScanQ, 0, 0, "@");
        const vt::KeyEvent k = keyEventFromQt(e);
        EXPECT_EQ(k.modifiers, 0);
        EXPECT_EQ(k.codepoint, U'@');
        EXPECT_EQ(k.baseLayoutCodepoint, U'q');
    }
    {
        QKeyEvent e(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, 38, 0, 0, "a");
        EXPECT_EQ(keyEventFromQt(e).type, vt::KeyEventType::Release);
        // The final true marks the event as auto-repeat, which turns a KeyPress into Repeat.
        QKeyEvent r(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, 38, 0, 0, "a", true);
        EXPECT_EQ(keyEventFromQt(r).type, vt::KeyEventType::Repeat);
    }
}

TEST_F(KeyFixture, CopyAndPasteShortcutsUseTheClipboard) {
    view->feed("copy me");
    // Both end columns are included: 0 to 6 covers the seven characters of "copy me". The row is
    // taken from screenTop() rather than assumed to be 0.
    view->terminal().setSelection({0, view->terminal().screenTop().value}, {6, view->terminal().screenTop().value});
    // The event carries the Ctrl+C byte as its text, so an empty delegate shows that the shortcut
    // consumed the key and no interrupt reached the program.
    press(Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier, kScanC, "\x03");
    EXPECT_TRUE(delegate.sent.empty());
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("copy me"));

    QApplication::clipboard()->setText(QStringLiteral("pasted\n"));
    // Bracketed paste must be on before the shortcut is pressed; the text is then wrapped in ESC
    // [200~ and ESC [201~, and its newline is sent as a carriage return.
    view->feed("\x1b[?2004h");
    press(Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier, 55, "\x16");
    EXPECT_EQ(delegate.sent, "\x1b[200~pasted\r\x1b[201~");
}

TEST_F(KeyFixture, FocusChangesAreReportedWhenTheProgramAsks) {
    QFocusEvent in(QEvent::FocusIn, Qt::OtherFocusReason);
    QFocusEvent out(QEvent::FocusOut, Qt::OtherFocusReason);
    QApplication::sendEvent(view.get(), &in);
    QApplication::sendEvent(view.get(), &out);
    EXPECT_TRUE(delegate.sent.empty());
    view->feed("\x1b[?1004h");
    QApplication::sendEvent(view.get(), &in);
    QApplication::sendEvent(view.get(), &out);
    EXPECT_EQ(delegate.sent, "\x1b[I\x1b[O");
}

// Qt only delivers drops during a real drag; the handler is called directly.
struct DropView : TerminalView {
    using TerminalView::TerminalView;
    using TerminalView::dropEvent;
};

TEST(TerminalViewDrop, DroppedTextIsPastedAndFilesAreLeftToSubclasses) {
    RecordingDelegate delegate;
    DropView dropView(testFont(), vt::TerminalOptions{});
    dropView.setDelegate(&delegate);
    DropView* view = &dropView;
    QMimeData text;
    text.setText(QStringLiteral("dropped"));
    // The event keeps only a pointer to the mime data, which therefore has to outlive the handler
    // call.
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    view->dropEvent(&drop);
    EXPECT_EQ(delegate.sent, "dropped");

    delegate.sent.clear();
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile("/tmp/a file.txt")});
    QDropEvent fileDrop(QPointF(5, 5), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    view->dropEvent(&fileDrop);
    EXPECT_TRUE(delegate.sent.empty());
}
