/*
 * Builds the interface palette from one of two fixed tables of colours, chosen by the light flag.
 * The table is first copied alike into the active, inactive and disabled groups. Later steps then
 * overwrite single entries: the placeholder after its contrast is raised, the disabled text, and
 * the inactive selection. Those steps must stay after the copy, or it would undo them.
 */
#include "catalog/Theme.h"

#include "catalog/Contrast.h"

namespace zorvik {
namespace {

QColor rgb(int r, int g, int b) { return QColor::fromRgb(r, g, b); }

// Neutral greys in the manner of the desktop's own light and dark looks;
// the terminal's colours come from the theme itself, not from here.
struct Look {
    // lightLook() and darkLook() fill these by position. All members have the same type, so a
    // swapped pair or a field inserted in the middle still compiles and shifts colours silently;
    // change all three places together.
    QColor window, windowText, base, alternateBase, text, button, buttonText, brightText, highlight,
        highlightedText, link, linkVisited, toolTipBase, toolTipText, placeholder, disabledText, light, midlight,
        mid, dark, shadow;
};

Look lightLook() {
    return Look{rgb(0xef, 0xef, 0xef), rgb(0x1d, 0x1d, 0x1f), rgb(0xff, 0xff, 0xff), rgb(0xf5, 0xf5, 0xf5),
                rgb(0x1d, 0x1d, 0x1f), rgb(0xf3, 0xf3, 0xf3), rgb(0x1d, 0x1d, 0x1f), rgb(0xff, 0xff, 0xff),
                rgb(0x30, 0x8c, 0xe8), rgb(0xff, 0xff, 0xff), rgb(0x1f, 0x6f, 0xd0), rgb(0x7a, 0x4f, 0xc0),
                rgb(0xff, 0xff, 0xf0), rgb(0x1d, 0x1d, 0x1f), rgb(0x8a, 0x8a, 0x8e), rgb(0xa0, 0xa0, 0xa4),
                rgb(0xff, 0xff, 0xff), rgb(0xe3, 0xe3, 0xe3), rgb(0xb8, 0xb8, 0xb8), rgb(0x9f, 0x9f, 0x9f),
                rgb(0x76, 0x76, 0x76)};
}

Look darkLook() {
    return Look{rgb(0x2b, 0x2b, 0x2e), rgb(0xe8, 0xe8, 0xea), rgb(0x1e, 0x1e, 0x21), rgb(0x26, 0x26, 0x29),
                rgb(0xe8, 0xe8, 0xea), rgb(0x35, 0x35, 0x39), rgb(0xe8, 0xe8, 0xea), rgb(0xff, 0xff, 0xff),
                rgb(0x2f, 0x7f, 0xd6), rgb(0xff, 0xff, 0xff), rgb(0x5a, 0xa9, 0xff), rgb(0xb3, 0x8c, 0xf0),
                rgb(0x3a, 0x3a, 0x3e), rgb(0xe8, 0xe8, 0xea), rgb(0x8a, 0x8a, 0x90), rgb(0x6e, 0x6e, 0x74),
                rgb(0x4a, 0x4a, 0x4f), rgb(0x3f, 0x3f, 0x44), rgb(0x2a, 0x2a, 0x2d), rgb(0x1a, 0x1a, 0x1c),
                rgb(0x0a, 0x0a, 0x0b)};
}

} // namespace

QPalette Theme::appearancePalette(bool light) {
    const Look l = light ? lightLook() : darkLook();
    QPalette p;
    // Colours set per group, so that the steps below can change one group without touching the
    // others.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(group, QPalette::Window, l.window);
        p.setColor(group, QPalette::WindowText, l.windowText);
        p.setColor(group, QPalette::Base, l.base);
        p.setColor(group, QPalette::AlternateBase, l.alternateBase);
        p.setColor(group, QPalette::Text, l.text);
        p.setColor(group, QPalette::Button, l.button);
        p.setColor(group, QPalette::ButtonText, l.buttonText);
        p.setColor(group, QPalette::BrightText, l.brightText);
        p.setColor(group, QPalette::Highlight, l.highlight);
        p.setColor(group, QPalette::HighlightedText, l.highlightedText);
        p.setColor(group, QPalette::Link, l.link);
        p.setColor(group, QPalette::LinkVisited, l.linkVisited);
        p.setColor(group, QPalette::ToolTipBase, l.toolTipBase);
        p.setColor(group, QPalette::ToolTipText, l.toolTipText);
        p.setColor(group, QPalette::PlaceholderText, l.placeholder);
        p.setColor(group, QPalette::Light, l.light);
        p.setColor(group, QPalette::Midlight, l.midlight);
        p.setColor(group, QPalette::Mid, l.mid);
        p.setColor(group, QPalette::Dark, l.dark);
        p.setColor(group, QPalette::Shadow, l.shadow);
    }
    // Placeholders and the secondary text drawn with them (captions,
    // explanations) read on the window, its fields and the frames laid on
    // it: the desktop looks' own greys are too faint for that.
    const QColor deepest = Theme::blended(l.window, l.windowText, 0.06);
    QColor placeholder = l.placeholder;
    // The result is carried from panel to panel, ending with the one closest to the text colour,
    // where contrast is hardest to reach. With 6% of the text colour, the window's red goes from
    // 239 to about 226 in the light look and from 43 to about 54 in the dark one.
    for (const QColor& panel : {l.base, l.alternateBase, l.button, l.window, deepest})
        placeholder = Contrast::readable(placeholder, panel);
    // Replaces the table's own placeholder, which the first loop stored.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        p.setColor(group, QPalette::PlaceholderText, placeholder);
    // Only these three roles are dimmed; the other disabled colours stay equal to the active ones.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, l.disabledText);
    p.setColor(QPalette::Inactive, QPalette::Highlight, light ? rgb(0xd0, 0xd0, 0xd4) : rgb(0x46, 0x46, 0x4c));
    // The inactive selection is grey, so it takes the normal text colour: the white of the active
    // selection would be faint on the light look's 0xd0 grey.
    p.setColor(QPalette::Inactive, QPalette::HighlightedText, l.text);
    return p;
}

} // namespace zorvik
