/*
 * Sends synthetic keys, clicks, drags and terminal output to a SessionTerminalView in a real
 * window and checks what comes out: the bytes on their way to the child, focus reports, link hints
 * and the links the desktop is asked to open. Most tests follow one path: show a ViewInWindow,
 * feed program output through host->ptyDidRead to set modes or print text, then act on the view
 * and read the result from a recording callback on w.session or w.desktop. Modes have to be fed
 * before the input that depends on them. The key press record, the owner of the link hint and the
 * desktop's URL handlers are shared by the whole process, so one test's changes to them can reach
 * the next.
 */
#include "terminal/SessionTerminalView.h"

#include "SessionTerminalViewTestSupport.h"
#include "terminal/LinkHintView.h"
#include "terminal/TerminalLinks.h"

#include <QDesktopServices>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <variant>
#include <thread>

using namespace zorvik;
using namespace zorvik::test;

namespace {

// What the view typed: every byte on its way to the child.
struct Typed {
    std::string bytes;
    // Takes over the session's input callback, so a later Typed on the same view replaces an
    // earlier one. The lambda holds this object's address: keep the object in place and alive for
    // as long as the view may send input. The cast holds because the view's events object in these
    // tests is the RecordingSession owned by ViewInWindow.
    explicit Typed(SessionTerminalView* view) {
        auto* session = static_cast<RecordingSession*>(view->events());
        session->onTerminalInput = [this](std::string_view b, const vt::KeyEvent*) { bytes.append(b); };
    }
};

// Every key press of the application, recorded by the key monitor.
KeyPresses& keyPresses() {
    // A function-local static gives repeated installMonitors calls the same object and keeps it
    // alive after a test returns, which matters because the monitor is handed a reference to it.
    static KeyPresses presses;
    return presses;
}

// Runs at the start of every key test and of the hover test, so it is called many times in one
// process. The view's own key handling is not enough for those tests: the rewrites, the focus
// report and the clearing of hints on scroll are what these monitors are installed for.
void installMonitors() {
    SessionTerminalView::installKeyRewriteMonitor(keyPresses());
    SessionTerminalView::installFocusClickMonitor();
    SessionTerminalView::installLinkHintMonitor();
}

// ---- key rewrites ----

TEST(SessionTerminalViewKeys, RewritesWordMovementAndShiftReturn) {
    installMonitors();
    ViewInWindow w;
    w.show();
    struct Case {
        const char* name;
        int key;
        Qt::KeyboardModifiers mods;
        std::string expected; // empty: must not be the rewrite
        std::string notExpected;
    };
    // Alt is Meta by default, and in that mode Alt+Left sends "\x1b[1;3D" instead of the word
    // movement checked here.
    w.view->setAltAsMeta(false);
    // The literals are split as "\x1b" "b" because b and f are hex digits: written together, the
    // compiler would read them as part of the \x escape. The two Ctrl+Alt rows pin only what must
    // not be sent, so the emulator stays free to choose its own encoding for those chords.
    const Case cases[] = {
        {"Alt+Left", Qt::Key_Left, Qt::AltModifier, "\x1b" "b", ""},
        {"Alt+Right", Qt::Key_Right, Qt::AltModifier, "\x1b" "f", ""},
        {"Alt+Shift+Right", Qt::Key_Right, Qt::AltModifier | Qt::ShiftModifier, "\x1b" "f", ""},
        {"Alt+Backspace", Qt::Key_Backspace, Qt::AltModifier, "\x1b\x7f", ""},
        {"Shift+Return", Qt::Key_Return, Qt::ShiftModifier, "\x1b\r", ""},
        {"Ctrl+Alt+Left", Qt::Key_Left, Qt::ControlModifier | Qt::AltModifier, "", "\x1b" "b"},
        {"Ctrl+Shift+Alt+Left", Qt::Key_Left, Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier, "", "\x1b" "b"},
    };
    for (const Case& c : cases) {
        // A new recorder for each case starts with no bytes, so output from the previous key
        // cannot make this one pass or fail.
        Typed typed(w.view);
        typeKey(w.view, c.key, c.mods);
        if (!c.expected.empty())
            EXPECT_EQ(typed.bytes, c.expected) << c.name;
        else
            EXPECT_NE(typed.bytes, c.notExpected) << c.name;
    }
}

// With Alt as Meta (the default) Alt+arrows reach the program as xterm
// sends them, which tmux, editors and readline bind.
TEST(SessionTerminalViewKeys, AltArrowsAsMetaSendTheXtermForm) {
    installMonitors();
    ViewInWindow w;
    w.show();
    ASSERT_TRUE(w.view->altAsMeta());
    // In the xterm form the number after the semicolon is 1 plus the modifier bits, with Shift as
    // 1 and Alt as 2. Alt alone gives 3 and Alt+Shift gives 4; the final D is left and C is right.
    // Backspace has no such form and sends the same two bytes as with Alt not being Meta.
    const struct {
        int key;
        Qt::KeyboardModifiers mods;
        const char* expected;
    } cases[] = {
        {Qt::Key_Left, Qt::AltModifier, "\x1b[1;3D"},
        {Qt::Key_Right, Qt::AltModifier, "\x1b[1;3C"},
        {Qt::Key_Left, Qt::AltModifier | Qt::ShiftModifier, "\x1b[1;4D"},
        {Qt::Key_Backspace, Qt::AltModifier, "\x1b\x7f"},
    };
    for (const auto& c : cases) {
        Typed typed(w.view);
        typeKey(w.view, c.key, c.mods);
        EXPECT_EQ(typed.bytes, c.expected) << c.key;
    }
}

TEST(SessionTerminalViewKeys, ShiftReturnIsLeftToTheProgramOnceItSetsKeyboardFlags) {
    installMonitors();
    ViewInWindow w;
    w.show();
    w.host->ptyDidRead("\x1b[>1u"); // the program asks for disambiguated keys
    // Stops here if the flags were not taken, since the checks below would then run in the
    // ordinary key mode, where Shift+Return is rewritten to "\x1b\r".
    ASSERT_NE(w.view->terminal().kittyFlags(), 0);
    Typed typed(w.view);
    typeKey(w.view, Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_NE(typed.bytes, "\x1b\r");
    EXPECT_FALSE(typed.bytes.empty()) << "the emulator encodes Shift+Return itself";
    // Alt+Left is still rewritten (while Alt is not Meta).
    w.view->setAltAsMeta(false);
    // The same recorder is still attached and appends, so the bytes of Shift+Return must go before
    // the exact comparison below.
    typed.bytes.clear();
    typeKey(w.view, Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(typed.bytes, "\x1b" "b");
}

TEST(SessionTerminalViewKeys, APressedKeyReachesTheSessionWithItsKey) {
    installMonitors();
    ViewInWindow w;
    w.show();
    w.host->ptyDidRead("\x1b[>1u"); // Escape now travels as an escape sequence
    struct Seen {
        std::string bytes;
        std::optional<vt::Key> key;
        std::string text;
    };
    std::vector<Seen> seen;
    // Copies the key and text out during the call instead of keeping the pointer. A null pointer
    // means the bytes did not come from a key press and is recorded as nullopt, which the last
    // check relies on.
    w.session.onTerminalInput = [&](std::string_view b, const vt::KeyEvent* pressed) {
        seen.push_back({std::string(b), pressed ? std::optional(pressed->key) : std::nullopt,
                        pressed ? pressed->text : std::string()});
    };
    typeKey(w.view, Qt::Key_Escape, Qt::NoModifier, "\x1b");
    typeKey(w.view, Qt::Key_1, Qt::NoModifier, "1");
    // Sends the same character that Escape carried above, but as text: it must arrive as the bare
    // byte, not as "\x1b[27u", even though the keyboard flags are still set.
    w.view->sendText("\x1b");
    ASSERT_EQ(seen.size(), 3u);
    // 27 is the code of Escape in the kitty keyboard protocol, so the press arrives as "\x1b[27u"
    // and a program can tell it from the start of another sequence.
    EXPECT_EQ(seen[0].bytes, "\x1b[27u");
    EXPECT_EQ(seen[0].key, vt::Key::Escape);
    EXPECT_EQ(seen[1].key, vt::Key::Character);
    EXPECT_EQ(seen[1].text, "1");
    EXPECT_EQ(seen[2].bytes, "\x1b");
    EXPECT_EQ(seen[2].key, std::nullopt) << "text sent as typed carries no key";
}

TEST(SessionTerminalViewKeys, TextFieldKeepsItsKeysButTheKeyTimeMoves) {
    installMonitors();
    ViewInWindow w;
    auto* field = new QLineEdit(w.window.get());
    field->setGeometry(0, 0, 100, 20);
    w.show();
    field->setText("one two");
    field->setCursorPosition(7);
    Typed typed(w.view);
    const auto before = keyPresses().lastKeyDownAt();
    // The check below needs a strictly later time, so the clock gets a moment to move on even if
    // the previous key press was recorded just before.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // Goes to the line edit while the recorder listens on the terminal view. A monitor that
    // handled the chord without looking at its target would show up as bytes in typed.
    typeKey(field, Qt::Key_Left, Qt::AltModifier);
    EXPECT_TRUE(typed.bytes.empty());
    EXPECT_GT(keyPresses().lastKeyDownAt(), before);
}

TEST(SessionTerminalViewKeys, ClickInsideTheViewFocusesItsSession) {
    installMonitors();
    ViewInWindow w;
    auto* outside = new QWidget(w.window.get());
    // Starts at x = 600 while the view ends at 500, so a click on this widget is outside the view
    // by position as well as by target.
    outside->setGeometry(600, 0, 40, 40);
    w.view->setGeometry(0, 0, 500, 400);
    w.show();
    int focused = 0;
    w.session.onFocused = [&] { ++focused; };
    // Sends a full press and release, with global positions that match the target. As Qt reports
    // it, the held buttons include the pressed one during the press and are empty on release.
    auto click = [](QWidget* target, Qt::MouseButton button) {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), target->mapToGlobal(QPointF(5, 5)), button,
                          button, Qt::NoModifier);
        QApplication::sendEvent(target, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), target->mapToGlobal(QPointF(5, 5)), button,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(target, &release);
    };
    click(w.view, Qt::LeftButton);
    EXPECT_EQ(focused, 1);
    // A right click focuses it too: the menu it opens acts on this session.
    click(w.view, Qt::RightButton);
    EXPECT_EQ(focused, 2);
    // Neither a middle click in the view nor a left click outside it may report focus, so the
    // count stays at 2.
    click(w.view, Qt::MiddleButton);
    click(outside, Qt::LeftButton);
    EXPECT_EQ(focused, 2);
}

// ---- drops and paste ----

TEST(SessionTerminalViewDrops, DroppedFileWithAQuoteIsTypedQuotedWithASpace) {
    ViewInWindow w;
    w.show();
    QTemporaryDir dir;
    const QString path = dir.filePath("it's here.txt");
    // Creates an empty file; the temporary QFile closes it at the end of the statement.
    QFile(path).open(QIODevice::WriteOnly);
    Typed typed(w.view);

    // The drag events keep a pointer to this object, so it has to outlive both of them.
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(path), QUrl::fromLocalFile(dir.path())});
    // Offers both copy and move, and the view has to settle on copy: accepting a move would tell
    // the drag source that it may remove its original.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.view, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.view, &drop);
    EXPECT_TRUE(drop.isAccepted());

    // Inside single quotes a shell has no escape for a quote, so the word is closed, an escaped
    // quote is added and the word is opened again: it's becomes 'it'\''s'. The two names are
    // separated by a space, and one more follows the last.
    const std::string quoted = "'" + dir.path().toStdString() + "/it'\\''s here.txt' '" + dir.path().toStdString() + "' ";
    EXPECT_EQ(typed.bytes, quoted);
}

// Paste and drops take one path: the bracketed-paste rules (tab kept, line
// ends as CR, other control characters dropped, wrapped when asked for).
// Dropped names are shell words, whoever runs in the terminal.
TEST(SessionTerminalViewDrops, PasteAndDropsFollowTheSameRules) {
    struct Case {
        const char* name;
        bool agent, bracketed;
        std::variant<QString, std::vector<QString>> input; // pasted text or dropped names
        std::string want;
    };
    // In the bracketed row the ESC inside the text is dropped, which leaves "[201~" as plain
    // characters, so the only end marker is the one the view adds. Names for an agent have no
    // space after the last one, while names for a shell do. Quoting comes before the paste rules:
    // a newline in a name stays inside the quotes but arrives as CR. The single quotes also keep
    // $HOME from being expanded.
    const Case cases[] = {
        {"tab kept, LF as CR", false, false, QString("a\tb\nc"), "a\tb\rc"},
        {"CR LF counts once", false, false, QString("a\r\nb"), "a\rb"},
        {"no early end of a bracketed paste", false, true, QString("x\x1b[201~y"), "\x1b[200~x[201~y\x1b[201~"},
        {"joined emoji stay whole", false, false, QString::fromUtf8("\xF0\x9F\x91\xA9\u200D\xF0\x9F\x92\xBB"),
         "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB"},
        {"names for an agent", true, false, std::vector<QString>{"/tmp/it's.png", "/tmp/b c.png"},
         "'/tmp/it'\\''s.png' '/tmp/b c.png'"},
        {"names for an agent, bracketed", true, true, std::vector<QString>{"/tmp/a.png"},
         "\x1b[200~'/tmp/a.png'\x1b[201~"},
        {"a tab in a name reaches an agent", true, false, std::vector<QString>{"/tmp/a\tb"}, "'/tmp/a\tb'"},
        {"a newline in a name, as a paste", true, true, std::vector<QString>{"/tmp/a\nb"},
         "\x1b[200~'/tmp/a\rb'\x1b[201~"},
        {"names for a shell, a space after", false, false, std::vector<QString>{"/tmp/a\tb", "/tmp/$HOME"},
         "'/tmp/a\tb' '/tmp/$HOME' "},
    };
    for (const Case& c : cases) {
        // A new window for each case, because bracketed paste switched on by one case would
        // otherwise stay on for the next.
        ViewInWindow w;
        w.show();
        const bool agent = c.agent;
        w.session.agentActive = [agent] { return agent; };
        // Plays the program's part by switching on bracketed paste, mode 2004; the wrapping is
        // expected only in rows that do this.
        if (c.bracketed)
            w.host->ptyDidRead("\x1b[?2004h");
        Typed typed(w.view);
        if (const auto* text = std::get_if<QString>(&c.input))
            w.view->pasteText(*text);
        else
            w.view->dropFiles(std::get<std::vector<QString>>(c.input));
        EXPECT_EQ(typed.bytes, c.want) << c.name;
    }
}

TEST(SessionTerminalViewDrops, TextDragIsLeftToTheTerminal) {
    ViewInWindow w;
    w.show();
    Typed typed(w.view);
    // Holds text and no URLs, so it is typed as it stands, without the quotes and the trailing
    // space that dropped files get.
    QMimeData mime;
    mime.setText("echo hi");
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.view, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.view, &drop);
    EXPECT_EQ(typed.bytes, "echo hi");
}

// ---- links ----

class LinkFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        QDir(dir.path()).mkpath("src");
        QFile(dir.filePath("src/app.c")).open(QIODevice::WriteOnly);
        cwd = dir.path().toStdString();
        // Reads cwd at the time of the call, so a test can change the working directory later just
        // by assigning to the member.
        w.session.directory = [this]() -> std::optional<std::string> { return cwd; };
        w.show();
    }
    // Members are destroyed in reverse order, so the window goes first, while the string its
    // session callback reads and the directory on disk still exist. Keep w last.
    QTemporaryDir dir;
    std::string cwd;
    ViewInWindow w;
};

TEST_F(LinkFixture, ResolvesUrlsPathsAndLineSuffixes) {
    const QString base = dir.path();
    struct Case {
        std::string text;
        std::optional<QString> url;
    };
    // A :line or :line:column suffix and surrounding white space are removed before the lookup, so
    // "src/app.c:42:7" gives the plain file URL. A relative path that does not exist gives no
    // link, while the path under ~ resolves although no such file is expected there.
    const Case cases[] = {
        {"https://example.com/a?b=1", "https://example.com/a?b=1"},
        {"ssh://host", "ssh://host"},
        {"src/app.c:42:7", QUrl::fromLocalFile(base + "/src/app.c").toString()},
        {"src/app.c:42", QUrl::fromLocalFile(base + "/src/app.c").toString()},
        {"  src/app.c \n", QUrl::fromLocalFile(base + "/src/app.c").toString()},
        {"src/missing.c", std::nullopt},
        {base.toStdString() + "/src", QUrl::fromLocalFile(base + "/src").toString()},
        {"~/zorvik-no-such-file", QUrl::fromLocalFile(QDir::homePath() + "/zorvik-no-such-file").toString()},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto url = w.view->resolvedLink(c.text);
        // Has to stop the test on a mismatch: the comparison below dereferences c.url, which is
        // valid only once both sides are known to hold a value.
        ASSERT_EQ(url.has_value(), c.url.has_value()) << c.text;
        if (url)
            EXPECT_EQ(url->toString(), *c.url) << c.text;
    }
    // The callback still returns a value, now an empty string, and that has to count as an unknown
    // directory. The same text resolved in the loop above.
    cwd.clear();
    EXPECT_FALSE(w.view->resolvedLink("src/app.c")) << "a relative path needs a known directory";
}

TEST_F(LinkFixture, HintTextsSayWhatACtrlClickDoes) {
    const QString base = dir.path();
    struct Case {
        QUrl url;
        const char* text;
    };
    // For local URLs the wording depends on what is on disk: a folder, a file, or neither for a
    // path that does not exist. The capital HTTPS checks that the case of the scheme makes no
    // difference.
    const Case cases[] = {
        {QUrl::fromLocalFile(base + "/src"), "Ctrl-click to open this folder"},
        {QUrl::fromLocalFile(base + "/src/app.c"), "Ctrl-click to open this file"},
        {QUrl::fromLocalFile(base + "/nothing"), "Ctrl-click to open this path"},
        {QUrl("HTTPS://example.com"), "Ctrl-click to open this website"},
        {QUrl("mailto:a@b.c"), "Ctrl-click to start an email"},
        {QUrl("ssh://host"), "Ctrl-click to open this link"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TerminalLinks::hintText(c.url), c.text) << c.url.toString().toStdString();
}

TEST_F(LinkFixture, DisplayTargetIsCleanedAndCut) {
    // The address is 20 characters plus 300 letters, 320 in all, well past the cut. The expected
    // 181 is 180 characters plus the one-character ellipsis.
    const QUrl longUrl("https://example.com/" + QString(300, 'a'));
    const QString shown = TerminalLinks::displayTarget(longUrl);
    EXPECT_EQ(shown.size(), 181);
    EXPECT_TRUE(shown.endsWith(QStringLiteral("…")));
    // The space is shown as a space, not as the %20 of the encoded URL.
    EXPECT_EQ(TerminalLinks::displayTarget(QUrl::fromLocalFile("/tmp/a b")), "file:///tmp/a b");
}

TEST_F(LinkFixture, HoverShowsOneHintAndCtrlHidesIt) {
    installMonitors();
    w.host->ptyDidRead("see src/app.c:42:7 now\r\n");
    // The link starts at column 4, after "see ", so column 6 is the c of src and lies inside it.
    const QRect cell = w.view->cellRect(6, 0);
    w.view->updateLinkHint(cell.center(), Qt::NoModifier);
    EXPECT_EQ(w.view->linkHintText(), "Ctrl-click to open this file");
    EXPECT_EQ(SessionTerminalView::linkHintOwner(), w.view);
    // Below the cell.
    EXPECT_EQ(w.view->linkHintView()->y(), cell.bottom() + 1 + 4);

    // Holding Ctrl hides it.
    w.view->updateLinkHint(cell.center(), Qt::ControlModifier);
    EXPECT_EQ(w.view->linkHintText(), "");

    // A second terminal's hint removes the first one's.
    w.view->updateLinkHint(cell.center(), Qt::NoModifier);
    // Lives next to the fixture's window, so two views compete for the single hint. Its directory
    // callback is a copy that still reads the fixture's cwd, so the relative path resolves here
    // too.
    ViewInWindow other;
    other.session.directory = w.session.directory;
    other.show();
    other.host->ptyDidRead("src/app.c");
    other.view->updateLinkHint(other.view->cellRect(1, 0).center(), Qt::NoModifier);
    EXPECT_EQ(other.view->linkHintText(), "Ctrl-click to open this file");
    EXPECT_EQ(w.view->linkHintText(), "");

    // A scroll clears every hint.
    QWheelEvent wheel(QPointF(5, 5), other.view->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(other.view, &wheel);
    EXPECT_EQ(other.view->linkHintText(), "");
    // Hiding the text is not enough: the shared owner must be reset too, or it would go on naming
    // a view that shows no hint.
    EXPECT_EQ(SessionTerminalView::linkHintOwner(), nullptr);
}

TEST_F(LinkFixture, HintNearTheBottomGoesAboveTheCell) {
    const int rows = w.view->terminal().rows();
    std::string feed;
    // One line break fewer than there are rows puts the cursor on the last row without scrolling.
    // With 24 rows, 23 breaks lead to row 23, the row that is passed to cellRect below.
    for (int r = 0; r < rows - 1; ++r)
        feed += "\r\n";
    feed += "https://example.com";
    w.host->ptyDidRead(feed);
    const QRect cell = w.view->cellRect(3, rows - 1);
    w.view->updateLinkHint(cell.center(), Qt::NoModifier);
    ASSERT_EQ(w.view->linkHintText(), "Ctrl-click to open this website");
    // QRect::bottom() is the last row of pixels inside the rectangle, so adding 1 gives the edge
    // just past it. The gap to the cell is 4 pixels, the same as when the hint is shown below.
    EXPECT_EQ(w.view->linkHintView()->geometry().bottom() + 1, cell.top() - 4);
}

// Catches what the desktop would be asked to open.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    // QDesktopServices calls this slot by its name, through the meta-object. That is why the class
    // needs Q_OBJECT and why this source file includes its own .moc at the end.
    void open(const QUrl& url) { opened << url; }
};

TEST_F(LinkFixture, CtrlClickOpensWebLinksAtOnceAndAsksForOthers) {
    // Passes the request on to Qt, where the handlers registered below catch it, so no real
    // browser or file manager starts for these three schemes.
    w.desktop.opens = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    UrlCatcher catcher;
    for (const char* scheme : {"https", "ssh", "file"})
        QDesktopServices::setUrlHandler(scheme, &catcher, "open");
    std::vector<QStringList> asked;
    // Answers the confirmation from inside the signal, as no user is there to do it. Each entry of
    // asked holds the question, then the informative text, then the button labels, so asked[0][1]
    // is the text that shows the target. Cancel has to be the default, so that pressing Return by
    // habit does not open the link.
    QObject::connect(w.view, &SessionTerminalView::linkConfirmationShown, w.view, [&](QMessageBox* box) {
        QStringList buttons;
        for (QAbstractButton* b : box->buttons())
            buttons << b->text();
        asked.push_back(QStringList{box->text(), box->informativeText()} + buttons);
        EXPECT_EQ(box->defaultButton()->text(), "Cancel");
        for (QAbstractButton* b : box->buttons())
            if (b->text() == "Open")
                b->click();
    });
    auto clickLink = [&](const std::string& text, int column) {
        // Clears the screen and moves the cursor home first, so the link starts at column 0 of row
        // 0 whatever was printed before, and the column argument counts from its first character.
        w.host->ptyDidRead("\x1b[2J\x1b[H" + text);
        const QPointF at = w.view->cellRect(column, 0).center();
        QMouseEvent press(QEvent::MouseButtonPress, at, w.view->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::ControlModifier);
        QApplication::sendEvent(w.view, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, w.view->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                            Qt::ControlModifier);
        QApplication::sendEvent(w.view, &release);
    };

    clickLink("https://example.com/x", 3);
    ASSERT_EQ(catcher.opened.size(), 1);
    EXPECT_EQ(catcher.opened[0], QUrl("https://example.com/x"));
    EXPECT_TRUE(asked.empty());

    // A scheme other than web asks first. The handler above clicks Open, so the link reaches the
    // catcher as the second URL.
    clickLink("ssh://build-host", 3);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0][0], "Open this link?");
    EXPECT_TRUE(asked[0][1].startsWith("A program running in this terminal printed a link to:\n\nssh://build-host"));
    // List contains() compares whole entries, so this looks for a button with exactly that label.
    // The button is offered for the local file below but not for a remote address.
    EXPECT_FALSE(asked[0].contains("Show in File Manager"));
    ASSERT_EQ(catcher.opened.size(), 2);
    EXPECT_EQ(catcher.opened[1], QUrl("ssh://build-host"));

    clickLink("src/app.c:42:7", 2);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_TRUE(asked[1].contains("Show in File Manager"));
    EXPECT_TRUE(asked[1].contains("Open"));

    // A plain click never opens: it shows the hint.
    const int before = int(catcher.opened.size());
    w.host->ptyDidRead("\x1b[2J\x1b[Hhttps://example.com/y");
    const QPointF at = w.view->cellRect(3, 0).center();
    QMouseEvent press(QEvent::MouseButtonPress, at, w.view->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(w.view, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, w.view->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(w.view, &release);
    EXPECT_EQ(int(catcher.opened.size()), before);
    EXPECT_EQ(w.view->linkHintText(), "Ctrl-click to open this website");

    // URL handlers belong to the whole process and catcher is a local object, so they are removed
    // before it goes out of scope.
    for (const char* scheme : {"https", "ssh", "file"})
        QDesktopServices::unsetUrlHandler(scheme);
}

// When no program takes a link, the view says so in one short sentence
// instead of doing nothing.
TEST_F(LinkFixture, LinkNoProgramOpensIsToldInASentence) {
    std::vector<QUrl> tried;
    // Returning false stands for a desktop with no program for the link; recording the URL as well
    // lets the test check that the view tried exactly once.
    w.desktop.opens = [&](const QUrl& url) {
        tried.push_back(url);
        return false;
    };
    w.host->ptyDidRead("\x1b[2J\x1b[Hhttps://example.com/x");
    const QPointF at = w.view->cellRect(3, 0).center();
    QMouseEvent press(QEvent::MouseButtonPress, at, w.view->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::ControlModifier);
    QApplication::sendEvent(w.view, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, w.view->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::ControlModifier);
    QApplication::sendEvent(w.view, &release);
    ASSERT_EQ(tried.size(), 1u);
    // Compares the whole list, so a second notice would fail as well. The scheme in the sentence
    // comes from the clicked link.
    EXPECT_EQ(w.session.notices, std::vector<std::string>{"Couldn't open the link: no program opens https links."});
    // Asks for the wording directly, without a click. A local folder gets its own sentence instead
    // of one that names the file scheme.
    EXPECT_EQ(TerminalLinks::openFailure(QUrl::fromLocalFile(dir.path())),
              "Couldn't open the folder: no program opens folders.");
}

} // namespace

#include "SessionTerminalViewInputTest.moc"
