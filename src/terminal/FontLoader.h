#pragma once

#include <QString>

#include <string>
#include <vector>

namespace zorvik::FontLoader {

// The monospaced family that ships with the program; terminals draw with it
// when the configured family and "MesloLGS NF" are both missing, so every
// machine draws the same.
inline constexpr const char* bundledMonospaceFamily = "DejaVu Sans Mono";

// Registers, for this process only, every ".ttf" file (any letter case) in
// the "Fonts" folder of the resources. The first call registers; later
// calls return at once. Failures are silent: a missing font falls back.
void registerBundledFonts();

// A family that can draw a terminal: fixed pitch, with the Latin letters
// (not an emoji or icon-only family). Main thread.
bool isTerminalFamily(const QString& family);

// A family as a person names it: the font database tells families that
// two foundries make apart as "Nimbus Mono PS [UKWN]"; the foundry in
// brackets goes. Any other name is given back as it is.
QString personalFamilyName(const QString& family);

// The families a terminal font picker offers: the bundled ones, "MesloLGS
// NF" when it is installed, and every terminal family the font database
// knows, by their personal names, sorted without regard to case, each once. Read once per process
// (fonts installed later appear after a restart). Main thread.
const std::vector<std::string>& monospacedFontNames();

// How many font files the first call registered (tests).
int registeredFontCount();

} // namespace zorvik::FontLoader
