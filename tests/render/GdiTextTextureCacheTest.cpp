/*
 * Checks how GdiTextTextureCache keys, renders, reuses and drops text masks, with a font whose
 * widths can be worked out by hand. Requests built by one helper go through GetText, and the
 * returned image's id shows whether two calls got the same mask, with id 0 meaning none. The cache
 * and the text engine are process-wide, so the base fixture empties the cache around each test,
 * and a test that installs its own engine must put the fixture's back.
 */
#include "render/GdiTextTextureCache.h"

#include <gtest/gtest.h>

#include <string>

#include "BoxFontFixture.h"
#include "platform/text/TextFlags.h"

namespace {

GdiTextRequest Request(std::u16string text, int32_t boxWidth = 100, uint32_t flags = 0,
                       bool autoSize = false) {
  GdiTextRequest r;
  r.text = std::move(text);
  r.size = 10;
  r.boxWidth = boxWidth;
  r.boxHeight = 20;
  r.flags = flags;
  r.autoSize = autoSize;
  return r;
}

class GdiTextTextureCacheTest : public ztest::BoxFontTest {
 protected:
  GdiTextTextureCache& cache_ = GdiTextTextureCache::Instance();
};

TEST_F(GdiTextTextureCacheTest, RequestsShareMasksByKey) {
  const uint32_t single = DT_SINGLELINE | DT_NOPREFIX;
  struct Case {
    GdiTextRequest a;
    GdiTextRequest b;
    // True when b must come back with the id of a's mask.
    bool shared;
  };
  GdiTextRequest red = Request(u"abc");
  red.color = 0x0000FF;
  red.alpha = 40;
  // For auto-sized text the box width matters only without DT_SINGLELINE: 100 against 60 shares a
  // mask in the second case but not in the third.
  const Case cases[] = {
      {Request(u"abc"), red, true},  // colour and alpha are not part of the key
      {Request(u"abc", 100, single, true), Request(u"abc", 60, single | DT_CENTER, true), true},
      {Request(u"abc", 100, DT_NOPREFIX, true), Request(u"abc", 60, DT_NOPREFIX, true), false},
      {Request(u"abc"), Request(u"abd"), false},
  };
  for (const Case& c : cases) {
    cache_.Clear();
    const SceneImageRef a = cache_.GetText(c.a);
    const SceneImageRef b = cache_.GetText(c.b);
    // Two failed requests would both have id 0 and pass for a shared mask.
    ASSERT_NE(a.id, 0u);
    EXPECT_EQ(a.id == b.id, c.shared);
    EXPECT_EQ(cache_.Size(), c.shared ? 1u : 2u);
  }
}

TEST_F(GdiTextTextureCacheTest, MasksAreCoverageOfTheBoxOrOfTheText) {
  const SceneImageRef boxed = cache_.GetText(Request(u"abc", 40));
  EXPECT_EQ(boxed.width, 40);
  EXPECT_EQ(boxed.height, 20);
  EXPECT_EQ(boxed.stride, 40);
  EXPECT_EQ(boxed.format, static_cast<uint8_t>(PixelImageFormat::Coverage8));
  EXPECT_EQ(boxed.owner->storage.category, MemCategory::UiNode);
  EXPECT_EQ(boxed.pixels[0], 255);  // "a" at the top left
  EXPECT_EQ(boxed.pixels[16], 0);   // right of "abc"
  // Auto size: extent + 1 by line height + 1, whatever the box.
  const SceneImageRef fitted = cache_.GetText(Request(u"abc", 5, DT_SINGLELINE | DT_RIGHT, true));
  // Three characters of 5 px plus 1 give 16; a line of 10 plus 1 gives 11.
  EXPECT_EQ(fitted.width, 16);
  EXPECT_EQ(fitted.height, 11);
}

// The box font, counting the texts it shapes.
class CountingEngine final : public ztext::TextEngine {
 public:
  void ShapeLine(const ztext::FontSpec& font, std::u16string_view text,
                 zicu::ParagraphDirection direction, ztext::ShapedText& out) override {
    // Only shaping is counted; metrics and drawing are forwarded uncounted.
    ++shaped;
    box_.ShapeLine(font, text, direction, out);
  }
  ztext::FontMetrics Metrics(const ztext::FontSpec& font) override { return box_.Metrics(font); }
  void DrawGlyphs(const ztext::ShapedText& text, size_t first, size_t last, int32_t penX,
                  int32_t baselineY, ztext::TextMask& mask) override {
    box_.DrawGlyphs(text, first, last, penX, baselineY, mask);
  }
  std::u16string FontName(const ztext::ShapedFont& font) const override {
    return box_.FontName(font);
  }
  int shaped = 0;

 private:
  ztext::BoxFontTextEngine box_;
};

TEST_F(GdiTextTextureCacheTest, ANewTextIsShapedOnceAndAKnownOneNotAtAll) {
  CountingEngine engine;
  ztext::TextEngine::SetInstance(&engine);
  const uint32_t single = DT_SINGLELINE | DT_NOPREFIX;
  struct Case {
    const char* name;
    GdiTextRequest request;
    int32_t width;  // of the mask
  } const kCases[] = {
      {"auto-sized to the text", Request(u"abc", 5, single, true), 16},
      {"in its box", Request(u"abcd", 40, single), 40},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    engine.shaped = 0;
    EXPECT_EQ(cache_.GetText(c.request).width, c.width);
    // One call covers both measuring and drawing, so the shaped line has to be reused between
    // them.
    EXPECT_EQ(engine.shaped, 1);
    cache_.GetText(c.request);
    EXPECT_EQ(engine.shaped, 1);
  }
  // The local engine dies with this scope, before TearDown runs. Keep the checks above non-fatal,
  // since a failed ASSERT would return without reaching this line.
  ztext::TextEngine::SetInstance(&engine_);
}

TEST_F(GdiTextTextureCacheTest, NothingIsRenderedOrStoredForEmptyInput) {
  GdiTextRequest noSize = Request(u"abc");
  noSize.size = 0;
  // The middle request is refused for its zero box width, even though auto-sized single-line text
  // takes its mask size from the text.
  for (const GdiTextRequest& r : {Request(u""), Request(u"abc", 0, DT_SINGLELINE, true), noSize}) {
    EXPECT_EQ(cache_.GetText(r).id, 0u);
  }
  EXPECT_EQ(cache_.Size(), 0u);
}

TEST_F(GdiTextTextureCacheTest, LeastRecentlyUsedEntryGoesPastTheLimit) {
  const SceneImageRef first = cache_.GetText(Request(u"first"));
  const SceneImageRef kept = cache_.GetText(Request(u"kept"));
  // With "first" and "kept" this makes 257 different texts, which must exceed kMaxEntries for
  // "first" to be dropped; a larger limit needs a longer loop.
  for (int i = 0; i < 255; ++i) {
    cache_.GetText(Request(u"t" + std::u16string(1, static_cast<char16_t>(u'A' + i))));
    if (i == 200) cache_.GetText(Request(u"kept"));  // used again: not the oldest any more
  }
  EXPECT_EQ(cache_.Size(), GdiTextTextureCache::kMaxEntries);
  EXPECT_EQ(cache_.GetText(Request(u"kept")).id, kept.id);
  // A new id shows the mask was rendered again, and storing it pushes out another entry, so the
  // size stays at the limit.
  const SceneImageRef again = cache_.GetText(Request(u"first"));
  EXPECT_NE(again.id, 0u);
  EXPECT_NE(again.id, first.id);
  EXPECT_EQ(cache_.Size(), GdiTextTextureCache::kMaxEntries);
}

TEST_F(GdiTextTextureCacheTest, OverlongTextIsCutAtTheTextureLimit) {
  // 100,000 characters of 5 px would ask for a mask 500,001 pixels wide.
  const SceneImageRef line =
      cache_.GetText(Request(std::u16string(100000, u'x'), 100, DT_SINGLELINE, true));
  EXPECT_EQ(line.width, kMaxTextMaskSide);
  EXPECT_EQ(line.height, 11);
  EXPECT_EQ(line.pixels[kMaxTextMaskSide - 1], 255);  // drawn up to the edge
  // A box 1,048,576 px wide meets the same limit without auto size; the height of 2 keeps the mask
  // small.
  GdiTextRequest huge = Request(u"abc", 1 << 20);
  huge.boxHeight = 2;
  EXPECT_EQ(cache_.GetText(huge).width, kMaxTextMaskSide);
}

}  // namespace
