// libFuzzer entry: the first two bytes choose the size, the rest is fed in
// pieces with resizes in between. Any broken invariant or oversized reply aborts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "vt/Terminal.h"

namespace {

struct CheckingDelegate : zorvik::vt::TerminalDelegate {
    void sendToChild(std::string_view bytes) override {
        if (bytes.size() > (64u << 10)) {
            std::fprintf(stderr, "reply of %zu bytes\n", bytes.size());
            std::abort();
        }
    }
    std::optional<std::string> clipboardRead(std::string_view) override { return std::string("clipboard"); }
};

void check(const zorvik::vt::Terminal& t) {
    std::string problem = t.checkInvariants();
    if (!problem.empty()) {
        std::fprintf(stderr, "invariant broken: %s\n", problem.c_str());
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    zorvik::vt::Terminal t({1 + data[0] % 160, 1 + data[1] % 60, 200});
    CheckingDelegate d;
    t.setDelegate(&d);
    std::string_view rest(reinterpret_cast<const char*>(data) + 2, size - 2);
    // A 0xFE byte followed by two more resizes the terminal there.
    size_t start = 0;
    for (size_t i = 0; i + 2 < rest.size(); ++i) {
        if (uint8_t(rest[i]) != 0xFE) continue;
        t.feed(rest.substr(start, i - start));
        t.resize(1 + uint8_t(rest[i + 1]) % 160, 1 + uint8_t(rest[i + 2]) % 60);
        check(t);
        start = i + 3;
        i += 2;
    }
    t.feed(rest.substr(start));
    check(t);
    t.setSelection({0, 0}, {t.cols() - 1, t.lineCount() - 1});
    (void)t.selectedText();
    (void)t.exportText(zorvik::vt::BufferKind::Normal);
    for (int r = 0; r < t.rows(); ++r) (void)t.linkAt(r % t.cols(), t.toAbsolute(zorvik::vt::ScreenRow(r)));
    return 0;
}
