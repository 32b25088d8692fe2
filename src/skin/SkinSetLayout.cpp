// The skin set's share of layout scale changes and of the session: the stored pane sizes, split
// sizes and the north top rescaled with the monitor's UI factor, and saved and restored with the
// session's window layout.

#include <cmath>

#include "foundation/MulDiv.h"
#include "foundation/SessionState.h"
#include "skin/SkinSet.h"

namespace {

constexpr float kScaleEpsilon = 0.001f;
constexpr float kScaleUnits = 10000.0f;
constexpr std::string_view kLibrary = "playlist.library";
constexpr std::string_view kTrackList = "playlist.list";
constexpr std::string_view kLyrics = "main.lyrics";

// Ten-thousandths of a scale, rounded to nearest by the added half: 1.25 becomes 12500. Rescale
// can then work on an integer ratio.
int32_t ScaleUnits(float scale) { return static_cast<int32_t>(scale * kScaleUnits + 0.5f); }

bool SplitsSideways(const SkinRoleVisual* v) { return v && (v->splitWest || v->splitEast); }

}  // namespace

bool SkinSet::ApplyLayoutScale(float oldScale, float newScale) {
  // The comparisons are written negated so that a NaN scale, which fails every comparison, also
  // ends here with false.
  if (!(oldScale >= kScaleEpsilon) || !(std::fabs(oldScale - newScale) >= kScaleEpsilon))
    return false;
  const int32_t o = ScaleUnits(oldScale);
  const int32_t n = ScaleUnits(newScale);
  if (o <= 0 || o == n) return false;
  layout.Rescale(o, n);
  splitDrag.Rescale(o, n);
  return true;
}

// Only the split drag follows the DPI; the stored pane sizes in layout are left to
// ApplyLayoutScale.
void SkinSet::ApplyDpiChange(int32_t oldDpi, int32_t newDpi) { splitDrag.Rescale(oldDpi, newDpi); }

void SkinSet::CaptureSessionLayout(SkinWindowLayout& out) {
  out.separatorBeforeSizes.clear();
  for (const auto& [key, size] : layout.paneSizes) {
    if (size > 0) out.separatorBeforeSizes.emplace(key, size);
  }
  if (package.loaded) {
    const std::string separator = package.FindSeparatorBetween(kLibrary, kTrackList);
    if (const int32_t size = layout.StoredSize(separator); !separator.empty() && size > 0)
      out.playlistLibraryWidth = size;
  }
  out.regionPlaylistTop = splitDrag.northTop;
  // Cleared first, so a skin without a sideways lyrics split records 0; the library width above is
  // instead left as it came in.
  out.regionLyricsWidth = 0;
  if (package.loaded && SplitsSideways(package.FindVisual(kLyrics)))
    out.regionLyricsWidth = LookupSplitSize(splitDrag.sizes, kLyrics);
}

int32_t SkinSet::RestoreSessionLayout(const SkinWindowLayout& in) {
  layout.paneSizes.clear();
  for (const auto& [key, size] : in.separatorBeforeSizes) {
    if (size > 0 && !key.empty()) layout.paneSizes.emplace(key, size);
  }
  layout.equalGroups.clear();
  int32_t libraryWidth = 0;
  if (package.loaded) {
    const std::string separator = package.FindSeparatorBetween(kLibrary, kTrackList);
    if (!separator.empty()) {
      libraryWidth = layout.StoredSize(separator);
      // The separator's own saved size wins. Without one, a playlistLibraryWidth of 260 is stored
      // under this skin's separator and returned, which carries the width over to a skin with a
      // different separator.
      if (libraryWidth <= 0 && in.playlistLibraryWidth > 0) {
        libraryWidth = in.playlistLibraryWidth;
        layout.paneSizes[separator] = libraryWidth;
      }
    }
  }
  if (in.regionPlaylistTop > 0) splitDrag.northTop = in.regionPlaylistTop;
  const SkinRoleVisual* lyrics = package.loaded ? package.FindVisual(kLyrics) : nullptr;
  // A width below the lyrics role's minimum is ignored and the current split stays. SplitsSideways
  // rejects a null visual, so it must come before the dereference.
  if (in.regionLyricsWidth > 0 && SplitsSideways(lyrics) &&
      in.regionLyricsWidth >= SplitEdgeMinSize(*lyrics, true)) {
    splitDrag.sizes[lyrics->id] = in.regionLyricsWidth;
  }
  return libraryWidth;
}

void SkinSet::CaptureSessionLayout(SessionState& session) {
  SkinWindowLayout record;
  // Filled from the session first: fields the skin cannot supply, such as the library width, then
  // keep their old values when ApplyTo writes the record back.
  record.CaptureFrom(session);
  CaptureSessionLayout(record);
  record.ApplyTo(session);
  session.libraryNavigationCollapsed = layout.libraryNavigationCollapsed ? 1 : 0;
}

int32_t SkinSet::RestoreSessionLayout(const SessionState& session) {
  SkinWindowLayout record;
  record.CaptureFrom(session);
  layout.libraryNavigationCollapsed = session.libraryNavigationCollapsed != 0;
  return RestoreSessionLayout(record);
}
