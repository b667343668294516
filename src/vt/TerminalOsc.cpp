// Operating system commands: titles, directory, hyperlinks, clipboard, colours.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string>

#include "vt/Terminal.h"

namespace zorvik::vt {

namespace {

// Carries out operating system commands: the text before the first ';' is a decimal code that
// picks a handler, and the rest is its arguments. Titles and the directory are capped, stored and
// then announced to the delegate. Colour commands edit palette_ and take their resets from
// defaultPalette_, while links pass through oscLink to setLink and clipboard text travels as
// base64. Replies end the way the request did, with BEL or ESC backslash. The delegate may be
// null, so calls to it are guarded.
constexpr size_t kMaxTitleBytes = 4096;
constexpr size_t kMaxLinkBytes = 2600;  // a long URI plus its id parameter
// Bounds the reply to one palette command; queries past it are skipped, but colours set after them
// still apply.
constexpr int kMaxColorQueries = 256;
// Measured before base64, which adds a third: 2097152 bytes become 2796204.
constexpr size_t kMaxClipboardReply = 2u << 20;

// Cut at a character boundary so no half UTF-8 sequence is kept.
std::string capped(std::string_view s, size_t max) {
    if (s.size() <= max) return std::string(s);
    // s[n] is the first byte dropped, so a continuation byte there means the cut splits a
    // character. If byte 4096 is the second byte of a two-byte character, n falls to 4095 and the
    // character goes whole.
    size_t n = max;
    while (n > 0 && (uint8_t(s[n]) & 0xC0) == 0x80) --n;
    return std::string(s.substr(0, n));
}

// The whole of `s` as a number in `base`, or nothing.
template <typename T = int>
std::optional<T> number(std::string_view s, int base = 10) {
    T v = 0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
    // Rejects overflow, trailing text such as "12x" and empty input. A minus sign passes for
    // signed types, so callers check the range themselves.
    if (ec != std::errc() || ptr != s.data() + s.size() || s.empty()) return std::nullopt;
    return v;
}

// Splits at the first ';'.
std::pair<std::string_view, std::string_view> splitFirst(std::string_view s) {
    auto i = s.find(';');
    // A missing ';' and an empty rest look alike to the caller; oscLink and clipboardOsc need the
    // difference and search for themselves.
    if (i == std::string_view::npos) return {s, {}};
    return {s.substr(0, i), s.substr(i + 1)};
}

// One to four hex digits (unsigned: no sign taken).
std::optional<int> hexValue(std::string_view s) {
    if (s.size() > 4) return std::nullopt;
    auto v = number<unsigned>(s, 16);
    return v ? std::optional<int>(int(*v)) : std::nullopt;
}

// "rgb:r/g/b" (1 to 4 hex digits each) or "#rgb" … "#rrrrggggbbbb".
std::optional<Rgb> parseColor(std::string_view spec) {
    if (spec.substr(0, 4) == "rgb:") {
        std::string_view rest = spec.substr(4);
        uint8_t out[3];
        for (int i = 0; i < 3; ++i) {
            auto slash = rest.find('/');
            // The last part takes all that is left, so an extra '/' makes hexValue fail.
            std::string_view part = i < 2 ? rest.substr(0, slash) : rest;
            if (i < 2 && slash == std::string_view::npos) return std::nullopt;
            auto v = hexValue(part);
            if (!v) return std::nullopt;
            int max = (1 << (4 * int(part.size()))) - 1;
            // Scales to 0..255 with rounding, whatever the digit count: "8" gives (8 * 255 + 7) /
            // 15 = 136 and "f" gives 255. An empty part was refused above, so max is at least 15.
            out[i] = uint8_t((*v * 255 + max / 2) / max);
            if (i < 2) rest = rest.substr(slash + 1);
        }
        return Rgb{out[0], out[1], out[2]};
    }
    if (!spec.empty() && spec[0] == '#') {
        std::string_view hex = spec.substr(1);
        if (hex.empty() || hex.size() % 3 != 0 || hex.size() > 12) return std::nullopt;
        size_t n = hex.size() / 3;
        uint8_t out[3];
        for (size_t i = 0; i < 3; ++i) {
            auto v = hexValue(hex.substr(i * n, n));
            if (!v) return std::nullopt;
            // Keep the most significant eight bits.
            int bits = int(n) * 4;
            // Shifts rather than scales, unlike the rgb: form: "#fff" gives 240 per channel, where
            // "rgb:f/f/f" gives 255.
            out[i] = uint8_t(bits >= 8 ? (*v >> (bits - 8)) : (*v << (8 - bits)));
        }
        return Rgb{out[0], out[1], out[2]};
    }
    return std::nullopt;
}

std::string colorReply(Rgb c) {
    char buf[32];
    // Multiplying by 257 repeats the byte, 0x80 becoming 8080, and parseColor reads that back as
    // 0x80.
    std::snprintf(buf, sizeof buf, "rgb:%04x/%04x/%04x", c.r * 257, c.g * 257, c.b * 257);
    return buf;
}

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string base64Encode(std::string_view in) {
    std::string out;
    out.reserve((in.size() + 2) / 3 * 4);
    size_t i = 0;
    // Written as i + 2 < size because size - 2 would wrap around for inputs shorter than two
    // bytes.
    for (; i + 2 < in.size(); i += 3) {
        uint32_t v = uint32_t(uint8_t(in[i])) << 16 | uint32_t(uint8_t(in[i + 1])) << 8 | uint8_t(in[i + 2]);
        for (int k = 18; k >= 0; k -= 6) out.push_back(kBase64[(v >> k) & 63]);
    }
    // One byte left gives two characters and "==", two give three and "=": "M" becomes "TQ==".
    if (i < in.size()) {
        uint32_t v = uint32_t(uint8_t(in[i])) << 16;
        if (i + 1 < in.size()) v |= uint32_t(uint8_t(in[i + 1])) << 8;
        out.push_back(kBase64[(v >> 18) & 63]);
        out.push_back(kBase64[(v >> 12) & 63]);
        out.push_back(i + 1 < in.size() ? kBase64[(v >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

// Padding is optional, and bits left over at the end are dropped. Empty input decodes to an empty
// string, while a character outside the alphabet, a line break included, rejects the whole text.
std::optional<std::string> base64Decode(std::string_view in) {
    std::string out;
    uint32_t acc = 0;
    int bits = 0;
    for (char c : in) {
        if (c == '=') break;
        size_t v = std::string_view(kBase64).find(c);
        if (v == std::string_view::npos) return std::nullopt;
        // Old bits may run off the top: at most twelve are still needed at any time.
        acc = (acc << 6) | uint32_t(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(char((acc >> bits) & 0xFF));
        }
    }
    return out;
}

}  // namespace

void Terminal::oscDispatch(std::string_view data, bool bel) {
    // Ends the current cluster, even for an unknown code, so a combining mark that follows is not
    // joined to the cell printed before.
    lastValid_ = false;
    // Links come and go around every word of some output: theirs is found
    // without reading the code as a number.
    if (data.starts_with("8;")) return hyperlinkOsc(data.substr(2));
    auto [head, args] = splitFirst(data);
    auto code = number(head);
    if (!code) return;
    switch (*code) {
    case 0:
    case 1:
    case 2: {
        std::string text = capped(args, kMaxTitleBytes);
        if (*code != 2) {
            // Copied, since code 0 needs the text again for the title, where it is moved.
            iconTitle_ = text;
            if (delegate_) delegate_->iconTitleChanged(iconTitle_);
        }
        if (*code != 1) {
            title_ = std::move(text);
            if (delegate_) delegate_->titleChanged(title_);
        }
        break;
    }
    case 4: paletteOsc(args, bel, false); break;
    case 7:
        cwd_ = capped(args, kMaxTitleBytes);
        if (delegate_) delegate_->workingDirectoryChanged(*cwd_);
        break;
    // Reached by spellings the shortcut misses, such as "08;"; a bare "8" has no ';' and changes
    // nothing.
    case 8: hyperlinkOsc(args); break;
    case 10:
    case 11:
    case 12: setColorOsc(*code, args, bel); break;
    case 52: clipboardOsc(args, bel); break;
    case 104: paletteOsc(args, bel, true); break;
    case 110:
    case 111:
    case 112: {
        Rgb& target = *code == 110 ? palette_.foreground : (*code == 111 ? palette_.background : palette_.cursor);
        target = *code == 110 ? defaultPalette_.foreground
                              : (*code == 111 ? defaultPalette_.background : defaultPalette_.cursor);
        markAllDirty();
        if (delegate_) delegate_->colorsChanged();
        break;
    }
    case 1337:
        if (delegate_) delegate_->inlineContent(args);
        break;
    default: break;
    }
}

void Terminal::setColorOsc(int which, std::string_view args, bool bel) {
    // "10;fg;bg" sets (or queries) consecutive dynamic colours.
    bool changed = false;
    std::string out;
    // The starting code limits the count: 11 reaches only background and cursor. An unreadable or
    // empty colour is skipped but still uses up its place, so "10;;#000000" sets just the
    // background.
    for (int i = 0; i < 3 && which <= 12; ++i, ++which) {
        if (args.empty()) break;
        auto [spec, rest] = splitFirst(args);
        args = rest;
        Rgb& target = which == 10 ? palette_.foreground : (which == 11 ? palette_.background : palette_.cursor);
        if (spec == "?") {
            out += "\x1b]" + std::to_string(which) + ";" + colorReply(target) + (bel ? "\x07" : "\x1b\\");
        } else if (auto c = parseColor(spec)) {
            target = *c;
            changed = true;
        }
    }
    if (!out.empty()) reply(out);
    if (changed) {
        markAllDirty();
        if (delegate_) delegate_->colorsChanged();
    }
}

void Terminal::paletteOsc(std::string_view args, bool bel, bool reset) {
    bool changed = false;
    std::string out;
    // Without arguments a reset restores the whole indexed table; with them, only the listed
    // entries.
    if (reset && args.empty()) {
        palette_.colors = defaultPalette_.colors;
        changed = true;
    }
    int queries = 0;
    while (!args.empty()) {
        auto [idxText, rest] = splitFirst(args);
        args = rest;
        auto idx = number(idxText);
        if (reset) {
            if (idx && *idx >= 0 && *idx < 256) {
                palette_.colors[size_t(*idx)] = defaultPalette_.colors[size_t(*idx)];
                changed = true;
            }
            continue;
        }
        // The colour is taken before the index is checked, so a bad index skips its whole pair and
        // later pairs stay aligned.
        auto [spec, after] = splitFirst(args);
        args = after;
        if (!idx || *idx < 0 || *idx > 255) continue;
        if (spec == "?") {
            if (++queries > kMaxColorQueries) continue;
            out += "\x1b]4;" + std::to_string(*idx) + ";" + colorReply(palette_.colors[size_t(*idx)]) +
                   (bel ? "\x07" : "\x1b\\");
        } else if (auto c = parseColor(spec)) {
            // Takes effect at once, so "4;1;#ff0000;1;?" reports the new colour,
            // rgb:ffff/0000/0000.
            palette_.colors[size_t(*idx)] = *c;
            changed = true;
        }
    }
    if (!out.empty()) reply(out);
    if (changed) {
        markAllDirty();
        if (delegate_) delegate_->colorsChanged();
    }
}

// No value means malformed arguments, which leave the current link alone; 0 means no link, for an
// empty or overlong one.
std::optional<uint32_t> Terminal::oscLink(std::string_view args) {
    auto semi = args.find(';');
    if (semi == std::string_view::npos) return std::nullopt;
    std::string_view uri = args.substr(semi + 1);
    if (uri.empty() || args.size() > kMaxLinkBytes) return uint32_t(0);
    return internLink(args);
}

std::optional<uint32_t> Terminal::linkIdFor(std::string_view args) {
    const std::optional<uint32_t> id = oscLink(args);
    // Skips only immediate repeats: ids 5, 5, 7, 5 are held as 5, 7, 5.
    if (id && *id != 0 && (heldLinks_.empty() || heldLinks_.back() != *id)) heldLinks_.push_back(*id);
    return id;
}

void Terminal::hyperlinkOsc(std::string_view args) {
    // Tests that an id is present, not that it is nonzero, so 0 still reaches setLink and ends the
    // link.
    if (auto id = oscLink(args)) setLink(*id);
}

void Terminal::clipboardOsc(std::string_view args, bool bel) {
    auto semi = args.find(';');
    if (semi == std::string_view::npos) return;
    std::string_view target = args.substr(0, semi);
    std::string_view payload = args.substr(semi + 1);
    // The reply names this default too when the request left the target empty.
    std::string targetText = target.empty() ? std::string("s0") : std::string(target);
    if (payload == "?") {
        if (!delegate_) return;
        auto text = delegate_->clipboardRead(targetText);
        // With no text, or too much, the query gets no reply at all.
        if (!text || text->size() > kMaxClipboardReply) return;
        reply("\x1b]52;" + targetText + ";" + base64Encode(*text) + (bel ? "\x07" : "\x1b\\"));
        return;
    }
    auto decoded = base64Decode(payload);
    // Bad base64 leaves the clipboard as it was, whereas an empty payload is written as empty
    // text.
    if (!decoded) return;
    if (delegate_) delegate_->clipboardWrite(targetText, *decoded);
}

}  // namespace zorvik::vt
