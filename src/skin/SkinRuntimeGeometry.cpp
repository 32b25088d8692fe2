// SkinRuntime: equalizer slots, slider thumbs and the hit tests of the windows, in design units.
#include <algorithm>
#include <cstdlib>

#include "foundation/MulDiv.h"
#include "skin/SkinPackage.h"
#include "skin/SkinRuntime.h"

namespace {

constexpr int32_t kDefaultBandCount = 11;
constexpr int32_t kDefaultSlotWidth = 24;
constexpr std::string_view kDefaultSlotId = "eq.slot";
constexpr std::string_view kDefaultEqThumbId = "eq.thumb";
constexpr std::string_view kThumbSuffix = ".thumb";
constexpr std::string_view kSlotPart = "slot";
constexpr std::string_view kThumbPart = "thumb";
constexpr std::string_view kTitleSuffix = ".title";
constexpr int32_t kRotaryGrowX = 10;
constexpr int32_t kRotaryGrowY = 12;
constexpr int32_t kThumbExtraHeight = 24;
constexpr int32_t kThumbMinHeight = 28;
constexpr int32_t kThumbMarginX = 10;
constexpr int32_t kEqThumbMarginX = 12;
constexpr int32_t kEqThumbMarginY = 10;
constexpr int32_t kEqThumbPad = 4;
constexpr int32_t kMaxInsetPercent = 49;

int32_t BandCount(const SkinRoleVisual& bands) {
  return bands.bandCount < 1 ? kDefaultBandCount : bands.bandCount;
}

// The result is a view into the parts map or of the fallback, so the fallback's text must outlive
// it.
std::string_view PartOr(const SkinRoleVisual& v, std::string_view part, std::string_view fallback) {
  const auto it = v.parts.find(std::string(part));
  return it == v.parts.end() ? fallback : std::string_view(it->second);
}

int32_t WidthOrImage(const SkinRoleVisual& v) {
  return v.width >= 1 ? v.width : std::max(0, v.images.imageWidth);
}

int32_t HeightOrImage(const SkinRoleVisual& v) {
  return v.height >= 1 ? v.height : std::max(0, v.images.imageHeight);
}

// x <= px < x + w and y <= py < y + h, over the raw design rectangle.
bool DesignHolds(const SkinRoleVisual& v, int32_t px, int32_t py) {
  // The sums are taken in 64 bits so that a rectangle near the int32 limit can't wrap. A width or
  // height of 0 or less holds no point.
  return v.x <= px && px < int64_t{v.x} + v.width && v.y <= py && py < int64_t{v.y} + v.height;
}

// Offset lists may be shorter than the band count; bands past the end are simply not shifted.
int32_t At(const std::vector<int32_t>& list, int32_t i) {
  return i >= 0 && static_cast<size_t>(i) < list.size() ? list[i] : 0;
}

}  // namespace

// Divides the width into equal columns, centres the slot in the band's column and then applies the
// band's own offsets. The out rectangle is written only on success.
bool SkinRuntime::EqSlotRect(std::string_view bandsId, int32_t band, int32_t x, int32_t y,
                             int32_t width, int32_t height, RenderRect* out) {
  if (!package || band < 0 || width <= 0 || height <= 0) return false;
  const SkinRoleVisual* bands = package->FindVisual(bandsId);
  if (!bands || !IsVisible(bandsId)) return false;
  const int32_t n = BandCount(*bands);
  if (band >= n) return false;
  const std::string_view slotId = PartOr(*bands, kSlotPart, kDefaultSlotId);
  int32_t slotW = kDefaultSlotWidth;
  // IsVisible is true only for an id the package knows, which is why the lookup below is
  // dereferenced without a null check. The other methods here lean on the same rule.
  if (IsVisible(slotId)) {
    const SkinRoleVisual* slot = package->FindVisual(slotId);
    slotW = slot->width >= 1 ? slot->width : slot->images.imageWidth;
  }
  // Whole units only, so a remainder stays unused at the right. For x 10, width 250 and 11 bands
  // the pitch is 22; band 2 with a 24 wide slot starts at 10 + 44 + 11 - 12 = 53. A width smaller
  // than the band count gives pitch 0 and no slot.
  const int32_t pitch = width / n;
  if (pitch <= 0) return false;
  const int64_t left =
      int64_t{x} + int64_t{band} * pitch + pitch / 2 - slotW / 2 + At(bands->bandOffsetX, band);
  const int64_t top = int64_t{y} + At(bands->bandOffsetY, band);
  out->left = ClampToInt32(left);
  out->top = ClampToInt32(top);
  out->right = ClampToInt32(left + std::max(1, slotW));
  // The vertical offset moves the slot without shortening it, so it can extend past the given
  // area.
  out->bottom = ClampToInt32(top + height);
  return true;
}

int32_t SkinRuntime::SliderThumbWidth(std::string_view sliderId) {
  if (!package || !IsVisible(sliderId)) return 0;
  const SkinRoleVisual* slider = package->FindVisual(sliderId);
  // Kept in a named string because thumbId may be a view of it when the slider names no thumb
  // part.
  const std::string ownThumb = std::string(sliderId) + std::string(kThumbSuffix);
  const std::string_view thumbId = PartOr(*slider, kThumbPart, ownThumb);
  if (!IsVisible(thumbId)) return 0;
  return WidthOrImage(*package->FindVisual(thumbId));
}

int32_t SkinRuntime::SliderThumbHeight(std::string_view sliderId) {
  if (!package || !IsVisible(sliderId)) return 0;
  const SkinRoleVisual* slider = package->FindVisual(sliderId);
  const std::string ownThumb = std::string(sliderId) + std::string(kThumbSuffix);
  const std::string_view thumbId = PartOr(*slider, kThumbPart, ownThumb);
  if (!IsVisible(thumbId)) return 0;
  return HeightOrImage(*package->FindVisual(thumbId));
}

RenderRect SkinRuntime::ThumbRect(std::string_view sliderId, const RenderRect& track) {
  const SkinRoleVisual* slider = package ? package->FindVisual(sliderId) : nullptr;
  // A rotary slider is grabbed by its whole face, so thumb size plays no part. This comes before
  // the empty test, so even an empty track gets the margins.
  if (slider && slider->kind == SkinVisualKind::HSlider && slider->rotarySlider) {
    return {ClampToInt32(int64_t{track.left} - kRotaryGrowX),
            ClampToInt32(int64_t{track.top} - kRotaryGrowY),
            ClampToInt32(int64_t{track.right} + kRotaryGrowX),
            ClampToInt32(int64_t{track.bottom} + kRotaryGrowY)};
  }
  if (track.IsEmpty()) return track;
  const int32_t tw = SliderThumbWidth(sliderId);
  const int32_t th = SliderThumbHeight(sliderId);
  // Grows around the track's vertical centre: a track from 100 to 106 with a thumb 20 high gives
  // max(6, 20) + 24 = 44, so the area runs from 81 to 125.
  const int64_t hh = std::max<int64_t>(
      std::max<int64_t>(int64_t{track.bottom} - track.top, th) + kThumbExtraHeight,
      kThumbMinHeight);
  // At either end of the track half the thumb sticks out, so that half, rounded up, is added to
  // the margin.
  const int64_t mx = tw < 1 ? kThumbMarginX : (int64_t{tw} + 1) / 2 + kThumbMarginX;
  const int64_t top = (int64_t{track.top} + track.bottom) / 2 - hh / 2;
  return {ClampToInt32(track.left - mx), ClampToInt32(top), ClampToInt32(track.right + mx),
          ClampToInt32(top + hh)};
}

void InsetRangeByPercent(int32_t start, int32_t length, int32_t startPercent, int32_t endPercent,
                         int32_t* outStart, int32_t* outLength) {
  if (length <= 0) {
    *outStart = start;
    *outLength = 1;
    return;
  }
  // With at most 49 percent off each end, the two insets can't cross.
  const int64_t a = std::clamp(startPercent, 0, kMaxInsetPercent);
  const int64_t b = std::clamp(endPercent, 0, kMaxInsetPercent);
  // Both ends are rounded from the original start: start 10, length 200, insets 5 and 10 percent
  // give 20 and 190, so a length of 170.
  const int64_t s = start + (length * a + 50) / 100;
  const int64_t e = start + ((100 - b) * length + 50) / 100;
  *outStart = ClampToInt32(s);
  *outLength = ClampToInt32(std::max<int64_t>(1, e - s));
}

// Looks first for the nearest slot whose widened area holds the point, then falls back to the
// column under it, so a press between thumbs still finds a band.
int32_t SkinRuntime::HitTestEqThumb(std::string_view bandsId, int32_t x, int32_t y) {
  if (!package || !IsVisible(bandsId)) return -1;
  const SkinRoleVisual* bands = package->FindVisual(bandsId);
  if (!bands) return -1;
  const int32_t n = std::max(1, BandCount(*bands));
  const std::string_view thumbId = PartOr(*bands, kThumbPart, kDefaultEqThumbId);
  int64_t mx = kEqThumbMarginX;
  int64_t my = kEqThumbMarginY;
  if (IsVisible(thumbId)) {
    const SkinRoleVisual* thumb = package->FindVisual(thumbId);
    const int32_t tw = WidthOrImage(*thumb);
    const int32_t th = HeightOrImage(*thumb);
    // Half the thumb plus padding, but not below the default: width 30 gives 19, while width 14
    // gives 11 and is raised to 12.
    if (tw > 0) mx = std::max<int64_t>(kEqThumbMarginX, (int64_t{tw} + 1) / 2 + kEqThumbPad);
    if (th > 0) my = std::max<int64_t>(kEqThumbMarginY, (int64_t{th} + 1) / 2 + kEqThumbPad);
  }
  int32_t best = -1;
  int64_t bestDistance = 0;
  for (int32_t j = 0; j < n; ++j) {
    RenderRect s;
    if (!EqSlotRect(bandsId, j, bands->x, bands->y, bands->width, bands->height, &s)) continue;
    if (x < s.left - mx || x >= s.right + mx || y < s.top - my || y >= s.bottom + my) continue;
    const int64_t distance = std::llabs(int64_t{x} - (int64_t{s.left} + s.right) / 2);
    // Widened slots can overlap, so the closest horizontal centre wins; on a tie the lower band
    // stays.
    if (best < 0 || distance < bestDistance) {
      best = j;
      bestDistance = distance;
    }
  }
  if (best >= 0) return best;
  if (!DesignHolds(*bands, x, y)) return -1;
  // The divisor is at least 1 for a bank narrower than its band count. The clamp gives the
  // leftover units at the right to the last band: offset 245 with pitch 22 is column 11, which
  // becomes 10.
  const int64_t band = (int64_t{x} - bands->x) / std::max(1, bands->width / n);
  return static_cast<int32_t>(std::clamp<int64_t>(band, 0, n - 1));
}

bool SkinRuntime::HitTestRole(std::string_view role, int32_t x, int32_t y, RoleHit* out) {
  if (!package) return false;
  const std::vector<SkinRoleVisual*>& visuals = package->VisualsOfRole(role);
  auto hit = [&](const SkinRoleVisual& v, int32_t band) {
    out->id = v.id;
    out->action = v.action;
    out->kind = static_cast<int32_t>(v.kind);
    out->band = band;
    return true;
  };
  // Walked from the back, so a later entry of the list wins where visuals overlap.
  for (auto it = visuals.rbegin(); it != visuals.rend(); ++it) {
    const SkinRoleVisual* v = *it;
    if (!v || !IsVisible(v->id)) continue;
    switch (v->kind) {
      case SkinVisualKind::Button:
      case SkinVisualKind::Toggle:
      case SkinVisualKind::List:
      case SkinVisualKind::Led:
      case SkinVisualKind::PlayMode:
        if (DesignHolds(*v, x, y)) return hit(*v, -1);
        break;
      case SkinVisualKind::VSliderBank:
        // A miss doesn't end the search; visuals earlier in the list still get their turn.
        if (const int32_t band = HitTestEqThumb(v->id, x, y); band >= 0) return hit(*v, band);
        break;
      default:
        break;
    }
  }
  // Horizontal sliders wait for a second pass because their grab area reaches beyond the track and
  // would otherwise take presses meant for a neighbouring button.
  for (auto it = visuals.rbegin(); it != visuals.rend(); ++it) {
    const SkinRoleVisual* v = *it;
    if (!v || v->kind != SkinVisualKind::HSlider || !IsVisible(v->id)) continue;
    const RenderRect track{v->x, v->y, ClampToInt32(int64_t{v->x} + v->width),
                           ClampToInt32(int64_t{v->y} + v->height)};
    const RenderRect grab = ThumbRect(v->id, track);
    if (grab.left <= x && x < grab.right && grab.top <= y && y < grab.bottom) return hit(*v, -1);
  }
  // The title comes last, so it is hit only where no control claims the point. For role "main" the
  // id is "main.title", reported as a Part without an action.
  const std::string titleId = std::string(role) + std::string(kTitleSuffix);
  if (IsVisible(titleId)) {
    const SkinRoleVisual* title = package->FindVisual(titleId);
    if (DesignHolds(*title, x, y)) {
      out->id = titleId;
      out->action.clear();
      out->kind = static_cast<int32_t>(SkinVisualKind::Part);
      out->band = -1;
      return true;
    }
  }
  return false;
}
