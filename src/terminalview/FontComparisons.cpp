#include "terminalview/FontComparisons.h"

#include <QFontInfo>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <utility>

namespace zorvik {

// The comparisons running on other threads. They use Qt's fonts, which go
// with the application: the store's end waits for those running (a few
// milliseconds each) and keeps those not started yet from starting.
struct FontComparisons::Flight {
    std::mutex mutex;
    std::condition_variable landed;
    int running = 0;
    bool closed = false;

    // Whether a comparison may run now; if so, land() follows.
    bool takeOff() {
        const std::lock_guard<std::mutex> lock(mutex);
        if (closed)
            return false;
        ++running;
        return true;
    }
    void land() {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            --running;
        }
        landed.notify_all();
    }
    void close() {
        std::unique_lock<std::mutex> lock(mutex);
        closed = true;
        // Bounded: a comparison never takes this long.
        landed.wait_for(lock, std::chrono::seconds(5), [this] { return running == 0; });
    }
};

// Shared with the tickets handed to waiters, which may outlive this object.
struct FontComparisons::State {
    // A reading being compared: its result's run, and who waits for it.
    struct Running {
        Scheduler::Ticket run;
        std::map<std::uint64_t, std::function<void()>> waiters;
    };
    std::map<Key, FontFileReading> readings;
    std::map<Key, Running> running;
    std::map<Key, FontMaskDrawing> maskDrawings;
    std::uint64_t lastWaiter = 0;
    std::int64_t made = 0;

    // A comparison is back: kept, its run let go and its waiters told.
    void settle(const Key& key, FontFileReading found) {
        const auto it = running.find(key);
        if (it == running.end())
            return;
        readings.emplace(key, std::move(found));
        auto waiters = std::move(it->second.waiters);
        const Scheduler::Ticket run = std::move(it->second.run);
        running.erase(it);
        for (auto& [id, ready] : waiters)
            ready();
    }
};

FontComparisons::FontComparisons(std::shared_ptr<Scheduler> scheduler)
    : scheduler_(std::move(scheduler)), lane_(scheduler_ ? scheduler_->lane() : nullptr),
      state_(std::make_shared<State>()), flight_(std::make_shared<Flight>()) {}

FontComparisons::~FontComparisons() { flight_->close(); }

std::int64_t FontComparisons::made() const { return state_->made; }

std::size_t FontComparisons::running() const { return state_->running.size(); }

FontComparisons::Key FontComparisons::keyOf(const QRawFont& raw, bool colour) {
    QByteArray name = raw.fontTable("name"), head = raw.fontTable("head");
    const std::size_t alone = name.isEmpty() && head.isEmpty() ? std::size_t(qHash(raw)) : 0;
    return {std::move(name), std::move(head),       raw.pixelSize(), raw.weight(), int(raw.style()),
            int(raw.hintingPreference()), colour, alone};
}

namespace {

// The resolution Qt makes fonts for: the pixels of a 72-point font. Found
// once per process, on the first thread that opens a copy (it opens a
// font of its own: a few milliseconds the main thread need not spend).
qreal fontDpi() {
    static const qreal dpi = [] {
        QFont probe;
        probe.setPointSizeF(72);
        return std::max<qreal>(1, QFontInfo(probe).pixelSize());
    }();
    return dpi;
}

} // namespace

QRawFont FontComparisons::FontCopy::open() const {
    QFont font(family);
    font.setWeight(QFont::Weight(weight));
    font.setStyle(style);
    font.setHintingPreference(hinting);
    font.setPointSizeF(pixels * 72 / fontDpi());
    QRawFont copy = QRawFont::fromFont(font);
    if (!copy.isValid())
        return {};
    // The same font at the same size: its size may differ by what going
    // through points rounds, far below what a glyph's pixels show, and a
    // slanted face asked for as italic may call itself oblique.
    Key own = keyOf(copy, std::get<6>(key));
    if (std::abs(std::get<2>(own) - std::get<2>(key)) > 1.0 / 1024 ||
        (std::get<4>(own) == QFont::StyleNormal) != (std::get<4>(key) == QFont::StyleNormal))
        return {};
    std::get<2>(own) = std::get<2>(key);
    std::get<4>(own) = std::get<4>(key);
    return own == key ? copy : QRawFont();
}

const FontFileReading* FontComparisons::reading(const QRawFont& raw, bool colour, const Compare<FontFileReading>& compare,
                                                Scheduler::Ticket& wait, std::function<void()> ready) {
    Key key = keyOf(raw, colour);
    if (auto it = state_->readings.find(key); it != state_->readings.end())
        return &it->second;
    // A font without tables (Qt's boxes) cannot be opened again elsewhere;
    // it costs little to compare.
    const bool alone = std::get<7>(key) != 0;
    if (!scheduler_ || alone) {
        ++state_->made;
        return &state_->readings.emplace(std::move(key), compare(raw)).first->second;
    }
    if (wait.held())
        return nullptr;
    auto [running, fresh] = state_->running.try_emplace(key);
    if (fresh) {
        ++state_->made;
        FontCopy copy{raw.familyName(), raw.weight(), raw.style(), raw.hintingPreference(),
                      raw.pixelSize(), key};
        running->second.run = lane_->run(
            [copy = std::move(copy), compare, flight = flight_] {
                // A copy that is not the same font finds nothing: Qt keeps drawing.
                FontFileReading found;
                if (!flight->takeOff())
                    return found;
                {
                    const QRawFont own = copy.open();
                    if (own.isValid())
                        found = compare(own);
                }
                flight->land();
                return found;
            },
            [weak = std::weak_ptr<State>(state_), key](FontFileReading found) {
                if (const std::shared_ptr<State> state = weak.lock())
                    state->settle(key, std::move(found));
            });
    }
    const std::uint64_t id = ++state_->lastWaiter;
    running->second.waiters.emplace(id, std::move(ready));
    wait = Scheduler::Ticket([weak = std::weak_ptr<State>(state_), key = std::move(key), id] {
        if (const std::shared_ptr<State> state = weak.lock()) {
            auto& running = state->running;
            if (const auto it = running.find(key); it != running.end())
                it->second.waiters.erase(id);
        }
    });
    return nullptr;
}

const FontMaskDrawing& FontComparisons::maskDrawing(const QRawFont& raw, const Compare<FontMaskDrawing>& compare) {
    Key key = keyOf(raw, false);
    if (auto it = state_->maskDrawings.find(key); it != state_->maskDrawings.end())
        return it->second;
    ++state_->made;
    return state_->maskDrawings.emplace(std::move(key), compare(raw)).first->second;
}

} // namespace zorvik
