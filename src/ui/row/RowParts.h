#pragma once

#include "catalog/AgentKind.h"
#include "catalog/ModelNameStyle.h"
#include "catalog/RowContent.h"
#include "catalog/RowLayout.h"
#include "catalog/Theme.h"
#include "ui/kit/RowLineFlow.h"

#include <QColor>
#include <QFont>
#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace zorvik {

class Session;

// One drawn part of a session row: a text (with an optional leading
// symbol) or a chip, measured for the line flow.
struct RowPart {
    RowToken token = RowToken::title;
    bool chip = false;
    QString text;
    std::string symbol; // leading symbol name; empty for none
    double symbolSize = 0;
    QColor color;       // text and symbol; a chip's tint
    QColor fill;        // a chip's background
    QFont font;
    Qt::TextElideMode elide = Qt::ElideRight;
    std::optional<AgentKind> mark; // an agent chip draws the agent's mark
    QString tooltip;
    RowLineFlow::Sizing sizing;
    double idealWidth = 0;
    double height = 0;
};

struct RowLinePlan {
    std::vector<RowPart> parts;
    bool chipsOnly = false; // a later line of chips only sits 1 pt lower
};

// The colours a row draws with, from the theme.
// A row's colours. Its texts reach the contrast the interface keeps for
// text against `backdrop`, the deepest shade a row's text ever stands on
// (a focused row, under a chip), and so against every lighter one.
struct RowPalette {
    // The ink over the sidebar's surface under a focused row's chip.
    static constexpr double deepestShade = 0.16 + 0.06;
    QColor foreground;
    QColor muted; // the foreground faded toward the row, still readable
    QColor ink;   // black on light themes, white on dark; used faintly
    QColor backdrop;

    static RowPalette of(const Theme& theme);
};

// Everything a row's parts depend on besides the session.
struct RowEnvironment {
    RowPalette palette;
    RowLayout layout = RowLayout::defaultLayout();
    ModelNameStyle modelStyle = ModelNameStyle::familyVersion;
    bool multipleAgents = false;
    WallTime now{};
    bool editing = false;
};

namespace RowParts {

inline constexpr double itemSpacing = 5;
inline constexpr double lineSpacing = 4;
inline constexpr double linesSpacing = 3; // between layout lines
inline constexpr double chipPadX = 5;
inline constexpr double chipPadY = 1.5;
inline constexpr double chipRadius = 4;

RowContent content(const Session& session, const RowEnvironment& env);

// The row's layout lines, each part measured.
std::vector<RowLinePlan> plan(const Session& session, const RowContent& content, const RowEnvironment& env);

// "42" for a whole number, else one decimal ("73.5").
QString fmt(double value);
// The context chip's tint: 90 % and more red, 70 % and more amber, else
// green; the secondary colour without a reading.
QColor contextTint(std::optional<double> percent, const QColor& secondary);
// Muted while working or without state (and no issue); else the status colour.
QColor statusTextColor(const StatusSnapshot& status, const RowPalette& palette);

} // namespace RowParts
} // namespace zorvik
