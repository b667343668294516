#include "terminalview/FontComparisons.h"

#include <QFontInfo>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <type_traits>
#include <utility>

namespace zorvik {

template <class Found>
struct FontComparisons::Kept {
    // A comparison running: its result's run, and who waits for it.
    struct Running {
        Scheduler::Ticket run;
        std::map<std::uint64_t, std::function<void()>> waiters;
    };
    std::map<Key, Found> found;
    std::map<Key, Running> running;
};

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
    Kept<FontFileReading> readings;
    Kept<FontMaskDrawing> maskDrawings;
    std::uint64_t lastWaiter = 0;
    std::int64_t made = 0;

    template <class Found>
    Kept<Found>& kept() {
        if constexpr (std::is_same_v<Found, FontFileReading>)
            return readings;
        else
            return maskDrawings;
    }

    // A comparison is back: kept, its run let go and its waiters told.
    template <class Found>
    void settle(Kept<Found>& kept, const Key& key, Found found) {
        const auto it = kept.running.find(key);
        if (it == kept.running.end())
            return;
        kept.found.emplace(key, std::move(found));
        auto waiters = std::move(it->second.waiters);
        const Scheduler::Ticket run = std::move(it->second.run);
        kept.running.erase(it);
        for (auto& [id, ready] : waiters)
            ready();
    }
};

FontComparisons::FontComparisons(std::shared_ptr<Scheduler> scheduler)
    : scheduler_(std::move(scheduler)), state_(std::make_shared<State>()), flight_(std::make_shared<Flight>()) {}

FontComparisons::~FontComparisons() { flight_->close(); }

std::int64_t FontComparisons::made() const { return state_->made; }

std::size_t FontComparisons::running() const {
    return state_->readings.running.size() + state_->maskDrawings.running.size();
}

FontComparisons::Key FontComparisons::keyOf(const QRawFont& raw, bool colour) {
    QByteArray name = raw.fontTable("name"), head = raw.fontTable("head");
    const std::size_t alone = name.isEmpty() && head.isEmpty() ? std::size_t(qHash(raw)) : 0;
    return {std::move(name), std::move(head),       raw.pixelSize(), raw.weight(), int(raw.style()),
            int(raw.hintingPreference()), colour, alone};
}

QRawFont FontComparisons::FontCopy::open() const {
    QFont font(family);
    font.setWeight(QFont::Weight(weight));
    font.setStyle(style);
    font.setHintingPreference(hinting);
    font.setPointSizeF(points);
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

template <class Found>
const Found* FontComparisons::remembered(const QRawFont& raw, Key key, const Compare<Found>& compare,
                                         Found unknown, Scheduler::Ticket& wait, std::function<void()> ready) {
    Kept<Found>& kept = state_->kept<Found>();
    if (auto it = kept.found.find(key); it != kept.found.end())
        return &it->second;
    // A font without tables (Qt's boxes) cannot be opened again elsewhere;
    // it costs little to compare.
    const bool alone = std::get<7>(key) != 0;
    if (!scheduler_ || alone) {
        ++state_->made;
        return &kept.found.emplace(std::move(key), compare(raw)).first->second;
    }
    if (wait.held())
        return nullptr;
    auto [running, fresh] = kept.running.try_emplace(key);
    if (fresh) {
        ++state_->made;
        if (dpi_ <= 0) {
            QFont probe;
            probe.setPointSizeF(72);
            dpi_ = QFontInfo(probe).pixelSize();
        }
        FontCopy copy{raw.familyName(), raw.weight(), raw.style(), raw.hintingPreference(),
                      raw.pixelSize() * 72 / std::max<qreal>(1, dpi_), key};
        running->second.run = scheduler_->offMain(
            [copy = std::move(copy), compare, unknown, flight = flight_] {
                if (!flight->takeOff())
                    return unknown;
                Found found = unknown;
                {
                    const QRawFont own = copy.open();
                    if (own.isValid())
                        found = compare(own);
                }
                flight->land();
                return found;
            },
            [weak = std::weak_ptr<State>(state_), key](Found found) {
                if (const std::shared_ptr<State> state = weak.lock())
                    state->settle(state->kept<Found>(), key, std::move(found));
            });
    }
    const std::uint64_t id = ++state_->lastWaiter;
    running->second.waiters.emplace(id, std::move(ready));
    wait = Scheduler::Ticket([weak = std::weak_ptr<State>(state_), key = std::move(key), id] {
        if (const std::shared_ptr<State> state = weak.lock()) {
            auto& running = state->kept<Found>().running;
            if (const auto it = running.find(key); it != running.end())
                it->second.waiters.erase(id);
        }
    });
    return nullptr;
}

const FontFileReading* FontComparisons::reading(const QRawFont& raw, bool colour, const Compare<FontFileReading>& compare,
                                                Scheduler::Ticket& wait, std::function<void()> ready) {
    return remembered(raw, keyOf(raw, colour), compare, FontFileReading{}, wait, std::move(ready));
}

const FontMaskDrawing& FontComparisons::maskDrawing(const QRawFont& raw, const Compare<FontMaskDrawing>& compare) {
    Kept<FontMaskDrawing>& kept = state_->maskDrawings;
    Key key = keyOf(raw, false);
    if (auto it = kept.found.find(key); it != kept.found.end())
        return it->second;
    ++state_->made;
    return kept.found.emplace(std::move(key), compare(raw)).first->second;
}

} // namespace zorvik
