// The real text engine on the fonts scripts/setup installs (DejaVu, WenQuanYi Micro Hei).
#include "platform/text/linux/FreeTypeTextEngine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "lib/text/Utf.h"
#include "platform/text/MemoryFonts.h"
#include "platform/text/TextFlags.h"
#include "platform/text/TextLayout.h"
#include "platform/text/sim/BoxFontTextEngine.h"
#include "support/DrawnText.h"
#include "support/TempDir.h"

namespace {

using ztext::FontSpec;

constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

struct Rendered {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> pixels;

  uint8_t At(int32_t x, int32_t y) const { return pixels[static_cast<size_t>(y * width + x)]; }
  uint64_t Ink() const {
    uint64_t sum = 0;
    for (uint8_t p : pixels) sum += p;
    return sum;
  }
};

Rendered Render(ztext::TextEngine& engine, const FontSpec& font, std::u16string_view text,
                int32_t width, int32_t height) {
  Rendered r{width, height, std::vector<uint8_t>(static_cast<size_t>(width * height), 0)};
  ztext::TextMask mask{r.pixels.data(), width, height, width};
  ztext::DrawText(engine, font, text, width, height, DT_SINGLELINE | DT_NOPREFIX, &mask);
  return r;
}

std::vector<std::u16string> FontNames(ztext::TextEngine& engine, const FontSpec& font,
                                      std::u16string_view text) {
  ztext::ShapedText shaped;
  engine.Shape(font, text, shaped);
  std::vector<std::u16string> names;
  for (const auto& f : shaped.fonts) names.push_back(engine.FontName(*f));
  return names;
}

bool Contains(const std::u16string& s, const char* part) {
  return WideToUtf8(s).find(part) != std::string::npos;
}

class FreeTypeTextEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(kDejaVu)) GTEST_SKIP() << "fonts not installed (scripts/setup)";
  }
  ztext::FreeTypeTextEngine engine_;
};

TEST_F(FreeTypeTextEngineTest, AntialiasedInkStaysInsideTheMeasuredBox) {
  const FontSpec font{u"DejaVu Sans", 16};
  const int32_t w = ztext::MeasureTextExtent(engine_, font, u"Hg") + 1;
  const int32_t h = engine_.Metrics(font).Height() + 1;
  EXPECT_GT(w, 16);
  EXPECT_GE(h, 17);
  // Drawn into a larger box at the same origin, no ink may fall outside the measured one.
  const Rendered big = Render(engine_, font, u"Hg", w + 20, h + 20);
  bool intermediate = false;
  bool full = false;
  for (int32_t y = 0; y < big.height; ++y) {
    for (int32_t x = 0; x < big.width; ++x) {
      const uint8_t v = big.At(x, y);
      if (x >= w || y >= h) {
        ASSERT_EQ(v, 0) << x << "," << y;
      }
      intermediate |= v > 0 && v < 255;
      full |= v == 255;
    }
  }
  EXPECT_TRUE(intermediate);
  EXPECT_TRUE(full);
}

TEST_F(FreeTypeTextEngineTest, ChineseFallsBackPerCharacter) {
  const FontSpec font{u"DejaVu Sans", 20};
  const auto names = FontNames(engine_, font, u"\u6b4c\u8bcd and text");
  ASSERT_EQ(names.size(), 2u);
  EXPECT_TRUE(Contains(names[0], "DejaVu Sans"));
  EXPECT_TRUE(Contains(names[1], "WenQuanYi")) << WideToUtf8(names[1]);
  ztext::ShapedText shaped;
  engine_.Shape(font, u"\u6b4c\u8bcd", shaped);
  ASSERT_EQ(shaped.glyphs.size(), 2u);
  EXPECT_NE(shaped.glyphs[0].glyph, 0u);
  EXPECT_EQ(shaped.glyphs[0].font, 1);
  EXPECT_GT(Render(engine_, font, u"\u6b4c\u8bcd", 50, 30).Ink(), 0u);
}

// A surrogate on its own (a byte of a file name that is not UTF-8) draws as U+FFFD does.
TEST_F(FreeTypeTextEngineTest, ASurrogateOnItsOwnDrawsAsTheReplacementCharacter) {
  for (const char16_t* family : {u"DejaVu Sans", u"WenQuanYi Micro Hei"}) {
    const FontSpec font{family, 20};
    ztext::ShapedText raw;
    ztext::ShapedText replaced;
    engine_.Shape(font, u"caf\xDCE9\xDCFF.flac", raw);
    engine_.Shape(font, u"caf\uFFFD\uFFFD.flac", replaced);
    ASSERT_EQ(raw.glyphs.size(), replaced.glyphs.size());
    for (size_t i = 0; i < raw.glyphs.size(); ++i) {
      EXPECT_EQ(raw.glyphs[i].glyph, replaced.glyphs[i].glyph) << i;
      EXPECT_EQ(raw.glyphs[i].advance, replaced.glyphs[i].advance) << i;
      EXPECT_NE(raw.glyphs[i].glyph, 0u) << i;
    }
    EXPECT_EQ(FontNames(engine_, font, u"caf\xDCE9"), FontNames(engine_, font, u"caf\uFFFD"));
  }
}

TEST_F(FreeTypeTextEngineTest, FacesResolveByFamilyWeightAndSlant) {
  struct Case {
    FontSpec font;
    const char* nameHas;
    const char* nameLacks;
  };
  const Case cases[] = {
      {{u"Segoe UI", 14}, "DejaVu Sans Book", "+"},  // unknown family: the default sans
      {{u"", 14}, "DejaVu Sans Book", "+"},
      {{u"dejavu sans", 14, 600}, "DejaVu Sans Bold", "+bold"},  // nearest face is bold
      {{u"DejaVu Sans", 14, 400, true}, "Oblique", "+oblique"},
      {{u"WenQuanYi Micro Hei", 14, 700}, "+bold", "DejaVu"},  // no bold face: synthetic
      {{u"WenQuanYi Micro Hei", 14, 400, true}, "+oblique", "+bold"},
  };
  for (const Case& c : cases) {
    const auto names = FontNames(engine_, c.font, u"A");
    ASSERT_FALSE(names.empty());
    EXPECT_TRUE(Contains(names[0], c.nameHas)) << WideToUtf8(names[0]);
    EXPECT_FALSE(Contains(names[0], c.nameLacks)) << WideToUtf8(names[0]);
  }
  // Synthetic bold widens and darkens.
  const FontSpec regular{u"WenQuanYi Micro Hei", 20, 400};
  const FontSpec bold{u"WenQuanYi Micro Hei", 20, 700};
  EXPECT_GT(ztext::MeasureTextExtent(engine_, bold, u"abc"),
            ztext::MeasureTextExtent(engine_, regular, u"abc"));
  EXPECT_GT(Render(engine_, bold, u"abc", 80, 30).Ink(),
            Render(engine_, regular, u"abc", 80, 30).Ink());
}

// A copy of DejaVu Sans whose family is renamed in its name table (same length, so every offset
// holds): a family no installed font has.
std::string RenamedFont(const char* newFamily) {
  std::string bytes = ztest::ReadFile(kDejaVu);
  auto u16 = [](const uint8_t* p) { return static_cast<uint32_t>(p[0] << 8 | p[1]); };
  auto u32 = [](const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
  };
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  const uint32_t tables = u16(data + 4);
  const std::string from = "DejaVu Sans";
  for (uint32_t i = 0; i < tables; ++i) {
    const uint8_t* record = data + 12 + 16 * i;
    if (std::memcmp(record, "name", 4) != 0) continue;
    const uint32_t offset = u32(record + 8);
    const uint32_t length = u32(record + 12);
    std::string wide;  // UTF-16BE forms of both names
    std::string wideTo;
    for (size_t k = 0; k < from.size(); ++k) {
      wide += std::string(1, '\0') + from[k];
      wideTo += std::string(1, '\0') + newFamily[k];
    }
    for (const auto& [a, b] : {std::pair{from, std::string(newFamily)}, std::pair{wide, wideTo}}) {
      for (size_t at = bytes.find(a, offset); at != std::string::npos && at < offset + length;
           at = bytes.find(a, at + 1)) {
        bytes.replace(at, a.size(), b);
      }
    }
  }
  return bytes;
}

TEST_F(FreeTypeTextEngineTest, MemoryFontIsFoundByItsFamilyOnceAdded) {
  const FontSpec font{u"Zelvo Probe", 14};
  EXPECT_TRUE(Contains(FontNames(engine_, font, u"A")[0], "DejaVu Sans Book"));  // not yet
  const std::u16string handle = ztext::AddFontMemory(RenamedFont("Zelvo Probe"));
  ASSERT_FALSE(handle.empty());
  EXPECT_TRUE(Contains(FontNames(engine_, font, u"A")[0], "Zelvo Probe"));
  EXPECT_TRUE(ztext::RemoveFontMemory(handle));
  EXPECT_FALSE(Contains(FontNames(engine_, font, u"A")[0], "Zelvo Probe"));
}

int MappingsOf(const std::string& file) {
  std::ifstream maps("/proc/self/maps");
  int count = 0;
  for (std::string line; std::getline(maps, line);) {
    if (line.size() >= file.size() &&
        line.compare(line.size() - file.size(), file.size(), file) == 0)
      ++count;
  }
  return count;
}

TEST_F(FreeTypeTextEngineTest, EveryFaceOfAFileSharesOneMappingOfIt) {
  const int before = MappingsOf(kDejaVu);
  {
    auto engine = std::make_unique<ztext::FreeTypeTextEngine>();
    std::vector<ztext::ShapedText> held(8);
    for (int i = 0; i < 8; ++i) {
      const FontSpec font{u"DejaVu Sans", 10 + 2 * i};
      engine->Shape(font, u"Hg", held[static_cast<size_t>(i)]);
      ASSERT_EQ(held[static_cast<size_t>(i)].fonts.size(), 1u);
      EXPECT_TRUE(Contains(engine->FontName(*held[static_cast<size_t>(i)].fonts[0]), kDejaVu));
    }
    EXPECT_EQ(MappingsOf(kDejaVu), before + 1);
    // Shaped text may outlive the engine; its faces keep the file's bytes.
    engine.reset();
    EXPECT_EQ(MappingsOf(kDejaVu), before + 1);
    EXPECT_GT(held[7].glyphs.size(), 0u);
  }
  EXPECT_EQ(MappingsOf(kDejaVu), before);
}

// Hebrew and Arabic words are drawn right to left and the Latin words and numbers among them left
// to right, each in place by the bidirectional algorithm on a line that reads in the direction of
// its first letter.
TEST_F(FreeTypeTextEngineTest, RightToLeftRunsAreShapedInTheirOwnDirection) {
  const FontSpec font{u"Segoe UI", 16};
  struct Case {
    std::u16string text;
    std::u16string drawn;  // characters left to right
  };
  const std::u16string shalom = u"\u05E9\u05DC\u05D5\u05DD";
  const std::u16string shalomDrawn = u"\u05DD\u05D5\u05DC\u05E9";
  const Case cases[] = {
      {ztest::kMixedTitle, ztest::kMixedTitleDrawn},
      {shalom + u" \u05E2\u05D5\u05DC\u05DD", u"\u05DD\u05DC\u05D5\u05E2 " + shalomDrawn},
      {u"\u0645\u0631\u062D\u0628\u0627 42 Go", u"Go 42 \u0627\u0628\u062D\u0631\u0645"},
      {u"Go \u0645\u0631\u062D\u0628\u0627 42", u"Go 42 \u0627\u0628\u062D\u0631\u0645"},
      {ztest::kArabicLine, ztest::kArabicLineDrawn},
      {u"Plain 42", u"Plain 42"},
  };
  for (const Case& c : cases) {
    ztest::DrawnText drawn(&engine_);
    Render(drawn, font, c.text, 400, 30);
    ASSERT_EQ(drawn.Drawn().size(), 1u);
    EXPECT_EQ(drawn.Drawn()[0], c.drawn)
        << WideToUtf8(c.text) << " drawn as " << WideToUtf8(drawn.Drawn()[0]);
    // Every character has a glyph of a font found for it.
    ztext::ShapedText shaped;
    engine_.Shape(font, c.text, shaped);
    for (const ztext::ShapedGlyph& g : shaped.glyphs) {
      if (c.text[g.cluster] != u' ') {
        EXPECT_NE(g.glyph, 0u) << WideToUtf8(c.text) << g.cluster;
      }
    }
  }
}

// The pixels of a mixed line are those of its runs drawn one after another.
TEST_F(FreeTypeTextEngineTest, AMixedLineDrawsItsRunsSideBySide) {
  const FontSpec font{u"Segoe UI", 20};
  const std::u16string hebrew = u"\u05E9\u05DC\u05D5\u05DD";
  const Rendered line = Render(engine_, font, u"Art" + hebrew + u"123", 200, 30);
  // Left to right: "Art", the number (after the Hebrew word in the text) and the Hebrew word.
  Rendered pieces{200, 30, std::vector<uint8_t>(200 * 30, 0)};
  ztext::TextMask mask{pieces.pixels.data(), 200, 30, 200};
  int32_t pen = 0;
  for (const std::u16string& piece : {std::u16string(u"Art"), std::u16string(u"123"), hebrew}) {
    ztext::ShapedText shaped;
    engine_.Shape(font, piece, shaped);
    engine_.DrawGlyphs(shaped, 0, shaped.glyphs.size(), pen, shaped.metrics.ascent, mask);
    for (const ztext::ShapedGlyph& g : shaped.glyphs) pen += g.advance;
  }
  EXPECT_GT(line.Ink(), 0u);
  EXPECT_EQ(line.pixels, pieces.pixels);
  // Drawn as one right-to-left run, the line differs.
  const Rendered reversed = Render(engine_, font, hebrew + u"321trA", 200, 30);
  EXPECT_NE(line.pixels, reversed.pixels);
}

}  // namespace

// A line break inside one line shows as a space, so that the words it parts never run together
// (a name holding a line feed in a list row), and the marks that only steer direction take no
// room; the box font follows the same rule.
TEST_F(FreeTypeTextEngineTest, ALineBreakInOneLineShowsAsASpaceAndDirectionMarksAsNothing) {
  const FontSpec font{u"DejaVu Sans", 16};
  ztext::BoxFontTextEngine box;
  struct Case {
    std::u16string text, sameAs;
  };
  const Case cases[] = {
      {u"Two\nWords", u"Two Words"},
      {u"Two\r\nWords", u"Two Words"},
      {u"Two\rWords", u"Two Words"},
      {u"Two\tWords", u"Two Words"},
      {u"Two\u2028Words", u"Two Words"},
      {u"\u2068Two\u2069 - \u2067Words\u2069", u"Two - Words"},
      {u"\u200ETwo\u200F\u202BWords\u202C", u"TwoWords"},
      {u"Two Words", u"Two Words"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.sameAs));
    EXPECT_EQ(ztext::MeasureTextExtent(engine_, font, c.text),
              ztext::MeasureTextExtent(engine_, font, c.sameAs));
    EXPECT_EQ(ztext::MeasureTextExtent(box, font, c.text),
              ztext::MeasureTextExtent(box, font, c.sameAs));
  }
}
