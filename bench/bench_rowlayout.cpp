// The row-layout editor under a drag: one pointer move that changes the
// drop target (hit test, caret, the sample row laid out for the preview;
// goal under 2 ms), and one drop that re-lays out the 200 rows of a sidebar
// (goal under 16 ms).
#include "catalog/AppConfig.h"
#include "catalog/Uuid.h"
#include "models/DetachedTerminal.h"
#include "models/Session.h"
#include "models/SessionStore.h"
#include "models/StoreAssembly.h"
#include "ui/rowlayout/RowLayoutEditor.h"
#include "ui/rowlayout/RowLayoutEditorState.h"
#include "ui/rowlayout/RowLayoutLanes.h"
#include "ui/row/SessionRowView.h"
#include "ui/sidebar/SidebarView.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "QtBenchMain.h"

#include <memory>

using namespace zorvik;

namespace {

// The sidebar and the editor share one config and one store, which is how a move made in the
// editor reaches the sidebar's rows. Both widgets are declared last and so destroyed first, before
// what they were built from.
struct World {
    QTemporaryDir home;
    std::unique_ptr<AppConfig> config;
    std::unique_ptr<StoreAssembly> parts;
    SessionStore* store = nullptr; // the parts'
    std::unique_ptr<SidebarView> sidebar;
    std::unique_ptr<RowLayoutEditor> editor;

    World() {
        qputenv("HOME", home.path().toUtf8());
        AppConfig::Options options;
        options.configPath = home.filePath("config.json").toStdString();
        config = std::make_unique<AppConfig>(options);
        parts = std::make_unique<StoreAssembly>(*config);
        store = &parts->store();
        for (int i = 0; i < 200; ++i) {
            auto s = std::make_shared<Session>(Uuid::random().toString(), i + 1, std::nullopt, *config, false,
                                               Session::Clock::now(), true, [](const SessionTerminalOptions&) {
                                                   return std::make_unique<DetachedTerminal>();
                                               });
            s->setCustomName("Session " + std::to_string(i));
            StatusSnapshot st;
            st.state = i % 2 ? SessionState::working : SessionState::idle;
            st.agent = AgentKind::claude;
            st.activity = "Editing file" + std::to_string(i) + ".cpp";
            st.modelName = "Claude Opus 5";
            st.ctxPct = i % 100;
            st.mode = "acceptEdits";
            st.branch = "feature/" + std::to_string(i);
            s->agent().setStatus(st);
            store->appendSession(s);
        }
        sidebar = std::make_unique<SidebarView>(*parts, *config);
        sidebar->resize(280, 900);
        sidebar->show();
        editor = std::make_unique<RowLayoutEditor>(*config, *store);
        editor->resize(420, editor->heightForWidth(420));
        editor->show();
        // Lets the events posted by showing the widgets run, layout requests among them, before a
        // benchmark reads frames or row widths.
        QCoreApplication::processEvents();
    }

    // Takes a position in the lanes widget's own coordinates. `button` is the one that caused the
    // event, none for a move, while `buttons` are those held down. sendEvent() returns only after
    // the event is handled, so the work falls inside the timed pass.
    void send(QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QWidget* lanes = editor->lanes();
        QMouseEvent e(type, at, lanes->mapToGlobal(at), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(lanes, &e);
    }
};

std::unique_ptr<World> theWorld;

// Built on first use, because widgets need the QApplication, which does not exist yet when statics
// are initialised. Both benchmarks, and the repeated calls the library makes to settle on an
// iteration count, share it, so layout changes carry over.
World& world() {
    if (!theWorld)
        theWorld = std::make_unique<World>();
    return *theWorld;
}

QRectF frameOf(World& w, RowLayoutFrame key) { return w.editor->state().frames().at(key); }

// The branch part held over line 1, the pointer moving between the start
// and the end of the line: every move changes the target.
void BM_RowLayoutDragPointerMove(benchmark::State& state) {
    World& w = world();
    // Both frames are copied before the press, so the points stay fixed whatever the drag does to
    // the lanes.
    const QPointF start = frameOf(w, RowLayoutFrame::handle(RowToken::branch)).center();
    const QRectF line = frameOf(w, RowLayoutFrame::lane(RowLayout::Slot::line(0)));
    const QPointF a(line.left() + 76, line.center().y());
    const QPointF b(line.right() - 10, line.center().y());
    w.send(QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    // The first move with the button held comes before the loop, to keep whatever it sets up out
    // of the timing.
    w.send(QEvent::MouseMove, start + QPointF(0, -4), Qt::NoButton, Qt::LeftButton);
    bool atA = false;
    for (auto _ : state) {
        atA = !atA;
        w.send(QEvent::MouseMove, atA ? a : b, Qt::NoButton, Qt::LeftButton);
        const auto& drag = w.editor->state().drag();
        // Needs a drag in progress with a target under the pointer, since both are dereferenced.
        // Asking for the caret here counts its cost in each move.
        benchmark::DoNotOptimize(w.editor->state().caretFrame(drag->token, *drag->target));
    }
    // Lets go of the button, so that the next call on the shared world does not press it while it
    // is still held.
    w.send(QEvent::MouseButtonRelease, start, Qt::LeftButton, Qt::NoButton);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RowLayoutDragPointerMove)->Unit(benchmark::kMicrosecond);

// A drop: the layout is written and every sidebar row lays itself out again.
void BM_RowLayoutDropRelayoutsTheSidebar(benchmark::State& state) {
    World& w = world();
    bool up = false;
    for (auto _ : state) {
        up = !up;
        // Alternates between the first line and the third, so from the second pass on the part
        // really changes place.
        w.editor->state().move(RowToken::branch, RowLayout::Slot::line(up ? 0 : 2), 0);
        // Asks for the heights at once, so that the layout work is timed here and not left to a
        // later event.
        for (SessionRowView* row : w.sidebar->rows())
            benchmark::DoNotOptimize(row->heightForWidth(row->width()));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RowLayoutDropRelayoutsTheSidebar)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // The world is a static, which would otherwise last until after main() returns, and widgets
    // must not outlive the QApplication.
    return zorvik::bench::runWithWidgets(argc, argv, [] { theWorld.reset(); });
}
