/*
 * Renders symbols and agent marks into small images and judges them by their pixels. A helper
 * measures how much of an image is inked and whether the ink has the requested colour, which
 * reveals blank, solid and wrongly tinted drawings. The list of used names is compared with the
 * shipped set, and the names that row tokens, states and issues ask for are looked up in that set
 * too.
 */
#include "catalog/RowToken.h"
#include "catalog/StatusSnapshot.h"
#include "catalog/SymbolImage.h"

#include <gtest/gtest.h>

#include <set>

using namespace zorvik;

namespace {

// Every symbol name the application's views, rows, banners and settings
// ask for.
const std::vector<std::string> kUsedSymbols{
    "antenna.radiowaves.left.and.right", "arrow.down", "arrow.down.circle", "arrow.left.circle.fill",
    "arrow.right", "arrow.triangle.2.circlepath", "arrow.triangle.branch", "arrow.turn.down.right",
    "arrow.up", "arrow.uturn.backward.circle", "bell.badge.fill", "bell.fill", "bell.slash.fill",
    "checkmark.circle", "checkmark.circle.fill", "checkmark.seal.fill", "chevron.right", "chevron.up",
    "circle", "circle.dotted", "clock", "cpu", "exclamationmark.octagon.fill", "exclamationmark.triangle",
    "exclamationmark.triangle.fill", "gauge.with.dots.needle.33percent", "gearshape.2", "gearshape.fill",
    "line.3.horizontal", "list.bullet.rectangle", "lock.shield", "magnifyingglass", "memorychip",
    "minus", "minus.circle", "pause.circle", "person.crop.circle.badge.exclamationmark.fill", "person.crop.square",
    "play.circle", "plus", "questionmark.circle.fill", "rectangle.3.group", "sparkles", "square.stack.3d.up",
    "terminal", "terminal.fill", "text.alignleft", "text.bubble", "textformat", "trash", "tray", "wave.3.right",
    "xmark", "xmark.circle.fill"};

// Share of pixels with any ink, and whether every inked pixel has the tint.
struct Coverage {
    double share = 0;
    // Stays true for an image without ink, so it means something only together with a check of the
    // share.
    bool onlyTint = true;
};

// The image must have pixels, since the share divides by its area; both callers rule out a null
// image first.
Coverage coverage(const QImage& image, const QColor& tint) {
    Coverage c;
    int inked = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb px = image.pixelColor(x, y).rgba();
            if (qAlpha(px) < 8)
                continue;
            // Pixels with an alpha from 8 to 95 count as ink, but their colour is not compared.
            ++inked;
            // Faint edge pixels lose colour precision to premultiplication.
            if (qAlpha(px) >= 96 && (std::abs(qRed(px) - tint.red()) > 2 || std::abs(qGreen(px) - tint.green()) > 2 ||
                                     std::abs(qBlue(px) - tint.blue()) > 2))
                c.onlyTint = false;
        }
    c.share = double(inked) / (image.width() * image.height());
    return c;
}

} // namespace

TEST(SymbolImage, EveryUsedSymbolRendersInItsTint) {
    const QColor tint = QColor::fromRgb(0x20, 0x90, 0xe0);
    for (const auto& name : kUsedSymbols) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(SymbolImage::exists(name)) << "missing symbol";
        const QImage image = SymbolImage::render(name, QSize(32, 32), tint);
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), QSize(32, 32));
        const Coverage c = coverage(image, tint);
        // Of the 1024 pixels, at least 41 and at most 972 may be inked to pass both bounds.
        EXPECT_GT(c.share, 0.04) << "draws (almost) nothing";
        EXPECT_LT(c.share, 0.95) << "draws a solid block";
        EXPECT_TRUE(c.onlyTint);
    }
    // The set holds exactly these, so nothing unused is shipped.
    std::vector<std::string> sorted = kUsedSymbols;
    // The comparison is on order as well as content, so names() has to return the names sorted and
    // a name listed twice above would fail.
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(SymbolImage::names(), sorted);
}

TEST(SymbolImage, StatusAndRowPartImagesAreInTheSet) {
    // A set, because several statuses share an image; wait and idle are one such pair.
    std::set<std::string> asked;
    for (RowToken t : allRowTokens())
        asked.insert(std::string(systemImage(t)));
    for (SessionState s : allSessionStates()) {
        StatusSnapshot snap;
        snap.state = s;
        asked.insert(std::string(snap.systemImage()));
    }
    for (ClaudeIssue i : allClaudeIssues()) {
        // No state is needed, as the issue alone decides the image.
        StatusSnapshot snap;
        snap.issue = i;
        asked.insert(std::string(snap.systemImage()));
    }
    asked.insert(std::string(StatusSnapshot{}.systemImage()));
    for (const auto& name : asked)
        EXPECT_TRUE(SymbolImage::exists(name)) << name;
}

TEST(SymbolImage, CutOutsAreTransparentAndUnknownNamesGiveNothing) {
    // The check mark inside the filled circle is a hole, not white paint.
    const QImage check = SymbolImage::render("checkmark.circle.fill", QSize(48, 48), Qt::black);
    EXPECT_GT(check.pixelColor(24, 8).alpha(), 200); // the disc
    EXPECT_LT(check.pixelColor(18, 27).alpha(), 60);          // on the check's stroke
    EXPECT_TRUE(SymbolImage::render("no.such.symbol", QSize(16, 16), Qt::black).isNull());
    EXPECT_FALSE(SymbolImage::exists("no.such.symbol"));
    // A name shaped like a relative path is no symbol either.
    EXPECT_FALSE(SymbolImage::exists("../agentmarks/claude"));
    // An empty size gives a null image even for a known name.
    EXPECT_TRUE(SymbolImage::render("xmark", QSize(0, 0), Qt::black).isNull());
}

TEST(AgentMarks, EveryAgentHasAMarkAndOnlyCodexIsATemplate) {
    const QColor text = QColor::fromRgb(0xee, 0x11, 0x22);
    for (AgentKind k : allAgentKinds()) {
        SCOPED_TRACE(std::string(toString(k)));
        const QImage mark = AgentMarks::markImage(k, QSize(24, 24), text);
        ASSERT_FALSE(mark.isNull());
        const Coverage c = coverage(mark, text);
        EXPECT_GT(c.share, 0.1);
        EXPECT_EQ(AgentMarks::isTemplate(k), k == AgentKind::codex);
        // A template is painted wholly in the given text colour. The other marks keep their own
        // colours, so each must have at least one clearly visible pixel that differs from it; a
        // text colour matching a mark's own would break this check.
        EXPECT_EQ(c.onlyTint, AgentMarks::isTemplate(k));
    }
}
