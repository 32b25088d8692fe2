// ListPaneState::Paint: the track list, the library list, their bars, scroll bars and drop
// markers, and the main pane's icon lists and buttons.
#include "windows/ListPanePaint.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <numbers>
#include <string>
#include <unordered_map>

#include "foundation/Localization.h"
#include "metadata/LocationTitles.h"
#include "platform/fs/FileSystem.h"
#include "platform/text/TextFlags.h"
#include "render/SceneImageRef.h"
#include "render/WindowRenderScene.h"
#include "render/painters/ImagePainters.h"
#include "render/painters/LyricsPainter.h"
#include "render/painters/RolePainters.h"
#include "render/painters/ScopedRoleShader.h"
#include "render/painters/TextPainters.h"
#include "skin/BuiltinResources.h"
#include "skin/PixelEffects.h"
#include "skin/SkinFonts.h"
#include "skin/SkinImages.h"
#include "skin/SkinPackage.h"
#include "skin/SkinRuntime.h"
#include "skin/UiScale.h"
#include "windows/LibraryViews.h"
#include "windows/ListCoverSource.h"
#include "windows/ListPaneMetrics.h"
#include "windows/ListPaneModel.h"
#include "windows/ListPaneState.h"
#include "windows/ListScrollGeometry.h"

namespace {

// Red sits in the lowest byte, so Rgb(255, 193, 7) is 0x07C1FF. Hex colours in this code read
// blue, green, red from the left.
constexpr uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) { return r | (g << 8) | (b << 16); }

constexpr uint32_t kDefaultListBg = Rgb(240, 244, 248);
constexpr uint32_t kDefaultSelText = Rgb(232, 255, 244);
constexpr uint32_t kDefaultDuration = Rgb(102, 119, 136);
constexpr uint32_t kDefaultSelBg = Rgb(0, 120, 215);
constexpr uint32_t kDefaultBarBg = Rgb(232, 238, 243);
constexpr uint8_t kDefaultBarAlpha = 220;
constexpr uint32_t kMarkerAmber = Rgb(255, 193, 7);
constexpr uint32_t kMarkerOrange = Rgb(232, 93, 4);
constexpr uint32_t kMarkerDarkEdge = Rgb(26, 26, 26);
constexpr uint32_t kWhite = 0xFFFFFF;
// Two colours whose luma differs by less than this count as too alike for the drop marker to stand
// out.
constexpr int32_t kLumaClose = 48;
// A luma below this counts as dark, and a light contrast colour or amber is then chosen.
constexpr int32_t kLumaDark = 141;
constexpr int32_t kColumnGap = 6;
constexpr int32_t kTitleGap = 12;
constexpr int32_t kTextInset = 4;
constexpr int32_t kMaxRowText = 511;
constexpr uint32_t kRowFlags = DT_END_ELLIPSIS | DT_NOPREFIX | DT_SINGLELINE | DT_VCENTER;
constexpr uint32_t kRightFlags = DT_RIGHT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX;
constexpr uint32_t kCentreFlags = DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX;
constexpr uint32_t kLeftFlags = DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX;
constexpr int32_t kWeightNormal = 400;
constexpr int32_t kWeightBold = 700;
constexpr uint64_t kWobblePeriodMs = 1400;
constexpr double kWobbleRadius = 2.2;
constexpr int32_t kPlaylistsView = 0;
// These values are compared with hoveredChrome and pressedChip to decide how a bar chip is drawn.
constexpr int32_t kHeaderFind = 4, kHeaderMenu = 1, kHeaderViewList = 2, kHeaderSort = 3,
                  kHeaderSlow = 5;
constexpr int32_t kIconFind = 200, kIconSquares = 201, kIconList = 202, kIconSort = 205,
                  kIconTortoise = 206, kIconNotebook = 207;

// Weighted brightness from 0 to 255. The weights add up to 1000, so white gives exactly 255; the
// amber marker gives 190334 / 1000 = 190.
int32_t Luma(uint32_t c) {
  return static_cast<int32_t>(
      (299 * (c & 0xFF) + 587 * ((c >> 8) & 0xFF) + 114 * ((c >> 16) & 0xFF)) / 1000);
}

// (a x wa + b x (255 - wa)) / 255 per channel, as the bar texts mix text and background.
uint32_t Mix(uint32_t a, uint32_t b, uint32_t wa) {
  // wa must not exceed 255, or the unsigned 255 - wa wraps. With wa 80, a channel of 255 over 0
  // becomes 80.
  uint32_t out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    const uint32_t ca = (a >> shift) & 0xFF, cb = (b >> shift) & 0xFF;
    out |= ((ca * wa + cb * (255 - wa)) / 255) << shift;
  }
  return out;
}

// Multiplies two alphas with rounding: 255 leaves the other unchanged, and 128 with 128 gives
// 16511 / 255 = 64.
uint8_t WeightOf(uint8_t paneAlpha, uint8_t alpha) {
  return static_cast<uint8_t>((paneAlpha * alpha + 127) / 255);
}

RenderRectF ToF(const RenderRect& r) {
  return {static_cast<float>(r.left), static_cast<float>(r.top), static_cast<float>(r.right),
          static_cast<float>(r.bottom)};
}

std::u16string FaceOf(const SkinRoleVisual& v) {
  return v.fontFamily.empty() ? std::u16string(u"Segoe UI") : v.fontFamily;
}

std::u16string Ascii(const char* s) {
  return std::u16string(s, s + std::char_traits<char>::length(s));
}

}  // namespace

// The colours every list derives from its visual and the pane alpha.
struct PaneListColours {
  uint32_t bg = kDefaultListBg;
  uint32_t text = kWhite;
  uint8_t textAlpha = 255;
  // These are already blended with bg, so rows draw them at the pane alpha alone; applying
  // textAlpha again would fade them twice.
  uint32_t textC = 0, selC = 0, durC = 0, selDurC = 0;
};

namespace {

// Resolves the fallbacks first and blends afterwards. A selected title takes the visual's colour,
// then the package's root colour, then the default; a selected duration falls back to the ordinary
// duration colour together with its alpha.
PaneListColours ColoursOf(const SkinRoleVisual& v, SkinPackage* package, uint8_t p) {
  PaneListColours c;
  c.bg = v.hasListBg ? v.listBg : kDefaultListBg;
  c.text = v.color;
  c.textAlpha = v.colorAlpha;
  uint32_t sel = kDefaultSelText;
  uint8_t selAlpha = 255;
  if (v.hasTitleSelColor) {
    sel = v.titleSelColor;
    selAlpha = v.titleSelAlpha;
  } else if (package) {
    package->RootColor("color-list-sel-text", &sel);
  }
  const uint32_t dur = v.hasDurationColor ? v.durationColor : kDefaultDuration;
  const uint8_t durAlpha = v.hasDurationColor ? v.durationAlpha : 255;
  // Colour and alpha must fall back as a pair, otherwise one colour would be drawn with the
  // other's strength.
  const uint32_t selDur = v.hasDurationSelColor ? v.durationSelColor : dur;
  const uint8_t selDurAlpha = v.hasDurationSelColor ? v.durationSelAlpha : durAlpha;
  c.textC = BlendColorRef(v.color, c.bg, WeightOf(p, v.colorAlpha));
  c.selC = BlendColorRef(sel, c.bg, WeightOf(p, selAlpha));
  c.durC = BlendColorRef(dur, c.bg, WeightOf(p, durAlpha));
  c.selDurC = BlendColorRef(selDur, c.bg, WeightOf(p, selDurAlpha));
  return c;
}

void Text(WindowRenderScene& scene, const RenderRect& r, const std::u16string& text,
          const std::u16string& face, int32_t size, int32_t weight, uint32_t color, uint8_t alpha,
          uint32_t flags, const RenderRectF* clip) {
  // A null clip means unclipped, while an empty clip means nothing can show, so the two must not
  // be confused.
  if (text.empty() || r.IsEmpty() || (clip && clip->IsEmpty())) return;
  DrawSkinText(scene, r, text, face, size, weight, color, alpha, flags, clip);
}

void SelectionFill(WindowRenderScene& scene, const SkinRoleVisual& v, const RenderRect& r,
                   const RenderRectF* clip) {
  if (v.hasRowSelBg) {
    PaneFill(scene, r, v.rowSelBg, v.rowSelBgAlpha, clip);
  } else {
    PaneFill(scene, r, kDefaultSelBg, 255, clip);
  }
}

// Draws a line at the bottom of each visible row but the last one of the list: n rows have n - 1
// separators. scroll is in pixels, the top row times the row height.
void RowSeparators(WindowRenderScene& scene, const SkinRoleVisual& v, const RenderRect& rows,
                   int32_t n, int32_t h, int64_t scroll, uint8_t alpha) {
  const std::shared_ptr<PixelImage>& image = v.rowSeparatorImage;
  const SceneImageRef ref = SceneImageRef::From(image);
  if (ref.id == 0 || n <= 1 || h <= 0) return;
  // The image height is scaled for the window but kept to at least one pixel, so a thin line
  // doesn't vanish.
  const int32_t e = std::max(1, ScaleForWindow(ref.height, MainWindowForScale()));
  // Starts at the first row in view instead of row 0, so the cost doesn't grow with the scroll
  // position. With h 30 and scroll 60, i starts at 2 and its line ends 30 below rows.top.
  for (int64_t i = std::max<int64_t>(0, scroll / h); i + 1 <= n - 1; ++i) {
    // Worked out in 64 bits because row height times row index can pass the 32-bit range in a long
    // list.
    const int64_t b = rows.top + int64_t{h} * (i + 1) - scroll;
    const int64_t top = b - std::min(e, h);
    if (top >= rows.bottom) break;
    const RenderRectF dest{static_cast<float>(rows.left), static_cast<float>(top),
                           static_cast<float>(rows.right), static_cast<float>(b)};
    scene.DrawImage(ref, dest, nullptr, alpha / 255.0f, 0, nullptr, false, MaskShape{}, 0, 0);
  }
}

void ScrollBar(WindowRenderScene& scene, const SkinRoleVisual& v, const ListArea& a, int32_t n,
               int32_t top, bool hover) {
  // No bar is drawn when all rows fit, and PaneDropMarker relies on the same condition to widen
  // its marker over the strip.
  if (a.strip.IsEmpty() || a.visibleRows >= n) return;
  PaneFill(scene, a.strip, v.scrollbarTrack, v.scrollbarTrackAlpha, nullptr);
  const RenderRect thumb = ScrollThumbRect(a.strip, n, a.visibleRows, top);
  if (hover) {
    PaneFill(scene, thumb, v.scrollbarThumbHover, v.scrollbarThumbHoverAlpha, nullptr);
  } else {
    PaneFill(scene, thumb, v.scrollbarThumb, v.scrollbarThumbAlpha, nullptr);
  }
}

void BarFrame(WindowRenderScene& scene, const SkinRoleVisual& v, const RenderRect& bar,
              const PaneListColours& c) {
  if (v.hasListBg) {
    PaneFill(scene, bar, v.listBg, v.listBgAlpha, nullptr);
  } else {
    PaneFill(scene, bar, kDefaultBarBg, kDefaultBarAlpha, nullptr);
  }
  // A one-pixel line along the top edge parts the bar from the rows, in the text colour at weight
  // 80 of 255 over the background.
  PaneFill(scene, {bar.left, bar.top, bar.right, bar.top + 1}, Mix(c.text, c.bg, 80), 255, nullptr);
}

void BarChip(WindowRenderScene& scene, const RenderRect& r, int32_t icon, uint32_t color,
             uint8_t paneAlpha, bool hovered, bool pressed, int32_t dx = 0, int32_t dy = 0) {
  if (r.IsEmpty()) return;
  if (hovered || pressed) {
    // The highlight is inset from the chip's edges: a 32 by 30 chip gets 3 pixels on each side.
    const int32_t ix = std::max(2, r.Width() / 10), iy = std::max(2, r.Height() / 8);
    PaneFill(scene, {r.left + ix, r.top + iy, r.right - ix, r.bottom - iy}, color,
             pressed ? 88 : 44, nullptr);
  }
  const SceneImageRef ref = SceneImageRef::From(EmbeddedIconImage(icon));
  if (ref.id == 0) return;
  // The 96-pixel mask is drawn square, centred in the chip at most 60 % of its height.
  const int32_t side = std::max(1, std::min(r.Width(), r.Height()) * 3 / 5);
  // A pressed icon moves one pixel right and down. dx and dy add the offset the caller wants, such
  // as the search chip's wobble.
  const int32_t shift = pressed ? 1 : 0;
  const float left = static_cast<float>(r.left + (r.Width() - side) / 2 + shift + dx);
  const float top = static_cast<float>(r.top + (r.Height() - side) / 2 + shift + dy);
  scene.DrawTintedImage(ref, {left, top, left + side, top + side},
                        MakePremultipliedColor(color, paneAlpha), nullptr, false);
}

// The widths of the right columns, measured once per paint.
struct ColumnWidths {
  int32_t duration = 0, marker = 0, heart = 0, stars = 0;
};

// Measures the widest text each column has to hold, so the columns line up from row to row. A
// width of 0 or less is replaced by a multiple of the font size, which keeps the columns from
// collapsing onto each other.
ColumnWidths MeasureColumns(const std::u16string& face, int32_t f) {
  const ztext::FontSpec font = CreateSkinFont(f, face, kWeightNormal);
  ColumnWidths w;
  w.duration = MeasureTextWidth(font, u"99:99:99");
  if (w.duration <= 0) w.duration = 5 * f;
  w.marker = MeasureTextWidth(font, u"\u25B6");
  if (w.marker <= 0) w.marker = f;
  w.heart = MeasureTextWidth(font, u"\u2665");
  if (w.heart <= 0) w.heart = f;
  const int32_t stars = MeasureTextWidth(font, u"\u2605\u2605\u2605\u2605\u2605");
  // This is the width of five stars; a row takes only the share its rating needs.
  w.stars = stars > 0 ? stars + 2 : 5 * f;
  return w;
}

bool EndsWithIgnoringCase(const std::u16string& s, const std::u16string& tail) {
  if (tail.size() > s.size()) return false;
  const size_t off = s.size() - tail.size();
  for (size_t i = 0; i < tail.size(); ++i) {
    char16_t a = s[off + i], b = tail[i];
    // Folds ASCII letters only, so an accented letter in another case counts as a difference.
    if (a >= u'A' && a <= u'Z') a = static_cast<char16_t>(a - u'A' + u'a');
    if (b >= u'A' && b <= u'Z') b = static_cast<char16_t>(b - u'A' + u'a');
    if (a != b) return false;
  }
  return true;
}

// The row's number before its label: "001. " and the label, cut to the row's longest text.
std::u16string RowNumberText(int32_t row, const std::u16string& label) {
  // Sixteen bytes hold the longest case: ten digits, a dot, a space and the terminator.
  char number[16];
  std::snprintf(number, sizeof number, "%03d. ", row + 1);
  std::u16string text = Ascii(number);
  // The number counts towards the limit: "001. " takes 5 units and leaves 506 for the label.
  text.append(label, 0,
              kMaxRowText > static_cast<int32_t>(text.size())
                  ? static_cast<size_t>(kMaxRowText) - text.size()
                  : 0);
  // A cut that leaves a lone high surrogate at the end drops it.
  if (!text.empty() && text.back() >= 0xD800 && text.back() <= 0xDBFF) text.pop_back();
  return text;
}

// Draws the row's own image if it has one to draw, else the package's placeholder visual while
// that is visible, else nothing. A cover that hasn't arrived yet therefore shows as the
// placeholder.
void CoverCell(WindowRenderScene& scene, SkinRuntime& skin, const RenderRect& cell,
               const std::shared_ptr<PixelImage>& image, const RenderRectF* clip) {
  if (cell.IsEmpty() || (clip && clip->IsEmpty())) return;
  if (SceneImageRef::From(image).id != 0) {
    DrawImageCropToFill(scene, image, cell, 1.0f, 0, clip, MaskShape{}, 0);
    return;
  }
  SkinPackage* package = skin.package;
  if (!package) return;
  const SkinRoleVisual* placeholder = package->FindVisual("cover.placeholder");
  if (!placeholder || !skin.IsVisible(placeholder->id)) return;
  PaintRoleVisualImage(scene, skin, *placeholder, cell, clip, 1.0f);
}

}  // namespace

// ---- Shared pieces ----

std::shared_ptr<PixelImage> EmbeddedIconImage(int32_t id) {
  // Kept for the whole process and never destroyed: the images' pixel pool may be gone when
  // function statics are torn down at exit.
  static std::mutex mutex;
  static auto* const cachePtr = new std::unordered_map<int32_t, std::shared_ptr<PixelImage>>();
  auto& cache = *cachePtr;
  // Held through the decoding as well, so two threads asking for the same icon don't both decode
  // it.
  const std::lock_guard<std::mutex> lock(mutex);
  auto it = cache.find(id);
  // An entry without a usable image is no hit, so an icon that failed to decode is tried again at
  // the next call.
  if (it != cache.end() && SceneImageRef::From(it->second).id != 0) return it->second;
  std::string_view bytes;
  std::shared_ptr<PixelImage> image;
  if (FindBuiltinResource(std::to_string(id), &bytes)) {
    int32_t w = 0, h = 0;
    std::u16string error;
    if (!DecodeImageBytesWic(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), image, w,
                             h, error)) {
      image.reset();
    }
  }
  cache[id] = image;
  return image;
}

void PaneFill(WindowRenderScene& scene, const RenderRect& r, uint32_t color, uint8_t alpha,
              const RenderRectF* clip) {
  // Callers can pass rectangles shrunk to nothing or colours with alpha 0 without checking them
  // first.
  if (r.IsEmpty() || alpha == 0 || (clip && clip->IsEmpty())) return;
  scene.FillRect(ToF(r), MakePremultipliedColor(color, alpha), clip);
}

uint32_t DropMarkerColor(uint32_t marker, uint32_t background, uint32_t text) {
  // Brightness alone decides, not hue. The default selection blue has luma 94 and stays over the
  // default background at 243 with white text; over a background of luma 60 the difference is 34,
  // so amber replaces it.
  if (std::abs(Luma(marker) - Luma(background)) < kLumaClose ||
      std::abs(Luma(marker) - Luma(text)) < kLumaClose) {
    return Luma(background) < kLumaDark ? kMarkerAmber : kMarkerOrange;
  }
  return marker;
}

// Draws the line before row r, where t is the top row in view and n the row count. A negative r
// means no drop target and draws nothing.
void PaneDropMarker(WindowRenderScene& scene, const SkinRoleVisual& v, const RenderRect& rows,
                    const RenderRect& list, int32_t n, int32_t visible, int32_t t, int32_t r) {
  const int32_t rowH = ListRowHeight(&v);
  if (r < 0 || rowH < 1 || rows.IsEmpty()) return;
  RenderRect area = rows;
  // With all rows in view there is no scroll bar, so the marker may run across the strip to the
  // list's edge.
  if (visible >= std::max(1, n)) area.right = list.right;
  int64_t y = rows.top;
  if (n >= 1) {
    if (rows.Height() < rowH) return;
    // Rows scrolled out of view pin the marker to the nearest edge. An empty list skips this and
    // keeps the marker at the top.
    y = std::clamp<int64_t>(rows.top + int64_t{r - t} * rowH, rows.top, rows.bottom - 2);
  }
  const uint32_t bg = v.hasListBg ? v.listBg : kDefaultListBg;
  const uint32_t marker = DropMarkerColor(v.rowSelBg, bg, v.color);
  // Centres a band 4 pixels high on y, pushed down at the top edge so that it isn't cut. With
  // rows.top 100, a y of 160 gives 158 to 162, and a y of 100 gives 100 to 104.
  const int64_t k = y - 2 < rows.top ? rows.top + 4 : y + 2;
  const auto bottom = static_cast<int32_t>(std::min<int64_t>(rows.bottom, k));
  const int32_t top = bottom - 4;
  if (area.Width() - 4 <= 0) return;
  // The full band is a contrasting edge, and the marker colour then covers all but its outermost
  // pixel. Drawn the other way round, the edge would hide the marker.
  PaneFill(scene, {area.left + 2, top, area.right - 2, bottom},
           Luma(marker) < kLumaDark ? kWhite : kMarkerDarkEdge, 255, nullptr);
  PaneFill(scene, {area.left + 3, top + 1, area.right - 3, bottom - 1}, marker, 255, nullptr);
  const float m = (top + bottom) / 2.0f;
  // Alpha is 1, so the straight and the premultiplied form of this colour are the same.
  const RenderColorF straight{(marker & 0xFF) / 255.0f, ((marker >> 8) & 0xFF) / 255.0f,
                              ((marker >> 16) & 0xFF) / 255.0f, 1.0f};
  const auto l = static_cast<float>(area.left + 2), rt = static_cast<float>(area.right - 3);
  // The arrowheads have their tips at the outer ends and stand 4 pixels above and below the band,
  // which makes the thin line easier to find.
  scene.AddTriangle(l, m, l + 6, m - 6, l + 6, m + 6, straight);
  scene.AddTriangle(rt, m, rt - 6, m - 6, rt - 6, m + 6, straight);
}

std::u16string IsolatedRowPart(const std::u16string& part) {
  // Below the Hebrew block no character can turn a line round: such a part stays as it is.
  const bool mayTurn =
      std::any_of(part.begin(), part.end(), [](char16_t c) { return c >= u'\u0590'; });
  // U+2068 and U+2069 isolate the part's direction, so a right-to-left title can't reorder the row
  // number, the dash or the artist. The test is coarse: other scripts above the limit get the two
  // invisible marks too.
  return mayTurn ? u'\u2068' + part + u'\u2069' : part;
}

std::u16string TrackRowLabel(const std::u16string& path, const std::u16string& title,
                             const std::u16string& artist, bool isolated) {
  const std::u16string t = title.empty() ? TrackTitleFromPath(path) : title;
  const auto part = [&](const std::u16string& p) { return isolated ? IsolatedRowPart(p) : p; };
  if (artist.empty() || t.empty()) return part(t);
  // Compared before any isolating marks are added, since those would hide the tail. Title "Song -
  // Band" with artist "band" stays "Song - Band" and doesn't name the artist twice.
  if (EndsWithIgnoringCase(t, u" - " + artist)) return part(t);
  return part(t) + u" - " + part(artist);
}

int32_t RightColumnsWidth(int32_t durationW, int32_t markerW, int32_t heartW, int32_t starsW,
                          int32_t rating) {
  int32_t m = 0;
  int32_t present = 0;
  // A fifth of the five-star width per star, rounded to nearest: rating 3 of 62 pixels gives 190 /
  // 5 = 38. PaintTrackList repeats this formula when it draws the stars, so change both together.
  const int32_t stars = rating > 0 ? (rating * starsW + 4) / 5 : 0;
  for (const int32_t w : {durationW, markerW, heartW, stars}) {
    if (w <= 0) continue;
    m += w;
    ++present;
  }
  // Gaps lie only between columns that are present. Widths 50, 10, 12 and 38 give 110 + 3 * 6 =
  // 128.
  return m + (present > 1 ? (present - 1) * kColumnGap : 0);
}

void FindChipWobble(uint64_t nowMs, int32_t* dx, int32_t* dy) {
  // The modulo comes before the conversion to double, so a large clock value costs no precision.
  // The icon circles clockwise once per period: offset (0, -2) at 0 ms and (2, 0) at 350 ms.
  const double a =
      static_cast<double>(nowMs % kWobblePeriodMs) / kWobblePeriodMs * 2 * std::numbers::pi;
  if (dx) *dx = static_cast<int32_t>(std::lround(std::sin(a) * kWobbleRadius));
  if (dy) *dy = static_cast<int32_t>(std::lround(-std::cos(a) * kWobbleRadius));
}

// ---- The pane ----

void ListPaneState::Paint(const PanePaintArgs& args) {
  if (!enabled || !args.scene || !args.skin) return;
  paneAlpha = 255;
  // Must come before the library pass, which stores the selected row's cover again if there is
  // one.
  ResetCachedCover();
  // PaintLibraryList dereferences the model and its rows without a test of its own, so it may be
  // entered only under this condition.
  if (args.model && args.model->LibraryRows()) PaintLibraryList(args);
  PaintTrackList(args);
  if (args.drawPaneVisuals) PaintPaneVisuals(args);
  ClearPaintMarks();
}

// Lays out the track list, then draws background, rows, separators, scroll bar, drop marker and
// bar, each over the one before. Without a model the count is 0 and the row loop ends before it
// touches the model.
void ListPaneState::PaintTrackList(const PanePaintArgs& args) {
  WindowRenderScene& scene = *args.scene;
  SkinRuntime& skin = *args.skin;
  ListPaneModel* model = args.model;
  const int32_t count = model ? std::max(0, model->TrackCount()) : 0;
  ListArea a;
  if (!ListAreaOf(false, skin, args.map, count, &a)) return;
  const SkinRoleVisual& v = *a.visual;
  // Kept in the pane's state, along with the clamped top row, so both outlast this paint.
  trackVisibleRows = a.visibleRows;
  // A scroll set before the rows per page were known (a restored one) or kept while the list
  // shrank or the pane grew never leaves rows hidden above empty space.
  topTrackRow = std::clamp(topTrackRow, 0, std::max(0, count - a.visibleRows));
  // Lives until the function returns, so the rows, the scroll bar and the bar are all drawn inside
  // its scope.
  const ScopedRoleShader shader(scene, v, ToF(a.rect));
  PaintRoleVisualImage(scene, skin, v, a.rect, nullptr, 1.0f);
  const RenderRectF clip = ToF(a.rows);
  const int32_t rowH = a.rowHeight;
  // Avatar mode 1 needs no cover source: no image is asked for and CoverCell falls back to the
  // placeholder.
  const bool coversOn = ListCoverSize(&v) >= 1 && (v.avatarMode == 1 || args.covers);
  const int32_t edge = coversOn ? ListFittedCoverSize(&v) : 0;
  const int32_t pad = v.avatarPad < 1 ? 4 : v.avatarPad;
  const int32_t gap = std::max(0, v.avatarGap);
  const int32_t f = ListFontPixels(v.fontSize);
  const std::u16string face = FaceOf(v);
  const PaneListColours c = ColoursOf(v, skin.package, paneAlpha);
  const ColumnWidths cols = MeasureColumns(face, f);
  // The keys belong to the rows of this paint, so those of rows scrolled away must go before the
  // loop adds new ones.
  trackRowCoverKeys.clear();

  const int32_t playing = model ? model->PlayingRow() : -1;
  const bool paused = model && model->Paused();
  PaneTrackRow tr;
  // Goes past the count of full rows so that a partly visible row at the bottom is drawn too. The
  // breaks inside end the loop at the list's end or below the area.
  for (int32_t i = 0; rowH > 0 && i <= a.visibleRows + 1; ++i) {
    const int64_t row64 = int64_t{topTrackRow} + i;
    if (row64 < 0 || row64 >= count) break;
    const auto row = static_cast<int32_t>(row64);
    const int64_t y64 = a.rows.top + int64_t{i} * rowH;
    if (y64 >= a.rows.bottom) break;
    const auto y = static_cast<int32_t>(y64);
    const bool selected = model->IsTrackSelected(row);
    // Filled before the row's data is asked for, so a selected row without data still shows as
    // selected.
    if (selected) SelectionFill(scene, v, {a.rect.left, y, a.rows.right, y + rowH}, &clip);
    // The object is reused from row to row; the reset keeps a field the model leaves unset from
    // showing the previous row's value.
    tr = PaneTrackRow{};
    if (!model->TrackRow(row, &tr) || tr.path.empty()) continue;
    int32_t textLeft = a.rect.left + kTextInset;
    if (coversOn && edge > 0) {
      const RenderRect cell{a.rect.left + pad, y + (rowH - edge) / 2, a.rect.left + pad + edge,
                            y + (rowH - edge) / 2 + edge};
      std::shared_ptr<PixelImage> image;
      if (v.avatarMode != 1 && args.covers) {
        PaneCoverQuery q;
        q.kind = PaneCoverQuery::kAuto;
        q.artist = tr.artist;
        q.samplePath = tr.path;
        std::vector<std::string> keys;
        image = ListRowCoverImage(args.covers, 0, 0, q, edge, false, false, &keys);
        // Records which cover keys this row used, as reported by the cover source; rows without
        // keys get no entry.
        if (!keys.empty()) trackRowCoverKeys[row] = std::move(keys);
      }
      CoverCell(scene, skin, cell, image, &clip);
      textLeft = cell.right + gap;
    }
    const std::u16string duration = tr.duration > 0 ? FormatDurationText(tr.duration) : u"";
    const int32_t rating = std::clamp(tr.rating, 0, 5);
    const int32_t m = RightColumnsWidth(cols.duration, cols.marker, cols.heart, cols.stars, rating);
    // Leaves 12 pixels before the right columns but keeps at least 8 for the text in a narrow
    // pane. With a right edge of 600 and columns of 128, the text ends at 460.
    const int32_t textRight =
        std::max(textLeft + 8, a.rows.right - m - kTitleGap + (m == 0 ? 8 : 0));
    Text(scene, {textLeft, y, textRight, y + rowH},
         RowNumberText(row, TrackRowLabel(tr.path, tr.title, tr.artist, true)), face, f,
         kWeightNormal,
         selected ? c.selC : c.textC, paneAlpha, kRowFlags, &clip);
    // x is the right edge of the next column and moves leftwards through duration, playing marker,
    // heart and stars.
    int32_t x = a.rows.right - kTextInset;
    if (cols.duration > 0) {
      Text(scene, {x - cols.duration, y, x, y + rowH}, duration, face, f, kWeightNormal,
           selected ? c.selDurC : c.durC, paneAlpha, kRightFlags, &clip);
      // The 10 is the text inset of 4 plus the column gap of 6, so the spacing equals that of the
      // other columns.
      x = a.rows.right - cols.duration - 10;
    }
    const uint32_t markC = selected ? c.selC : c.textC;
    if (cols.marker > 0) {
      if (row == playing) {
        Text(scene, {x - cols.marker, y, x, y + rowH}, paused ? u"\u2016" : u"\u25B6", face, f,
             kWeightNormal, markC, paneAlpha, kCentreFlags, &clip);
      }
      // The space is taken even when this row isn't playing, so hearts and stars stay in line down
      // the list. The heart column does the same.
      x -= cols.marker + kColumnGap;
    }
    if (cols.heart > 0) {
      if (tr.favorite) {
        Text(scene, {x - cols.heart, y, x, y + rowH}, u"\u2665", face, f, kWeightNormal, markC,
             paneAlpha, kCentreFlags, &clip);
      }
      x -= cols.heart + kColumnGap;
    }
    if (rating > 0) {
      Text(scene, {x - (rating * cols.stars + 4) / 5, y, x, y + rowH},
           std::u16string(static_cast<size_t>(rating), u'\u2605'), face, f, kWeightNormal, markC,
           paneAlpha, kRightFlags, &clip);
    }
  }
  // An empty list isn't enough: the message also needs an empty queue and the now-playing view.
  if (count == 0 && model && model->QueueEmpty() && model->NowPlayingView()) {
    const RenderRect box{a.rows.left + 12, a.rows.top + 16, a.rows.right - 12, a.rows.bottom};
    Text(scene, box, model->EmptyText(), face, f, kWeightNormal, c.textC, paneAlpha,
         DT_CENTER | DT_WORDBREAK | DT_NOPREFIX, &clip);
  }
  RowSeparators(scene, v, a.rows, count, rowH, int64_t{rowH} * topTrackRow, 255);
  ScrollBar(scene, v, a, count, topTrackRow, trackThumbHover);
  // A drag of this list's own tracks wins over a row marked by a drag from elsewhere, so at most
  // one marker is drawn here.
  if (pressState == 2 && !libraryPress) {
    PaneDropMarker(scene, v, a.rows, a.rect, count, a.visibleRows, topTrackRow, dropRow);
  } else if (crossDragInsertRow >= 0) {
    PaneDropMarker(scene, v, a.rows, a.rect, count, a.visibleRows, topTrackRow, crossDragInsertRow);
  }
  if (!a.bar.IsEmpty()) PaintTrackBar(args, a, c, count);
}

void ListPaneState::PaintTrackBar(const PanePaintArgs& args, const ListArea& a,
                                  const PaneListColours& c, int32_t count) {
  WindowRenderScene& scene = *args.scene;
  const SkinRoleVisual& v = *a.visual;
  const RenderRect& bar = a.bar;
  BarFrame(scene, v, bar, c);
  const uint32_t normal = BlendColorRef(c.text, c.bg, WeightOf(paneAlpha, c.textAlpha));
  // Keeps 72 % of the text's strength: an alpha of 255 becomes 183.
  const uint32_t dim =
      BlendColorRef(c.text, c.bg, WeightOf(paneAlpha, static_cast<uint8_t>(c.textAlpha * 0.72)));
  const RenderRect locate = FooterLocateChipRect(bar);
  const RenderRect sort = SortChipRect(bar);
  const RenderRect slow = SlowProbeChipRect(bar);
  BarChip(scene, locate, kIconList, normal, paneAlpha, locateChipHover, locateChipPressed);
  BarChip(scene, sort, kIconSort, normal, paneAlpha, sortChipHover, sortChipPressed);
  if (!slow.IsEmpty()) {
    const bool hover = hoveredChrome == kHeaderSlow;
    BarChip(scene, slow, kIconTortoise, hover ? normal : dim, paneAlpha, hover, false);
  }
  // The count starts 8 pixels after the last chip that is present, or at a scaled margin when the
  // bar has no chips.
  const int32_t x0 = !slow.IsEmpty()     ? slow.right + 8
                     : !sort.IsEmpty()   ? sort.right + 8
                     : !locate.IsEmpty() ? locate.right + 8
                                         : bar.left + PaneScaled(8);
  const int32_t f = ListFontPixels(v.fontSize);
  // The bar's text follows the list font but stays 2 pixels lower than the bar, with a scaled 9 as
  // the floor even in a very low bar.
  const int32_t n = std::max(PaneScaled(9), std::min(bar.Height() - 2, f));
  // Reserves 12 font heights for the footer text, so n = 12 gives a box of 144 pixels.
  const int32_t footerLeft = bar.right - 12 * n - PaneScaled(6);
  const uint32_t numC = Mix(c.text, c.bg, 180);
  const std::u16string face = NumericFontFace();
  const std::string digits = std::to_string(count);
  // Estimates two thirds of the font height per digit instead of measuring: with n = 12, "1234"
  // ends 4 + 32 pixels after x0.
  const int32_t countEnd = x0 + 4 + (2 * n / 3) * static_cast<int32_t>(digits.size());
  const int32_t countRight = std::min(footerLeft - 8, countEnd);
  if (args.model) {
    // A footer wider than its box takes the room up to the count and, wider still, is cut at its
    // end: its start says what it is about (a read-only library's reason comes first).
    Text(scene,
         {std::min(footerLeft, countEnd + 8), bar.top, bar.right - PaneScaled(6), bar.bottom},
         args.model->FooterText(), face, n, kWeightNormal, numC, paneAlpha,
         kRightFlags | DT_END_ELLIPSIS, nullptr);
  }
  Text(scene, {x0, bar.top, countRight, bar.bottom}, Ascii(digits.c_str()), face, n, kWeightNormal,
       numC, paneAlpha, kLeftFlags, nullptr);
}

void ListPaneState::PaintLibraryList(const PanePaintArgs& args) {
  WindowRenderScene& scene = *args.scene;
  SkinRuntime& skin = *args.skin;
  // The reference is used through the whole function, so the model must not replace or resize its
  // rows while they are painted.
  const std::vector<LibraryPaneRow>& rows = *args.model->LibraryRows();
  const auto count = static_cast<int32_t>(std::min<size_t>(rows.size(), INT32_MAX));
  ListArea a;
  if (!ListAreaOf(true, skin, args.map, count, &a)) return;
  const SkinRoleVisual& v = *a.visual;
  const ScopedRoleShader shader(scene, v, ToF(a.rect));
  PaintRoleVisualImage(scene, skin, v, a.rect, nullptr, 1.0f);
  const RenderRectF clip = ToF(a.rows);
  const int32_t rowH = a.rowHeight;
  const int32_t coverSize = ListCoverSize(&v);
  const int32_t gap = std::max(0, v.avatarGap);
  const int32_t pad = v.avatarPad < 1 ? 4 : v.avatarPad;
  // Unlike the track list, this one gives up the cover column altogether when there is no cover
  // source, even in avatar mode 1.
  const bool coversOn = args.covers && coverSize > 0;
  const int32_t edge = coversOn ? ListFittedCoverSize(&v) : 0;
  const int32_t f = ListFontPixels(v.fontSize);
  const std::u16string face = FaceOf(v);
  const PaneListColours c = ColoursOf(v, skin.package, paneAlpha);
  const int32_t selectedRow = args.model->SelectedLibraryRow();

  // A first pass over the rows in view, because one index letter among them narrows the names of
  // all rows alike. Deciding this while drawing would give earlier rows another width.
  int32_t letterColumn = 0;
  for (int32_t i = 0; rowH > 0 && i <= a.visibleRows + 1; ++i) {
    const int64_t row = int64_t{topLibraryRow} + i;
    if (row < 0 || row >= count) break;
    if (rows[static_cast<size_t>(row)].indexLetter != 0) {
      letterColumn = f + 10;
      break;
    }
  }
  libraryRowCoverKeys.clear();
  for (int32_t i = 0; rowH > 0 && i <= a.visibleRows + 1; ++i) {
    const int64_t row64 = int64_t{topLibraryRow} + i;
    if (row64 < 0 || row64 >= count) break;
    const auto row = static_cast<int32_t>(row64);
    const int64_t y64 = a.rows.top + int64_t{i} * rowH;
    if (y64 >= a.rows.bottom) break;
    const auto y = static_cast<int32_t>(y64);
    const LibraryPaneRow& r = rows[static_cast<size_t>(row)];
    const bool selected = row == selectedRow;
    if (selected) SelectionFill(scene, v, {a.rows.left, y, a.rows.right, y + rowH}, &clip);
    // A category whose key holds U+0001 is treated as a special row: it gets neither a cover nor
    // an index letter, and its name starts at the plain text inset.
    const bool synthetic =
        r.kind == PlaylistSource::Category && r.categoryKey.find(u'\u0001') != std::u16string::npos;
    int32_t nameLeft = a.rows.left + kTextInset;
    if (coversOn && edge >= 1 && !synthetic) {
      std::shared_ptr<PixelImage> image;
      if (v.avatarMode != 1) {
        PaneCoverQuery q;
        q.kind = r.coverKind;
        q.artist = r.artist;
        q.album = r.album;
        q.samplePath = r.samplePath;
        q.samplePaths = r.samplePaths;
        q.coverKey = r.coverKey;
        std::vector<std::string> keys;
        image = ListRowCoverImage(args.covers, 0, 0, q, edge, true, true, &keys);
        // Keeps the selected row's image for use outside this loop; Paint has cleared the previous
        // one, so a selection out of view leaves none.
        if (selected && image) SetCachedCover(row, image);
        if (!keys.empty()) libraryRowCoverKeys[row] = std::move(keys);
      }
      const RenderRect cell{a.rows.left + pad, y + (rowH - edge) / 2, a.rows.left + pad + edge,
                            y + (rowH - edge) / 2 + edge};
      CoverCell(scene, skin, cell, image, &clip);
      nameLeft = cell.right + gap;
    }
    const uint32_t rowC = selected ? c.selC : c.textC;
    if (letterColumn > 0 && r.indexLetter != 0 && !synthetic) {
      Text(scene, {a.rows.right - letterColumn, y, a.rows.right - 6, y + rowH},
           std::u16string(1, r.indexLetter), face, std::max(PaneScaled(11), f + 2), kWeightBold,
           rowC, paneAlpha, kRightFlags, &clip);
    }
    // The name takes about the upper three fifths of the row, and at least the font height plus 1.
    // A row of 70 with font 13 gives (210 - 3) / 5 = 41, and the count line starts at 42.
    const int32_t nameBottom = y + std::max(f + 1, (3 * rowH - 3) / 5);
    const int32_t nameRight = std::max(nameLeft + 8, a.rows.right - letterColumn - 4);
    Text(scene, {nameLeft, y, nameRight, nameBottom}, r.displayName, face, f, kWeightNormal, rowC,
         paneAlpha, kRowFlags, &clip);
    // A ready text from the row wins over its track count; a count of 0 without such a text leaves
    // the second line empty.
    const std::u16string countText = !r.countText.empty() ? r.countText
                                     : r.trackCount != 0  ? FormatCountText(r.trackCount)
                                                          : std::u16string();
    Text(scene, {nameLeft, nameBottom + 1, nameRight, y + rowH}, countText, face,
         std::max(PaneScaled(10), f - 1), kWeightNormal,
         BlendColorRef(rowC, c.bg, selected ? 180 : 160), paneAlpha, kRowFlags, &clip);
  }
  RowSeparators(scene, v, a.rows, count, rowH, int64_t{rowH} * topLibraryRow, 255);
  ScrollBar(scene, v, a, count, topLibraryRow, libraryThumbHover);
  if (pressState == 2 && libraryPress) {
    PaneDropMarker(scene, v, a.rows, a.rect, count, a.visibleRows, topLibraryRow, dropRow);
  }
  if (!a.bar.IsEmpty()) PaintLibraryBar(args, a, c);
  // The size test makes the floors of 12 below fit: a list 24 wide still allows a badge of 16, and
  // one 16 high allows 12.
  if (!jumpText.empty() && a.rect.Width() > 23 && a.rect.Height() > 15) {
    const int32_t size = std::max(PaneScaled(12), f + 2);
    const int32_t w = MeasureTextWidth(CreateSkinFont(size, face, kWeightBold), jumpText);
    // Adds 19 pixels around the measured text, so 40 gives 59; a width of 2 or less gives 21. The
    // result stays 8 pixels narrower than the list.
    const int32_t bw = std::max(12, std::min(w > 2 ? w + 19 : 21, a.rect.Width() - 8));
    const int32_t bh = std::max(12, std::min(size + 7, a.rect.Height() - 4));
    const RenderRect badge{a.rect.left + (a.rect.Width() - bw) / 2, a.rect.top + 6,
                           a.rect.left + (a.rect.Width() - bw) / 2 + bw, a.rect.top + 6 + bh};
    const uint32_t badgeC = v.hasListBg ? v.listBg : kDefaultListBg;
    PaneFill(scene, badge, badgeC, v.hasListBg ? v.listBgAlpha : kDefaultBarAlpha, nullptr);
    Text(scene, badge, jumpText, face, size, kWeightBold,
         BlendColorRef(c.text, badgeC, WeightOf(paneAlpha, c.textAlpha)), paneAlpha,
         kRowFlags | DT_CENTER, nullptr);
  }
}

// Draws the status text and the bar's chips. The text and chip widths are stored in the pane's
// state before the first chip rectangle is requested, and that order should be kept.
void ListPaneState::PaintLibraryBar(const PanePaintArgs& args, const ListArea& a,
                                    const PaneListColours& c) {
  WindowRenderScene& scene = *args.scene;
  SkinRuntime& skin = *args.skin;
  const SkinRoleVisual& v = *a.visual;
  const RenderRect& bar = a.bar;
  BarFrame(scene, v, bar, c);
  const int32_t f = ListFontPixels(v.fontSize);
  const int32_t n = std::max(PaneScaled(9), std::min(bar.Height() - 2, f));
  const uint32_t normal = BlendColorRef(c.text, c.bg, WeightOf(paneAlpha, c.textAlpha));
  const uint32_t dim =
      BlendColorRef(c.text, c.bg, WeightOf(paneAlpha, static_cast<uint8_t>(c.textAlpha * 0.88)));
  const PaneScanState scan = args.model->Scan();
  const uint64_t tracks = args.model->LibraryTrackCount();
  std::u16string status;
  if (scan.shown) {
    // A total above 1 shows progress out of the total, and a total of 0 with some work done shows
    // the running number alone. Otherwise the track count appears, or the indeterminate text if
    // the library has no tracks.
    if (scan.total > 1) {
      status = LocalizeFormat("library.scan_progress",
                              {FormatCountText(scan.done), FormatCountText(scan.total)});
    } else if (scan.total == 0 && scan.done > 0) {
      status = LocalizeFormat1("library.scan_progress_open", FormatCountText(scan.done));
    } else {
      status = tracks == 0 ? std::u16string(Localize("library.scan_progress_indeterminate"))
                           : FormatCountText(tracks);
    }
  } else {
    status = FormatCountText(tracks);
  }
  // Estimates three fifths of the font height per character plus 10, up to half the bar: five
  // characters at n = 12 give 46.
  barTextWidth = std::min(n * static_cast<int32_t>(status.size()) * 3 / 5 + 10, bar.Width() / 2);
  Text(scene,
       {bar.right - PaneScaled(6) - barTextWidth, bar.top, bar.right - PaneScaled(6) + 4,
        bar.bottom},
       status, NumericFontFace(), n, kWeightNormal, Mix(c.text, c.bg, 180), paneAlpha, kRightFlags,
       nullptr);
  const bool scoped = v.libraryScope == 1;
  const int32_t mode = ViewMode();
  // A width of 0 stands for a chip that isn't there. BarChipWidth also returns 0 for a bar too
  // low, so a wanted chip can still be absent.
  menuButtonWidth = scoped ? 0 : BarChipWidth(bar);
  const bool sortWanted = !scoped && mode != kPlaylistsView && mode != 8 && mode != 9 && mode != 11;
  bool viewListWanted = false;
  if (v.id == kMainLibraryId && skin.package) {
    const SkinRoleVisual* list = skin.package->FindVisual("playlist.view_list");
    // The chip needs the view list to be an icon list and a visible separator on both sides of the
    // library list: towards the view list and towards the track list.
    viewListWanted =
        list && list->kind == SkinVisualKind::IconList &&
        !skin.FindVisibleSeparatorBetween("playlist.view_list", kMainLibraryId).empty() &&
        !skin.FindVisibleSeparatorBetween(kMainLibraryId, kMainTrackId).empty();
  }
  viewListChipWidth = viewListWanted ? BarChipWidth(bar) : 0;
  categorySortChipWidth = sortWanted ? BarChipWidth(bar) : 0;

  const RenderRect find = FindChipRect(bar);
  if (!find.IsEmpty()) {
    if (scan.shown) {
      int32_t dx = 0, dy = 0;
      // During a scan the icon circles and shows neither hover nor press, so its movement is the
      // only sign.
      FindChipWobble(args.nowMs, &dx, &dy);
      BarChip(scene, find, kIconFind, normal, paneAlpha, false, false, dx, dy);
    } else {
      const bool hover = hoveredChrome == kHeaderFind;
      // Pressed shows only while the pointer is still over the chip; moving off it with the button
      // down releases the look.
      BarChip(scene, find, kIconFind, normal, paneAlpha, hover,
              hover && pressedChip == kHeaderFind);
    }
  }
  if (!scoped) {
    const bool hover = hoveredChrome == kHeaderMenu;
    BarChip(scene, LibraryMenuButtonRect(bar, v), mode == kPlaylistsView ? kIconList : kIconSquares,
            normal, paneAlpha, hover, hover && pressedChip == kHeaderMenu);
  }
  if (viewListWanted) {
    const bool hover = hoveredChrome == kHeaderViewList;
    const bool folded = args.model && args.model->ViewListFolded();
    // A folded view list dims its chip, but hovering brings back the full colour.
    BarChip(scene, ViewListChipRect(bar, v), kIconNotebook, folded && !hover ? dim : normal,
            paneAlpha, hover, hover && pressedChip == kHeaderViewList);
  }
  if (sortWanted && categorySortChipWidth > 0) {
    const bool hover = hoveredChrome == kHeaderSort;
    BarChip(scene, CategorySortChipRect(bar, v), kIconSort, hover ? normal : dim, paneAlpha, hover,
            hover && pressedChip == kHeaderSort);
  }
}

void ListPaneState::PaintPaneVisuals(const PanePaintArgs& args) {
  WindowRenderScene& scene = *args.scene;
  SkinRuntime& skin = *args.skin;
  SkinPackage* package = skin.package;
  if (!package) return;
  for (const SkinRoleVisual* vp : package->VisualsOfRole(args.role)) {
    const SkinRoleVisual& v = *vp;
    // The prefix "playlist." has 9 characters, so the length test demands a name after it.
    if (v.id.size() <= 9 || !v.id.starts_with("playlist.") || !skin.IsVisible(v.id)) continue;
    // Without a mapping the visual's own coordinates are used unscaled.
    const RenderRect r =
        args.map ? args.map(v) : RenderRect{v.x, v.y, v.x + v.width, v.y + v.height};
    if (v.kind == SkinVisualKind::IconList) {
      PaintIconList(args, v, r);
    } else if (v.kind == SkinVisualKind::Button || v.kind == SkinVisualKind::Toggle ||
               v.kind == SkinVisualKind::PlayMode) {
      GpuRoleState state = args.buttonState ? args.buttonState(v) : GpuRoleState{};
      // Set after the button state is fetched, so the model's answer replaces any checked flag
      // that came with it.
      state.checked = args.model && args.model->IsActionChecked(v.action);
      const int32_t mode = args.model ? args.model->PlayModeValue() : 0;
      // The painter numbers the play modes differently from the model: 3 becomes 1, 2 stays 2, 1
      // becomes 3 and anything else 0.
      state.playMode = static_cast<uint8_t>(mode == 3 ? 1 : mode == 2 ? 2 : mode == 1 ? 3 : 0);
      PaintRoleVisual(scene, skin, v, r, state, nullptr);
    }
  }
}

void ListPaneState::PaintIconList(const PanePaintArgs& args, const SkinRoleVisual& v,
                                  const RenderRect& r) {
  WindowRenderScene& scene = *args.scene;
  SkinRuntime& skin = *args.skin;
  // Joins the pane's alpha with the visual's own; every colour below is multiplied by the result,
  // so the list fades as a whole.
  const uint8_t a = MulDiv255(paneAlpha, skin.VisualAlpha(v.id));
  if (a == 0 || r.IsEmpty()) return;
  const RenderRectF clip = ToF(r);
  const ScopedRoleShader shader(scene, v, clip);
  PaintRoleVisualImage(scene, skin, v, r, &clip, 1.0f);
  // A list seen for the first time starts at offset 0. This is a reference to the stored value, so
  // whatever the layout changes through the pointer holds for the entries below and for the next
  // paint.
  int32_t& offset = scrollerOffsets[v.id];
  const IconListScroll layout = IconListScrollLayout(r, v, &offset);
  const int32_t iconSize = std::max(1, ScaleForWindow(v.fontSize > 0 ? v.fontSize : 12, 0));
  // The label keeps at least a scaled 6 from its icon, even when the skin asks for less.
  const int32_t labelGap =
      std::max(1, std::max(ScaleForWindow(v.gap >= 1 ? v.gap : 0, 0), ScaleForWindow(6, 0)));
  const bool nowPlaying = args.model && args.model->NowPlayingView();
  const std::vector<LibraryViewEntry>& entries = LibraryViewListEntries();
  const RenderRectF content = ToF(layout.content);
  for (size_t i = 0; i < entries.size(); ++i) {
    RenderRect e;
    if (!IconListEntryRect(layout.content, v, offset, static_cast<int32_t>(i), &e)) continue;
    // While the now-playing view is shown, only its entry is checked, although ViewMode still
    // names a library view.
    const bool checked =
        entries[i].nowPlaying ? nowPlaying : !nowPlaying && ViewMode() == entries[i].viewMode;
    if (checked && v.hasRowSelBg)
      PaneFill(scene, e, v.rowSelBg, MulDiv255(v.rowSelBgAlpha, a), &content);
    // The icon shrinks to fit its entry: size 24 in an entry of 100 by 20 gives min(24, 96, 18) =
    // 18.
    const int32_t edge = std::min({iconSize, e.Width() - 4, e.Height() - 2});
    if (edge <= 0) continue;
    const bool selColour = checked && v.hasTitleSelColor;
    const uint32_t colour = selColour ? v.titleSelColor : v.color;
    const uint8_t alpha = MulDiv255(selColour ? v.titleSelAlpha : v.colorAlpha, a);
    bool fromResource = false;
    const std::shared_ptr<PixelImage> icon =
        skin.package ? LoadLibraryViewIcon(*skin.package, entries[i].key, checked, fromResource)
                     : nullptr;
    const SceneImageRef ref = SceneImageRef::From(icon);
    if (ref.id != 0) {
      const float left = static_cast<float>(e.left + 2);
      const float top = static_cast<float>(e.top + (e.Height() - edge) / 2);
      const RenderRectF dest{left, top, left + edge, top + edge};
      // An icon flagged fromResource serves as a mask and takes the text colour; others keep their
      // own colours and only follow the list's alpha.
      if (fromResource) {
        scene.DrawTintedImage(ref, dest, MakePremultipliedColor(colour, alpha), &content, false);
      } else {
        scene.DrawImage(ref, dest, nullptr, a / 255.0f, 0, &content, false, MaskShape{}, 0, 0);
      }
    }
    Text(scene, {e.left + edge + labelGap + 2, e.top, e.right - 4, e.bottom},
         Localize(std::string(entries[i].labelKey).c_str()), FaceOf(v),
         ListFontPixels(v.fontSize > 0 ? v.fontSize : 12), kWeightNormal, colour, alpha, kRowFlags,
         &content);
  }
  // The scroll bar is laid over the entries only when there is something to scroll, as a faint
  // track and a stronger thumb in the text colour.
  if (layout.maxOffset > 0) {
    PaneFill(scene, layout.track, v.color, MulDiv255(30, a), nullptr);
    PaneFill(scene, layout.thumb, v.color, MulDiv255(160, a), nullptr);
  }
}

// Draws a floating copy of the dragged track row. Library drags have no ghost; a track press shows
// one once it is a drag (state 2) or is armed while still in state 1.
void ListPaneState::DrawDragGhost(const PanePaintArgs& args) {
  if (libraryPress || sourceRow < 0 || !args.scene || !args.skin || !args.model) return;
  if (pressState != 2 && !(pressState == 1 && armed)) return;
  const int32_t count = std::max(0, args.model->TrackCount());
  ListArea a;
  if (!ListAreaOf(false, *args.skin, args.map, count, &a) || sourceRow >= count || a.rowHeight <= 7)
    return;
  const SkinRoleVisual& v = *a.visual;
  int32_t left = 0, top = 0;
  // In a drag the ghost keeps the point where it was grabbed under the pointer. While only armed
  // it sits 10 pixels right of the list's left edge and 8 above its row, as if lifted.
  if (pressState == 2) {
    left = lastPoint.x - grabOffset.x;
    top = lastPoint.y - grabOffset.y;
  } else {
    left = a.rect.left + 10;
    top = a.rows.top + (sourceRow - topTrackRow) * a.rowHeight - 8;
  }
  const RenderRect body{left, top, left + std::max(80, a.rows.Width()), top + a.rowHeight};
  PaneTrackRow tr;
  args.model->TrackRow(sourceRow, &tr);
  std::u16string text = IsolatedRowPart(tr.title);
  if (!text.empty() && !tr.artist.empty()) text += u"  \u00B7  " + IsolatedRowPart(tr.artist);
  // Without a title the ghost shows the file name, and the whole path if there is no last
  // component; the artist is left out in both cases.
  if (text.empty()) {
    text = zfs::LastComponent(tr.path);
    if (text.empty()) text = tr.path;
  }
  const uint32_t listBg = v.hasListBg ? v.listBg : 0xF8F4F0;
  uint32_t bodyC = v.rowSelBg;
  uint32_t textC = v.hasTitleSelColor ? v.titleSelColor : v.color;
  // A body too close to the list's background would be hard to see, so body and text are replaced
  // together: a light body with dark text over a dark list, the reverse over a light one.
  if (std::abs(Luma(bodyC) - Luma(listBg)) < 40) {
    const bool darkList = Luma(listBg) < kLumaDark;
    textC = darkList ? 0x202020 : 0xF5F5F5;
    bodyC = darkList ? 0xE7F8FF : 0x422D2B;
  }
  // A last check on the text against the final body, whichever colours were chosen: over a body of
  // luma 94, text nearer than 40 turns almost white.
  if (std::abs(Luma(textC) - Luma(bodyC)) <= 39)
    textC = Luma(bodyC) < kLumaDark ? 0xF8F8F8 : 0x1A1A1A;
  WindowRenderScene& scene = *args.scene;
  // The shadow is offset by 3 and 4 pixels and must come first, or it would darken the body.
  PaneFill(scene, {body.left + 3, body.top + 4, body.right + 3, body.bottom + 4}, 0, 70, nullptr);
  PaneFill(scene, body, bodyC, 200, nullptr);
  Text(scene, {body.left + 10, body.top, body.right - 10, body.bottom}, text, FaceOf(v),
       std::max(1, ScaleForWindow(v.fontSize > 0 ? v.fontSize : 13, 0)), kWeightNormal, textC, 200,
       kRowFlags, nullptr);
}
