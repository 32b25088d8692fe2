/*
 * Converts a skin visual's design lengths into window pixels and turns numbers into short texts.
 * Row heights and cover edges come from the visual, unless it is the main library list and the
 * shared cover setting is 1 to 5; then two parallel tables replace them. Scaling comes last,
 * through PaneScaled, and the cover is fitted against the scaled row. The setting is atomic state
 * that the size functions read afresh on each call, so a change shows at the next query. The
 * number face is found by probing the text engine, and NumericFontFace keeps the first answer.
 */
#include "windows/ListPaneMetrics.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string_view>

#include "platform/text/TextEngine.h"
#include "skin/SkinRoleVisual.h"
#include "skin/UiScale.h"

namespace {

constexpr int32_t kDefaultRowHeight = 24;
constexpr int32_t kDefaultFontSize = 13;
constexpr std::string_view kMainLibraryId = "playlist.library";
constexpr int32_t kCoverSettingCount = 5;
// Row height and cover edge of the main library list per cover-size setting 1..5.
constexpr int32_t kSettingRowHeights[kCoverSettingCount] = {300, 200, 150, 100, 70};
// The 0 at setting 5 makes ListCoverSize return 0, so the 70-high rows have no cover. The index is
// setting - 1 here and in the row heights, so keep both tables in step.
constexpr int32_t kSettingCoverEdges[kCoverSettingCount] = {240, 160, 120, 80, 0};
constexpr int32_t kChipMinBar = 8;
constexpr int32_t kChipMinSide = 12;
constexpr int32_t kChipInset = 2;
constexpr int32_t kChipPad = 4;
constexpr uint64_t kThousand = 1000;
constexpr uint64_t kMillion = 1000000;
constexpr int32_t kSecondsPerHour = 3600;
constexpr int32_t kSecondsPerMinute = 60;
constexpr const char16_t* kNumericFaces[] = {u"Bahnschrift SemiCondensed", u"Bahnschrift Condensed",
                                             u"Bahnschrift", u"Consolas"};
constexpr const char16_t* kNumericFallback = u"Segoe UI";
constexpr size_t kMaxFaceUnits = 31;  // a face name longer than this is cut, as the font APIs do
constexpr int32_t kProbePixels = 12;

std::atomic<int32_t> gCoverSetting{0};

bool IsMainLibrary(const SkinRoleVisual* v) { return v && v->id == kMainLibraryId; }
// The setting 1..5 when it applies to the visual, else 0.
int32_t SettingFor(const SkinRoleVisual* v) {
  const int32_t s = LibraryCoverSizeSetting();
  return IsMainLibrary(v) && s >= 1 && s <= kCoverSettingCount ? s : 0;
}

// Copies byte for unit, which is enough because the callers pass ASCII digits, punctuation and
// suffixes.
std::u16string Widen(const char* text) {
  std::u16string out;
  for (const char* p = text; *p; ++p) out.push_back(static_cast<char16_t>(*p));
  return out;
}

std::u16string Scaled(uint64_t n, uint64_t unit, char suffix) {
  // Counts tenths, rounded half up: 1149 gives 11.49 + 0.5, cut to 11, so "1.1k"; 1000 gives 10,
  // whose zero tenth is left out, so "1k".
  const auto t =
      static_cast<int64_t>(static_cast<double>(n) / static_cast<double>(unit) * 10 + 0.5);
  char buf[32];
  if (t % 10 == 0) {
    std::snprintf(buf, sizeof buf, "%lld%c", static_cast<long long>(t / 10), suffix);
  } else {
    std::snprintf(buf, sizeof buf, "%lld.%lld%c", static_cast<long long>(t / 10),
                  static_cast<long long>(t % 10), suffix);
  }
  return Widen(buf);
}

bool StartsWithIgnoringCase(std::u16string_view text, std::u16string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char16_t a = text[i], b = prefix[i];
    // Only ASCII letters are folded; other units must match exactly, which also keeps tolower
    // within its valid range.
    if (a < 128) a = static_cast<char16_t>(std::tolower(static_cast<int>(a)));
    if (b < 128) b = static_cast<char16_t>(std::tolower(static_cast<int>(b)));
    if (a != b) return false;
  }
  return true;
}

}  // namespace

void SetLibraryCoverSizeSetting(int32_t setting) { gCoverSetting.store(setting); }
int32_t LibraryCoverSizeSetting() { return gCoverSetting.load(); }

int32_t PaneScaled(int32_t length) { return std::max(1, ScaleForMainWindow(length)); }

int32_t ListRowHeight(const SkinRoleVisual* visual) {
  if (!visual) return kDefaultRowHeight;
  int32_t h = visual->rowHeight > 0 ? visual->rowHeight : kDefaultRowHeight;
  if (const int32_t s = SettingFor(visual)) h = kSettingRowHeights[s - 1];
  return PaneScaled(h);
}

int32_t ListCoverSize(const SkinRoleVisual* visual) {
  if (!visual) return 0;
  int32_t c = visual->avatarSize;
  if (const int32_t s = SettingFor(visual)) c = kSettingCoverEdges[s - 1];
  // Zero has to be caught before scaling, since PaneScaled would raise it to 1 and a list without
  // covers would get a one-pixel cover.
  return c > 0 ? PaneScaled(c) : 0;
}

int32_t ListFittedCoverSize(const SkinRoleVisual* visual) {
  const int32_t c = ListCoverSize(visual);
  if (c == 0) return 0;
  // An edge from the setting table is taken as it is; only a visual's own size is fitted to the
  // row.
  if (SettingFor(visual) != 0) return c;
  const int32_t r = ListRowHeight(visual);
  if (r <= 0) return 0;
  const int32_t pad = std::max(0, visual->avatarPad);
  // With a row of 60, a pad of 4 and a cover of 64, the edge becomes min(64, 52) = 52.
  return std::min(c, std::max(0, r - 2 * pad));
}

int32_t ListFontPixels(int32_t size) { return PaneScaled(size > 0 ? size : kDefaultFontSize); }

int32_t BarChipWidth(const RenderRect& bar) {
  const int32_t h = bar.Height();
  if (h < PaneScaled(kChipMinBar)) return 0;
  // At scale 1 a bar 30 high gives max(30, max(12, 28) + 4) = 32.
  return std::max(
      h, std::max(PaneScaled(kChipMinSide), h - PaneScaled(kChipInset)) + PaneScaled(kChipPad));
}

std::u16string FormatCountText(uint64_t count) {
  if (count < kThousand) return Widen(std::to_string(count).c_str());
  if (count < kMillion) return Scaled(count, kThousand, 'k');
  return Scaled(count, kMillion, 'M');
}

std::u16string FormatDurationText(double seconds) {
  const double clamped = std::isnan(seconds) ? 0.0 : std::max(0.0, seconds);
  // Rounds to the nearest second, so 59.6 shows as "1:00". The cap keeps the cast within int64_t
  // even for infinity, and NaN has already become 0.
  const auto s = static_cast<int64_t>(std::min(clamped + 0.5, 9.0e15));
  const int64_t hours = s / kSecondsPerHour;
  const int64_t minutes = (s / kSecondsPerMinute) % kSecondsPerMinute;
  const int64_t secs = s % kSecondsPerMinute;
  char buf[48];
  if (hours == 0) {
    std::snprintf(buf, sizeof buf, "%lld:%02lld", static_cast<long long>(s / kSecondsPerMinute),
                  static_cast<long long>(secs));
  } else {
    std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", static_cast<long long>(hours),
                  static_cast<long long>(minutes), static_cast<long long>(secs));
  }
  return Widen(buf);
}

bool IsFontFamilyInstalled(const std::u16string& face) {
  if (face.empty()) return false;
  ztext::FontSpec spec;
  spec.face = face.substr(0, kMaxFaceUnits);
  spec.pixelHeight = kProbePixels;
  ztext::TextEngine& engine = ztext::TextEngine::Instance();
  ztext::ShapedText shaped;
  engine.Shape(spec, u"0", shaped);
  if (shaped.fonts.empty() || !shaped.fonts.front()) return false;
  // A substituted font has another name and fails here. A prefix is enough, so a resolved name
  // with a style word after the family still counts.
  return StartsWithIgnoringCase(engine.FontName(*shaped.fonts.front()), spec.face);
}

std::u16string PickNumericFontFace() {
  for (const char16_t* face : kNumericFaces) {
    if (IsFontFamilyInstalled(face)) return face;
  }
  return kNumericFallback;
}

std::u16string NumericFontFace() {
  static const std::u16string face = PickNumericFontFace();  // thread-safe once
  return face;
}

RenderRectF IntersectRenderRect(const RenderRectF& r, const RenderRectF* clip) {
  if (!clip) return r;
  const RenderRectF out{std::max(r.left, clip->left), std::max(r.top, clip->top),
                        std::min(r.right, clip->right), std::min(r.bottom, clip->bottom)};
  // Rectangles that don't meet give a left beyond the right or a top beyond the bottom, which
  // collapses to zeros here. Without a clip, r comes back unchanged even when empty.
  return out.IsEmpty() ? RenderRectF{} : out;
}
