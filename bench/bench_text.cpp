// Text masks and the lyrics layout. A cache hit must cost at most 3x a bare hash-map lookup of
// the same key and allocate nothing; a miss of a 20-character line at 14 px at most 1.5x shaping
// and rendering that run with HarfBuzz and FreeType directly; laying out 200 lyrics lines at most
// 1.2x measuring them alone.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "AllocationCount.h"
#include "lib/freetype/FtPtr.h"
#include "lib/harfbuzz/HbPtr.h"
#include "platform/text/TextFlags.h"
#include "render/GdiTextTextureCache.h"
#include "render/painters/LyricsPainter.h"
#include "skin/SkinFonts.h"

namespace {

// Times three text operations, each beside a cheaper floor for the same work: a cache hit against
// a plain map find, a cache miss against direct shaping and rendering, and a lyrics layout against
// measuring alone. Both sides of a pair take their input from the same helpers or constants, so
// their times can be divided by each other; the code itself compares nothing. The text cache is
// one shared instance, so each cache benchmark clears it and brings it to the state it needs,
// whatever ran before.
constexpr const char* kFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const std::u16string kLine = u"Twenty chars of text";  // 20 characters
constexpr int32_t kSize = 14;
constexpr int kLyricsLines = 200;

GdiTextRequest LineRequest() {
  GdiTextRequest r;
  r.text = kLine;
  r.face = u"DejaVu Sans";
  r.size = kSize;
  r.boxWidth = 400;
  r.boxHeight = 30;
  r.flags = DT_SINGLELINE | DT_NOPREFIX;
  r.autoSize = true;
  return r;
}

// The cache holds a full set of entries, the asked one among them.
void FillCache() {
  GdiTextTextureCache& cache = GdiTextTextureCache::Instance();
  cache.Clear();
  GdiTextRequest r = LineRequest();
  // One slot is left for the asked line, which goes in last. The fillers differ in their final
  // code unit ("line A", "line B" and so on), so none shares an entry with another or with the
  // asked line.
  for (size_t i = 0; i < GdiTextTextureCache::kMaxEntries - 1; ++i) {
    r.text = u"line " + std::u16string(1, static_cast<char16_t>(u'A' + i));
    cache.GetText(r);
  }
  cache.GetText(LineRequest());
}

void BM_TextCacheHit(benchmark::State& state) {
  FillCache();
  GdiTextTextureCache& cache = GdiTextTextureCache::Instance();
  const GdiTextRequest request = LineRequest();
  // The request's own strings are built before this reading, so they are not counted. One
  // allocation in each hit would show as 1.0.
  const uint64_t before = g_allocations.load();
  for (auto _ : state) benchmark::DoNotOptimize(cache.GetText(request).id);
  state.counters["allocs_per_hit"] = benchmark::Counter(
      static_cast<double>(g_allocations.load() - before) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_TextCacheHit)->Iterations(1'000'000);

// Supplies only the hash; equality in the map is GdiTextKey's own operator==.
struct KeyHash {
  size_t operator()(const GdiTextKey& k) const noexcept {
    return static_cast<size_t>(HashGdiTextKey(k));
  }
};

// The bare lookup: the same key in a map of as many entries.
void BM_BareMapLookup(benchmark::State& state) {
  std::vector<std::u16string> texts;
  const GdiTextRequest request = LineRequest();
  std::unordered_map<GdiTextKey, int, KeyHash> map;
  GdiTextRequest r = request;
  for (size_t i = 0; i < GdiTextTextureCache::kMaxEntries; ++i) {
    texts.push_back(u"line " + std::u16string(1, static_cast<char16_t>(u'A' + i)));
  }
  // Stops one short of the texts, so that the request's key added below brings the map to
  // kMaxEntries.
  for (size_t i = 0; i + 1 < texts.size(); ++i) {
    r.text = texts[i];
    GdiTextKey key = GdiTextKey::From(r);
    // r.text is overwritten on the next pass, while texts and request stay unchanged and outlive
    // the map, so the key takes its strings from them. All texts exist before the first key is
    // made, so the vector no longer moves them.
    key.text = texts[i];
    key.face = request.face;
    map.emplace(key, static_cast<int>(i));
  }
  map.emplace(GdiTextKey::From(request), 1);
  for (auto _ : state) {
    // Building the key is part of the timed lookup. The find cannot fail, as this key was added
    // above.
    auto it = map.find(GdiTextKey::From(request));
    benchmark::DoNotOptimize(it->second);
  }
}
BENCHMARK(BM_BareMapLookup)->Iterations(1'000'000);

void BM_TextCacheMiss(benchmark::State& state) {
  GdiTextTextureCache& cache = GdiTextTextureCache::Instance();
  const GdiTextRequest request = LineRequest();
  cache.Clear();
  cache.GetText(request);  // fonts resolved and faces open, as in a running program
  for (auto _ : state) {
    state.PauseTiming();
    // Without this, every pass after the first would be a hit; the pause keeps the clearing out of
    // the time.
    cache.Clear();
    state.ResumeTiming();
    benchmark::DoNotOptimize(cache.GetText(request).id);
  }
}
BENCHMARK(BM_TextCacheMiss);

// The same run shaped and rendered with HarfBuzz and FreeType directly into a mask of its size.
void BM_DirectShapeAndRender(benchmark::State& state) {
  zft::Library library = zft::NewLibrary();
  zft::Face face = zft::NewFace(library.get(), kFontFile, 0);
  if (!face) {
    state.SkipWithError("no DejaVu Sans");
    return;
  }
  // A width of 0 means the same as the height. The size is set before the HarfBuzz font is made,
  // because that font takes its scale from the face.
  FT_Set_Pixel_Sizes(face.get(), 0, kSize);
  constexpr FT_Int32 kFlags = FT_LOAD_DEFAULT | FT_LOAD_TARGET_LIGHT | FT_LOAD_NO_BITMAP;
  zhb::Font font = zhb::FontOverFace(face.get());
  // Shaping uses the same load flags as rendering below, so the advances belong to the glyphs as
  // they are hinted there.
  hb_ft_font_set_load_flags(font.get(), kFlags);
  zhb::Buffer buffer = zhb::NewBuffer();
  for (auto _ : state) {
    hb_buffer_clear_contents(buffer.get());
    hb_buffer_add_utf16(buffer.get(), reinterpret_cast<const uint16_t*>(kLine.data()),
                        static_cast<int>(kLine.size()), 0, static_cast<int>(kLine.size()));
    // Clearing the buffer also drops its script and direction, so they are guessed again on each
    // pass, once the text is in.
    hb_buffer_guess_segment_properties(buffer.get());
    hb_shape(font.get(), buffer.get(), nullptr, 0);
    unsigned count = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer.get(), &count);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer.get(), &count);
    int64_t width = 0;
    for (unsigned i = 0; i < count; ++i) width += pos[i].x_advance;
    // Advances are in 1/64 pixel: 8040 is 125.6 pixels, rounds to 126 and gets one spare column,
    // 127.
    const int32_t w = static_cast<int32_t>((width + 32) >> 6) + 1;
    const FT_Size_Metrics& m = face->size->metrics;
    // Rounded up so no part row is lost; the descender is negative below the baseline. An ascender
    // of 832 and a descender of -192 give 13 + 3 + 1 = 17 rows.
    const int32_t ascent = static_cast<int32_t>((m.ascender + 63) >> 6);
    const int32_t h = ascent + static_cast<int32_t>((-m.descender + 63) >> 6) + 1;
    std::vector<uint8_t> mask(static_cast<size_t>(w * h), 0);
    int64_t pen = 0;
    for (unsigned i = 0; i < count; ++i) {
      // After shaping, codepoint holds a glyph index, not a character. A glyph that fails to load
      // or render is left blank, but the pen still moves on by its advance.
      if (FT_Load_Glyph(face.get(), info[i].codepoint, kFlags) == 0 &&
          FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) == 0) {
        const FT_Bitmap& b = face->glyph->bitmap;
        const int64_t left = ((pen + 32) >> 6) + face->glyph->bitmap_left;
        const int64_t top = ascent - face->glyph->bitmap_top;
        for (unsigned row = 0; row < b.rows; ++row) {
          // Glyphs may reach outside the box measured from advances. With top at -1, row 0 is
          // skipped and row 1 lands in mask row 0.
          if (top + row < 0 || top + row >= h) continue;
          for (unsigned col = 0; col < b.width; ++col) {
            if (left + col < 0 || left + col >= w) continue;
            uint8_t& d = mask[static_cast<size_t>((top + row) * w + left + col)];
            // Where neighbouring glyphs overlap, the stronger coverage stays: 200 and 90 give 200,
            // whichever comes first.
            d = std::max(d, b.buffer[row * b.pitch + col]);
          }
        }
      }
      pen += pos[i].x_advance;
    }
    benchmark::DoNotOptimize(mask.data());
  }
}
BENCHMARK(BM_DirectShapeAndRender);

std::shared_ptr<LyricsSnapshot> LyricsOf(int count) {
  auto s = std::make_shared<LyricsSnapshot>();
  s->state = LyricsSnapshot::kPresent;
  s->synced = true;
  for (int i = 0; i < count; ++i) {
    s->lines.push_back({i * 3.5,
                        u"Line " + std::u16string(1, static_cast<char16_t>(u'a' + i % 26)) +
                            u" of the song \u6b4c\u8bcd with some words",
                        {}});
  }
  return s;
}

LyricsLayoutParams Params(const std::shared_ptr<LyricsSnapshot>& s) {
  LyricsLayoutParams p;
  // The address identifies the snapshot only while it lives, so the caller must keep the shared
  // pointer for as long as it uses these params.
  p.snapshotIdentity = reinterpret_cast<uint64_t>(s.get());
  p.face = u"DejaVu Sans";
  p.boxWidth = 392;
  p.normalSize = 16;
  p.activeSize = 18;
  p.lineHeight = 26;
  return p;
}

void BM_LyricsLayout(benchmark::State& state) {
  const auto lyrics = LyricsOf(kLyricsLines);
  const LyricsLayoutParams params = Params(lyrics);
  LyricsViewState view;
  for (auto _ : state) {
    // Lyrics and params are the same on every pass, so the view is emptied first to make Layout
    // start afresh.
    view.Reset();
    view.Layout(lyrics, params);
    benchmark::DoNotOptimize(view.lineTops.back());
  }
}
BENCHMARK(BM_LyricsLayout);

// What a layout must do at the least: measure every line's wrapped height and its width.
void BM_LyricsMeasureOnly(benchmark::State& state) {
  const auto lyrics = LyricsOf(kLyricsLines);
  const LyricsLayoutParams params = Params(lyrics);
  // Made once outside the loop, so only measuring is timed, and at the normal size alone.
  const ztext::FontSpec font = CreateSkinFont(params.normalSize, params.face, 400);
  for (auto _ : state) {
    int64_t sum = 0;
    for (const LyricsLine& line : lyrics->lines) {
      sum += MeasureTextHeight(font, line.text, params.boxWidth, DT_CENTER);
      sum += MeasureTextWidth(font, line.text);
    }
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_LyricsMeasureOnly);

}  // namespace
