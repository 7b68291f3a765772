/*
 * Checks the toolbar glyphs by their pixels instead of against stored pictures. Each icon is
 * rendered at 16 x 16 logical pixels for device pixel ratios 1 and 2, normal and disabled, and its
 * opaque pixels are sorted into rough colour names. The table of cases says which colours a glyph
 * must show and what lies at its middle. The same table feeds a last test that no two glyphs look
 * alike.
 */
#include <gtest/gtest.h>

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <map>
#include <ostream>
#include <vector>

#include "Glyphs.h"

namespace {

// Other stands for a colour without a name here; as a case's Centre it means that the middle is
// not checked.
enum class TTint { Black, White, Red, Yellow, Blue, Other };

// Rough colour names for opaque pixels, wide enough for outlines and shading.
TTint TintOf(QRgb pixel) {
  const QColor colour = QColor::fromRgba(pixel).toHsv();
  // Dark pixels are taken first, because their hue and saturation say little about how they look.
  if (colour.value() < 60) return TTint::Black;
  if (colour.saturation() < 40 && colour.value() > 220) return TTint::White;
  // This must come before the hue tests: QColor gives greys a hue of -1, which "hue <= 20" would
  // call red. A mid grey with value 128 and saturation 0 ends here.
  if (colour.saturation() < 100 || colour.value() < 100) return TTint::Other;
  const int hue = colour.hue();
  // Hue is a circle of 360 degrees with red at 0, so both ends count: 350 and 10 are red.
  if (hue <= 20 || hue >= 340) return TTint::Red;
  if (hue >= 40 && hue <= 65) return TTint::Yellow;
  if (hue >= 200 && hue <= 250) return TTint::Blue;
  return TTint::Other;
}

// Half coverage decides for the soft pixels along an edge.
bool Opaque(QRgb pixel) {
  return qAlpha(pixel) >= 128;
}

// The ratio multiplies the pixels, so 2 gives a 32 x 32 image. One common format matters because
// QImage's comparison treats images of different formats as unequal.
QImage Picture(const QIcon& icon, qreal ratio, QIcon::Mode mode) {
  return icon.pixmap(QSize(16, 16), ratio, mode).toImage().convertToFormat(QImage::Format_ARGB32);
}

struct TGlyphCase {
  TGlyph Glyph;
  const char* Name;
  std::vector<TTint> Tints;  // each must cover a fair part of the picture
  TTint Centre;              // colour at the middle, Other when the motif has none there
};

const TGlyphCase GlyphCases[] = {
    {TGlyph::Start, "Start", {TTint::Black}, TTint::Black},
    {TGlyph::Stop, "Stop", {TTint::Red}, TTint::Red},
    {TGlyph::SaveGraph, "SaveGraph", {TTint::Red, TTint::White}, TTint::Other},
    {TGlyph::OpenLog, "OpenLog", {TTint::Yellow, TTint::White}, TTint::Other},
    {TGlyph::Properties,
     "Properties",
     {TTint::Red, TTint::Yellow, TTint::Blue, TTint::White},
     TTint::Other},
    {TGlyph::ClearGraph, "ClearGraph", {TTint::Yellow, TTint::Red, TTint::Black}, TTint::Other},
    {TGlyph::Note, "Note", {TTint::Yellow, TTint::Black}, TTint::Yellow},
    {TGlyph::Alarms, "Alarms", {TTint::Yellow, TTint::Black}, TTint::Yellow},
    {TGlyph::AlarmsRinging, "AlarmsRinging", {TTint::Red, TTint::Black}, TTint::Red},
};

void PrintTo(const TGlyphCase& c, std::ostream* out) {
  *out << c.Name;
}

class GlyphTest : public ::testing::TestWithParam<TGlyphCase> {};

TEST_P(GlyphTest, NormalShowsTheMotifAndDisabledIsItsGreyShadow) {
  const TGlyphCase& c = GetParam();
  const QIcon icon = GlyphIcon(c.Glyph);
  for (const int ratio : {1, 2}) {
    SCOPED_TRACE(ratio);
    const QImage normal = Picture(icon, ratio, QIcon::Normal);
    const QImage disabled = Picture(icon, ratio, QIcon::Disabled);
    ASSERT_EQ(normal.size(), QSize(16 * ratio, 16 * ratio));
    ASSERT_EQ(disabled.size(), normal.size());
    EXPECT_EQ(normal.devicePixelRatio(), ratio);
    EXPECT_NE(normal, disabled);

    // Asking the map for a tint that never occurred gives 0, so a missing colour fails the check
    // below.
    std::map<TTint, int> area;
    int opaque = 0;
    for (int y = 0; y < normal.height(); ++y)
      for (int x = 0; x < normal.width(); ++x) {
        const QRgb n = normal.pixel(x, y);
        const QRgb d = disabled.pixel(x, y);
        // Greying keeps the shape, so a disabled button still reads as the same command.
        ASSERT_EQ(Opaque(n), Opaque(d)) << x << "," << y;
        if (!Opaque(n)) continue;
        ++opaque;
        ++area[TintOf(n)];
        const QColor grey = QColor::fromRgba(d).toHsv();
        // Nearly no colour, and a value above the limit of 60 that TintOf uses for black.
        EXPECT_LT(grey.hsvSaturation(), 30) << x << "," << y;
        EXPECT_GE(grey.value(), 80) << x << "," << y;  // greyed, not just desaturated
      }
    // A 16 x 16 glyph that covers less than a fifth of its square is lost on the button.
    EXPECT_GE(opaque, normal.width() * normal.height() / 5);
    // The limit grows with the pixel count: 4 pixels at ratio 1 and 16 at ratio 2, the same share
    // of the picture.
    for (const TTint tint : c.Tints)
      EXPECT_GE(area[tint], 4 * ratio * ratio) << "tint " << static_cast<int>(tint);
    if (c.Centre != TTint::Other) {
      EXPECT_EQ(TintOf(normal.pixel(8 * ratio, 8 * ratio)), c.Centre);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Glyphs, GlyphTest, ::testing::ValuesIn(GlyphCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// Every picture is compared with all those before it, so the nine glyphs make 36 pairs.
TEST(GlyphsTest, EveryButtonHasItsOwnPicture) {
  std::vector<QImage> seen;
  for (const TGlyphCase& c : GlyphCases) {
    const QImage picture = Picture(GlyphIcon(c.Glyph), 1, QIcon::Normal);
    for (const QImage& other : seen) EXPECT_NE(picture, other) << c.Name;
    seen.push_back(picture);
  }
}

}  // namespace
