#include "platform/lzfse/FseTables.h"

#include <algorithm>
#include <bit>
#include <numeric>

namespace zorvik::lzfse::Fse {
namespace {

// For a symbol of frequency f among `states` (a power of two): the number
// of bits k such that states <= f << k < 2 * states.
int shiftFor(int f, int states) {
    return std::countl_zero(static_cast<uint32_t>(f)) - std::countl_zero(static_cast<uint32_t>(states));
}

// Walks the states of one symbol in order, reporting bits to read and the
// delta to add to them. The first j0 states read k bits, the rest k - 1.
template <typename Visit>
void forEachState(int f, int states, Visit visit) {
    const int k = shiftFor(f, states);
    const int j0 = ((2 * states) >> k) - f;
    for (int j = 0; j < f; ++j) {
        if (j < j0)
            visit(k, ((f + j) << k) - states);
        else
            visit(k - 1, (j - j0) << (k - 1));
    }
}

} // namespace

int frequencySum(std::span<const uint16_t> freq, int states) {
    int sum = 0;
    for (uint16_t f : freq) {
        sum += f;
        if (sum > states)
            return -1;
    }
    return sum;
}

void buildLiteralDecoder(std::span<const uint16_t> freq, int states, LiteralDecodeEntry* table) {
    for (size_t s = 0; s < freq.size(); ++s) {
        if (freq[s] == 0)
            continue;
        forEachState(freq[s], states, [&](int nbits, int delta) {
            *table++ = {static_cast<int16_t>(delta), static_cast<uint8_t>(nbits), static_cast<uint8_t>(s)};
        });
    }
}

void buildValueDecoder(std::span<const uint16_t> freq, int states, std::span<const uint8_t> extraBits,
                       std::span<const int32_t> baseValue, ValueDecodeEntry* table) {
    for (size_t s = 0; s < freq.size(); ++s) {
        if (freq[s] == 0)
            continue;
        forEachState(freq[s], states, [&](int nbits, int delta) {
            *table++ = {static_cast<uint8_t>(nbits + extraBits[s]), extraBits[s], static_cast<int16_t>(delta),
                        baseValue[s]};
        });
    }
}

void buildEncoder(std::span<const uint16_t> freq, int states, EncodeEntry* table) {
    int offset = 0;
    for (size_t s = 0; s < freq.size(); ++s) {
        const int f = freq[s];
        if (f == 0) {
            table[s] = {0, 0, 0, 0};
            continue;
        }
        const int k = shiftFor(f, states);
        table[s] = {static_cast<int16_t>(offset - f), static_cast<uint8_t>(k), 0, (f << k) - states};
        offset += f;
    }
}

void normalizeFrequencies(std::span<const uint32_t> counts, int states, std::span<uint16_t> freq) {
    std::fill(freq.begin(), freq.end(), uint16_t{0});
    const uint64_t total = std::accumulate(counts.begin(), counts.end(), uint64_t{0});
    if (total == 0) {
        freq[0] = static_cast<uint16_t>(states);
        return;
    }
    int assigned = 0;
    size_t largest = 0;
    for (size_t s = 0; s < counts.size(); ++s) {
        if (counts[s] == 0)
            continue;
        // Round to nearest; a used symbol needs at least one state.
        const uint64_t scaled = (uint64_t{counts[s]} * static_cast<uint64_t>(states) * 2 + total) / (2 * total);
        freq[s] = static_cast<uint16_t>(std::max<uint64_t>(scaled, 1));
        assigned += freq[s];
        if (counts[s] > counts[largest])
            largest = s;
    }
    int excess = assigned - states;
    if (excess <= 0) {
        freq[largest] = static_cast<uint16_t>(freq[largest] - excess);
        return;
    }
    // Too many states handed out (many rare symbols rounded up): take them
    // back from the biggest symbols first, where one state costs least.
    std::vector<size_t> order;
    for (size_t s = 0; s < counts.size(); ++s)
        if (freq[s] > 1)
            order.push_back(s);
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return freq[a] > freq[b]; });
    while (excess > 0) {
        bool took = false;
        for (size_t s : order) {
            if (excess == 0)
                break;
            // Take up to a quarter of a big symbol at once, one from small ones.
            const int room = freq[s] - 1;
            const int take = std::min({excess, room, std::max(1, freq[s] / 4)});
            if (take <= 0)
                continue;
            freq[s] = static_cast<uint16_t>(freq[s] - take);
            excess -= take;
            took = true;
        }
        if (!took)
            break; // cannot happen: more used symbols than states is ruled out by callers
    }
}

} // namespace zorvik::lzfse::Fse
