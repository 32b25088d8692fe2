/*
 * Measures, places and draws lyrics, keeping the costly text work in a view state between frames.
 * A paint call first turns the visual into layout parameters and hands them to the view, which
 * measures again only when they or the snapshot differ. It then finds the current line, derives
 * each line's position from the cached tops and the scroll line, and draws the visible lines as
 * tinted textures made on first use. The bold style of a line has to be measured before its
 * height, word widths or texture are used. The karaoke sweep tints the same texture a second time
 * inside narrower clips.
 */
#include "render/painters/LyricsPainter.h"

#include <algorithm>
#include <cmath>

#include "foundation/Localization.h"
#include "platform/text/TextEngine.h"
#include "platform/text/TextFlags.h"
#include "platform/text/TextLayout.h"
#include "render/GdiTextTextureCache.h"
#include "render/WindowRenderScene.h"
#include "render/painters/PainterScale.h"
#include "skin/SkinFonts.h"
#include "skin/SkinRoleVisual.h"

namespace {

constexpr int32_t kMinSide = 24;
constexpr int32_t kTextInset = 4;
constexpr int32_t kDefaultFontSize = 16;
constexpr int32_t kDefaultLineHeight = 26;
constexpr int32_t kLineHeightExtra = 10;  // line height from the font size
constexpr int32_t kMeasurePadding = 4;    // added to a measured text height
constexpr int32_t kNormalWeight = 400;
constexpr int32_t kBoldWeight = 700;
constexpr uint32_t kDefaultBaseColor = 0x7A6A5A;
constexpr int32_t kDefaultFocusY = 50;
constexpr int32_t kDefaultFadeMin = 100;
constexpr double kCurrentLineSlack = 0.001;  // a line counts as started this early
constexpr double kLastLineSeconds = 5.0;     // karaoke length of the last line
constexpr double kMinWordSpan = 0.001;
// The wrapping flags match those LineTexture uses for wrapped lines, so the measured height fits
// the breaks that are drawn.
constexpr uint32_t kMeasureFlags = DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | DT_EDITCONTROL;
constexpr uint32_t kPlaceholderFlags = DT_CENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS;
// Nudge arrows: shading of the base colour and the triangle's half size.
constexpr double kNudgeDarken = 0.35;
constexpr double kNudgeLighten = 0.65;
constexpr double kNudgePressDarken = 0.25;
constexpr float kArrowTip = 5.6f;
constexpr float kArrowBack = 2.8f;

double Finite(double v) { return std::isfinite(v) ? v : 0.0; }

// Rectangles that do not overlap give a right edge left of the left one, or a bottom above the
// top, so callers test IsEmpty before drawing.
RenderRectF Intersect(const RenderRectF& a, const RenderRectF& b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
          std::min(a.bottom, b.bottom)};
}

bool Valid(const SceneImageRef& t) { return t.id != 0 && t.width > 0 && t.height > 0; }

// Per-channel shade of a colour: f(c) rounded by adding 0.5 and truncating.
template <typename F>
RenderColorF Shade(uint32_t color, F f) {
  // The low byte becomes the first component. For example, c = 100 lightened by 0.65 is 200.75,
  // which becomes 201 and then 201 / 255.
  auto channel = [&](int shift) {
    const double c = static_cast<double>(color >> shift & 0xFF);
    return static_cast<float>(static_cast<int>(f(c) + 0.5)) / 255.0f;
  };
  return {channel(0), channel(8), channel(16), 1.0f};
}

}  // namespace

int32_t MeasureTextHeight(const ztext::FontSpec& font, const std::u16string& text, int32_t width,
                          uint32_t flags) {
  if (text.empty() || width <= 0) return 1;
  const ztext::TextExtent e = ztext::DrawText(ztext::TextEngine::Instance(), font, text, width, 0,
                                              flags | kMeasureFlags, nullptr);
  return std::max(1, e.height);
}

int32_t MeasureTextWidth(const ztext::FontSpec& font, const std::u16string& text) {
  if (text.empty()) return 0;
  return ztext::MeasureTextExtent(ztext::TextEngine::Instance(), font, text);
}

// LeadingSpans asks for the width of text pieces by half-open index range; they are measured in
// the font passed in, which must be the one the line was drawn with for the spans to meet its
// glyphs.
std::vector<zicu::VisualSpan> KaraokeSweepSpans(const ztext::FontSpec& font,
                                                const std::u16string& text, int32_t fillWidth) {
  return zicu::LeadingSpans(text, fillWidth, [&](size_t from, size_t to) {
    return MeasureTextWidth(font, text.substr(from, to - from));
  });
}

// Leaves params as they are: with laidOut false, the next Layout runs whatever they hold.
void LyricsViewState::Reset() {
  laidOut = false;
  snapshot.reset();
  lines.clear();
  lineTops.clear();
  placeholderText.clear();
  placeholderHeight = 0;
  placeholderTexture = SceneImageRef();
}

void LyricsViewState::Layout(const std::shared_ptr<const LyricsSnapshot>& lyrics,
                             const LyricsLayoutParams& p) {
  // The snapshot is compared by pointer. The view holds a reference to it, so its address cannot
  // be reused by another snapshot while this layout lives.
  if (laidOut && params == p && snapshot == lyrics) return;
  Reset();
  params = p;
  laidOut = true;
  snapshot = lyrics;
  if (!lyrics) return;
  const size_t count = lyrics->lines.size();
  lines.resize(count);
  // One entry more than there are lines, so that entry i + 1 is the bottom of line i: heights 26
  // and 44 give 0, 26, 70.
  lineTops.assign(count + 1, 0.0);
  const ztext::FontSpec font = CreateSkinFont(p.normalSize, p.face, kNormalWeight);
  for (size_t i = 0; i < count; ++i) {
    const std::u16string& text = lyrics->lines[i].text;
    const int32_t ht =
        MeasureTextHeight(font, text, p.boxWidth, static_cast<uint32_t>(p.horizontalAlignment));
    const int32_t tw = MeasureTextWidth(font, text);
    LyricsLineStyle& style = lines[i].normal;
    style.textWidth = tw;
    style.singleLine = p.boxWidth >= tw;
    style.ready = true;
    // With a line height of 26, a text 20 high stays at 26, while a wrapped one 40 high takes 44.
    style.height = std::max(p.lineHeight, ht + kMeasurePadding);
    lineTops[i + 1] = lineTops[i] + style.height;
  }
}

// Runs at most once per line and layout, since ready stays set until Layout rebuilds the lines.
// Lines that never become current are not measured in bold.
void LyricsViewState::EnsureActiveStyle(size_t i, const LyricsLayoutParams& p) {
  if (!snapshot || i >= lines.size() || lines[i].active.ready) return;
  const LyricsLine& line = snapshot->lines[i];
  const ztext::FontSpec bold = CreateSkinFont(p.activeSize, p.face, kBoldWeight);
  LyricsLineStyle& style = lines[i].active;
  const int32_t ht =
      MeasureTextHeight(bold, line.text, p.boxWidth, static_cast<uint32_t>(p.horizontalAlignment));
  const int32_t tw = MeasureTextWidth(bold, line.text);
  style.textWidth = tw;
  style.singleLine = p.boxWidth >= tw;
  // A larger active font raises the minimum height only where the line height is too tight for it:
  // sizes 16 and 22 with line height 26 give 32, but with line height 40 it stays 40.
  const int32_t base = p.normalSize < p.activeSize && p.lineHeight < p.activeSize + kLineHeightExtra
                           ? p.activeSize + kLineHeightExtra
                           : p.lineHeight;
  style.height = std::max(base, ht + kMeasurePadding);
  style.wordWidths.clear();
  // One width per word, in word order; KaraokeFillWidth sweeps by words only when the two counts
  // agree.
  for (const LyricsWord& word : line.words)
    style.wordWidths.push_back(MeasureTextWidth(bold, word.text));
  style.ready = true;
}

// Needs a laid-out snapshot, a valid index and a style already measured. The centred flag is not
// part of the cache check; this holds because the caller derives it from the parameters and the
// style, which do not change within a layout.
const SceneImageRef& LyricsViewState::LineTexture(size_t i, bool active, bool centred,
                                                  const LyricsLayoutParams& p) {
  LyricsLineStyle& style = active ? lines[i].active : lines[i].normal;
  // A texture that could not be made stays invalid, so it is requested again on the next call.
  if (Valid(style.texture)) return style.texture;
  GdiTextRequest request;
  request.text = snapshot->lines[i].text;
  request.face = p.face;
  request.size = active ? p.activeSize : p.normalSize;
  request.weight = active ? kBoldWeight : kNormalWeight;
  // A single line gets a texture only as wide as its text plus 2 pixels: text 120 wide in a box of
  // 300 takes 122. A wrapped line takes the whole box.
  request.boxWidth =
      style.singleLine ? std::max(std::min(style.textWidth + 2, p.boxWidth), 1) : p.boxWidth;
  request.boxHeight = style.height;
  // Single lines carry no horizontal alignment, because the painter shifts the narrow texture
  // itself; wrapped lines are aligned inside theirs.
  request.flags = style.singleLine ? DT_SINGLELINE | DT_NOPREFIX | (centred ? DT_VCENTER : 0u)
                                   : static_cast<uint32_t>(p.horizontalAlignment) | DT_WORDBREAK |
                                         DT_NOPREFIX | DT_EDITCONTROL;
  style.texture = GdiTextTextureCache::Instance().GetText(request);
  return style.texture;
}

// Adds the full width of finished words and a share of the one being sung. With widths 40 and 60,
// word times 10 and 12 and the line end at 15, p = 13.5 gives 40 + 60 * 1.5 / 3 = 70.
int32_t KaraokeFillWidth(const LyricsLine& line, const std::vector<int32_t>& wordWidths,
                         int32_t textWidth, double p, double lineEnd) {
  const int32_t w = textWidth;
  p = Finite(p);
  const double lineTime = Finite(line.time);
  const double end = Finite(lineEnd);
  // From here on p lies strictly between the line's start and end.
  if (w <= 0 || p <= lineTime) return 0;
  if (p >= end) return w;
  double sum = 0;
  if (!line.words.empty() && line.words.size() == wordWidths.size()) {
    // Word times taken as non-decreasing (each at least the one before), so a word out of order
    // can never make the sweep step back.
    const size_t n = line.words.size();
    double start = Finite(line.words[0].time);
    for (size_t j = 0; j < n; ++j) {
      const double next = j + 1 < n ? std::max(Finite(line.words[j + 1].time), start) : end;
      const double width = std::max(0, wordWidths[j]);
      if (p >= next) {
        sum += width;
        start = next;
        continue;
      }
      // Before the word's start nothing is added, so the sweep rests at the words already
      // finished. The minimum span keeps the divisor away from 0.
      if (p > start)
        sum += width * std::clamp((p - start) / std::max(next - start, kMinWordSpan), 0.0, 1.0);
      break;
    }
  } else {
    // Without matching word widths the time share is used: 200 pixels from 10 to 15 seconds at p =
    // 12 give 80.
    sum = w * std::clamp((p - lineTime) / std::max(end - lineTime, kMinWordSpan), 0.0, 1.0);
  }
  // Words are measured one by one, so their sum may differ from the line's width; the clamp keeps
  // the result within the line.
  return static_cast<int32_t>(std::clamp<long>(std::lround(sum), 0, w));
}

void PaintLyricsRole(LyricsViewState& view, WindowRenderScene& scene, const RenderRect& rect,
                     const SkinRoleVisual* visual, uint32_t defaultActiveColor,
                     const LyricsSnapshotSource* lyrics, const LyricsScrollState& scroll,
                     double position, uint8_t /*unusedAlpha*/, const RenderRectF* clip) {
  if (rect.Width() < kMinSide || rect.Height() < kMinSide) return;
  // Everything below is clipped to this area, while positions are still computed from the full
  // rectangle.
  const RenderRectF area = clip ? Intersect(rect.ToFloat(), *clip) : rect.ToFloat();
  if (area.IsEmpty()) return;
  std::shared_ptr<const LyricsSnapshot> snap = lyrics ? lyrics->Snapshot() : nullptr;

  // Layout parameters.
  auto scaled = [](int32_t v) { return std::max(1, ScalePainterLength(v)); };
  const int32_t fontSize = visual ? visual->fontSize : 0;
  // Layout compares these fields to decide whether to measure again, so a new setting that affects
  // measuring or textures has to be added here, or stale textures would stay in use.
  LyricsLayoutParams params;
  params.snapshotIdentity = reinterpret_cast<uint64_t>(snap.get());
  params.normalSize = scaled(fontSize >= 1 ? fontSize : kDefaultFontSize);
  // The active size falls back to the normal font size and then to the default, so without its own
  // value the current line is bold but no larger.
  params.activeSize = scaled(visual && visual->lyricsActiveSize >= 1 ? visual->lyricsActiveSize
                             : fontSize >= 1                         ? fontSize
                                                                     : kDefaultFontSize);
  params.lineHeight = scaled(visual && visual->lineHeight >= 1 ? visual->lineHeight
                             : fontSize >= 1                   ? fontSize + kLineHeightExtra
                                                               : kDefaultLineHeight);
  params.face = visual && !visual->fontFamily.empty() ? visual->fontFamily : kDefaultSkinFace;
  params.boxWidth = std::max(rect.Width() - 2 * kTextInset, 1);
  const uint8_t textAlign = visual ? visual->textAlign : 0;
  params.horizontalAlignment = textAlign == 1 ? DT_LEFT : textAlign == 3 ? DT_RIGHT : DT_CENTER;
  const uint8_t verticalAlign = visual ? visual->verticalAlign : 0;
  params.verticalAlignment = verticalAlign == 1   ? DT_TOP
                             : verticalAlign == 3 ? DT_BOTTOM
                                                  : DT_VCENTER;
  // Karaoke is on unless the visual sets it and sets it to off.
  params.karaokeOn = !visual || !visual->hasKaraoke || visual->karaoke;
  // Has to precede the line pass, which indexes the view's lines and tops by the snapshot's line
  // numbers.
  view.Layout(snap, params);

  // Colours.
  const uint32_t baseColor = visual ? visual->color : kDefaultBaseColor;
  const uint8_t baseAlpha = visual ? visual->colorAlpha : 255;
  const bool hasActive = visual && visual->hasActiveColor;
  const uint32_t activeColor = hasActive ? visual->activeColor : defaultActiveColor;
  const uint8_t activeAlpha = hasActive ? visual->activeAlpha : 255;
  // Without its own fill colour the sweep uses the active colour.
  const bool hasFill = visual && visual->hasKaraokeFill;
  const uint32_t fillColor = hasFill ? visual->karaokeFill : activeColor;
  const uint8_t fillAlpha = hasFill ? visual->karaokeFillAlpha : activeAlpha;

  if (!snap || snap->state != LyricsSnapshot::kPresent || snap->lines.empty()) {
    const char* key =
        snap && snap->state == LyricsSnapshot::kLoading ? "lyrics.loading" : "lyrics.none";
    const std::u16string text = Localize(key);
    // Only the text and the rectangle height are checked here; a change of face, size, box width
    // or alignment has already dropped the texture through Layout.
    if (!Valid(view.placeholderTexture) || view.placeholderText != text ||
        view.placeholderHeight != rect.Height()) {
      GdiTextRequest request;
      request.text = text;
      request.face = params.face;
      request.size = params.normalSize;
      request.weight = kNormalWeight;
      request.boxWidth = params.boxWidth;
      request.boxHeight = rect.Height();
      request.flags = kPlaceholderFlags | static_cast<uint32_t>(params.verticalAlignment);
      view.placeholderTexture = GdiTextTextureCache::Instance().GetText(request);
      view.placeholderText = text;
      view.placeholderHeight = rect.Height();
    }
    const RenderRectF dest{static_cast<float>(rect.left + kTextInset), static_cast<float>(rect.top),
                           static_cast<float>(rect.right - kTextInset),
                           static_cast<float>(rect.bottom)};
    scene.DrawTintedImage(view.placeholderTexture, dest,
                          MakePremultipliedColor(baseColor, baseAlpha), &area, false);
    return;
  }

  // Line pass.
  const std::vector<LyricsLine>& lines = snap->lines;
  const int64_t count = static_cast<int64_t>(lines.size());
  const bool synced = snap->synced;
  const double p = Finite(position);
  const double scrollLine = scroll.hasScrollLine ? Finite(scroll.scrollLine) : 0.0;
  auto lineTime = [&](int64_t i) { return Finite(lines[static_cast<size_t>(i)].time); };

  int64_t current = -1;
  if (synced && p >= 0) {
    int64_t lo = 0;  // lines whose time <= p + slack, by bisection over the sorted times
    int64_t hi = count;
    while (lo < hi) {
      const int64_t mid = (lo + hi) / 2;
      if (lineTime(mid) <= p + kCurrentLineSlack) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    current = lo - 1;
  }
  // With no line started, the one nearest the scroll line is highlighted instead.
  if (synced && current < 0) current = std::clamp<int64_t>(std::lround(scrollLine), 0, count - 1);

  // The cached tops assume normal heights, so every line after the current one moves by the
  // difference: 26 normal and 32 active push them down by 6.
  double growth = 0;
  if (synced && current >= 0) {
    view.EnsureActiveStyle(static_cast<size_t>(current), params);
    const LyricsLineLayout& l = view.lines[static_cast<size_t>(current)];
    growth = l.active.height - l.normal.height;
  }
  auto topOf = [&](int64_t i) {
    return view.lineTops[static_cast<size_t>(i)] + (current >= 0 && current < i ? growth : 0.0);
  };
  auto heightOf = [&](int64_t i) {
    const LyricsLineLayout& l = view.lines[static_cast<size_t>(i)];
    return synced && i == current ? l.active.height : l.normal.height;
  };

  double anchor = 0;
  if (synced) {
    const int64_t k =
        std::clamp<int64_t>(static_cast<int64_t>(std::floor(scrollLine)), 0, count - 1);
    anchor = topOf(k) + heightOf(k) * 0.5;
    if (k + 1 < count) {
      const double t = scrollLine - static_cast<double>(k);
      anchor = (topOf(k + 1) + heightOf(k + 1) * 0.5) * t + (1 - t) * anchor;
    }
  }
  const int32_t focusPercent = visual ? std::clamp(visual->lyricsFocusY, 0, 100) : kDefaultFocusY;
  // At 50 percent of a rectangle 400 high, the focus lies 200 below its top.
  const int32_t focusY = rect.top + focusPercent * rect.Height() / 100;
  auto lineY = [&](int64_t i) -> int64_t {
    if (synced) return std::llround(topOf(i) - anchor) + focusY;
    return rect.top + kTextInset + static_cast<int64_t>(view.lineTops[static_cast<size_t>(i)]);
  };

  int64_t first = 0;
  int64_t end = 0;
  // Bisection works because each line begins where the one before it ends, so tops and bottoms
  // both grow with the index.
  if (synced) {
    int64_t lo = 0;
    int64_t hi = count;
    while (lo < hi) {  // first line whose bottom reaches the rectangle top
      const int64_t mid = (lo + hi) / 2;
      if (lineY(mid) + heightOf(mid) >= rect.top) {
        hi = mid;
      } else {
        lo = mid + 1;
      }
    }
    first = lo;
    hi = count;
    while (lo < hi) {  // first line from there that starts below the rectangle
      const int64_t mid = (lo + hi) / 2;
      if (lineY(mid) > rect.bottom) {
        hi = mid;
      } else {
        lo = mid + 1;
      }
    }
    end = lo;
  } else {
    // Lines start kTextInset below the top, so this bound admits just those that begin no lower
    // than the rectangle's bottom.
    while (end < count && view.lineTops[static_cast<size_t>(end)] <= rect.Height() - kTextInset) {
      ++end;
    }
    end = std::max(end, first);
  }

  const int32_t fadeMin = visual ? std::clamp(visual->lyricsFadeMin, 0, 100) : kDefaultFadeMin;
  const int32_t fadeRange = visual ? std::max(visual->lyricsFadeRange, 1) : 4;
  for (int64_t i = first; i < end; ++i) {
    const bool active = synced && i == current;
    const LyricsLineLayout& layout = view.lines[static_cast<size_t>(i)];
    const LyricsLineStyle& style = active ? layout.active : layout.normal;
    const int32_t h = style.height;
    const int64_t y = lineY(i);
    if (y + h < rect.top || y > rect.bottom) continue;
    int32_t fade = 255;
    if (synced && current >= 0 && fadeMin < 100) {
      // Falls linearly to the minimum over fadeRange lines. With a minimum of 40 percent and a
      // range of 4, the lowest level is 102; two lines away gives 178, and four or more give 102.
      const double d =
          std::clamp(static_cast<double>(std::llabs(i - current)) / fadeRange, 0.0, 1.0);
      const int32_t floorLevel = (fadeMin * 255 + 50) / 100;
      fade =
          static_cast<int32_t>(std::clamp<long>(std::lround((floorLevel - 255) * d) + 255, 0, 255));
    }
    // Skipped before the texture is requested, so an invisible line costs no text rendering.
    if (fade == 0) continue;
    const bool centred = active && params.karaokeOn && style.singleLine;
    // A negative position leaves the current line in the plain active colour, without a sweep.
    const bool karaokeDraw = centred && p >= 0;
    const SceneImageRef& texture =
        view.LineTexture(static_cast<size_t>(i), active, centred, params);
    const int32_t tw = Valid(texture) ? texture.width : params.boxWidth;
    int64_t x = rect.left + kTextInset;
    // Wrapped lines already fill the box and carry their alignment in the texture, so only single
    // lines are shifted.
    if (style.singleLine && tw < params.boxWidth) {
      if (params.horizontalAlignment == DT_RIGHT) x += params.boxWidth - tw;
      if (params.horizontalAlignment == DT_CENTER) x += (params.boxWidth - tw) / 2;
    }
    const RenderRectF dest{static_cast<float>(x), static_cast<float>(y), static_cast<float>(x + tw),
                           static_cast<float>(y + h)};
    uint32_t color = baseColor;
    uint8_t alpha = baseAlpha;
    // Under a sweep the line is first drawn in the colour of its unsung part: the base colour, or
    // the active one when the visual has a separate fill colour.
    if (karaokeDraw ? hasFill : active) {
      color = activeColor;
      alpha = activeAlpha;
    }
    // Both steps round to nearest: fade 178 on alpha 128 gives 89.
    auto faded = [&](uint8_t a) {
      return static_cast<uint8_t>(((fade * 255 + 127) / 255 * a + 127) / 255);
    };
    scene.DrawTintedImage(texture, dest, MakePremultipliedColor(color, faded(alpha)), &area, false);
    if (!karaokeDraw) continue;
    const double lineEnd = i + 1 < count ? lineTime(i + 1) : lineTime(i) + kLastLineSeconds;
    const int32_t w = KaraokeFillWidth(lines[static_cast<size_t>(i)], layout.active.wordWidths,
                                       layout.active.textWidth, p, lineEnd);
    // A fill that matches the colour just drawn would show no sweep, and with partial alpha a
    // second pass would darken or thicken the text.
    if (w <= 0 || (fillColor == color && fillAlpha == alpha)) continue;
    const ztext::FontSpec bold = CreateSkinFont(params.activeSize, params.face, kBoldWeight);
    for (const zicu::VisualSpan& span :
         KaraokeSweepSpans(bold, lines[static_cast<size_t>(i)].text, w)) {
      // The same texture goes to the same place and only the clip narrows, so the swept glyphs
      // cover the unswept ones exactly.
      const RenderRectF sweep =
          Intersect(area, {dest.left + static_cast<float>(span.left), dest.top,
                           dest.left + static_cast<float>(span.right), dest.bottom});
      if (sweep.IsEmpty()) continue;
      scene.DrawTintedImage(texture, dest, MakePremultipliedColor(fillColor, faded(fillAlpha)),
                            &sweep, false);
    }
  }
}

void DrawLyricsNudgeArrows(WindowRenderScene& scene, const LyricsNudgeLayout& nudge,
                           uint32_t baseColor, int hovered, int pressed) {
  if (!nudge.visible) return;
  const RenderColorF normal = Shade(baseColor, [](double c) { return c - kNudgeDarken * c; });
  const RenderColorF hover =
      Shade(baseColor, [](double c) { return c + kNudgeLighten * (255 - c); });
  const RenderColorF down = Shade(baseColor, [](double c) { return c - kNudgePressDarken * c; });
  const RenderRect* buttons[] = {&nudge.first, &nudge.second};
  for (int b = 0; b < 2; ++b) {
    const RenderRect& r = *buttons[b];
    // Press wins over hover when both name the same button.
    const RenderColorF& color = b == pressed ? down : b == hovered ? hover : normal;
    float cx = (r.left + r.right) * 0.5f;
    float cy = (r.top + r.bottom) * 0.5f;
    // A pressed arrow moves one pixel down and one in the direction it points.
    if (b == pressed) {
      cy += 1;
      cx += b == 0 ? -1.0f : 1.0f;
    }
    // The first arrow points left and the second mirrors it; the tip lies twice as far from the
    // centre as the back edge.
    if (b == 0) {
      scene.AddTriangle(cx - kArrowTip, cy, cx + kArrowBack, cy - kArrowTip, cx + kArrowBack,
                        cy + kArrowTip, color);
    } else {
      scene.AddTriangle(cx + kArrowTip, cy, cx - kArrowBack, cy - kArrowTip, cx - kArrowBack,
                        cy + kArrowTip, color);
    }
  }
}
