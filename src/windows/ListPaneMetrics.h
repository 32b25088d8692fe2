#pragma once
// The size rules every list pane shares: row height, cover edges, font pixels, bar chip width,
// the texts of counts and durations, the face used for numbers, and the clip of render
// rectangles. Lengths are design lengths scaled for the main window. UI thread, except
// NumericFontFace, which is safe from any thread.

#include <cstdint>
#include <string>

#include "image/RenderRect.h"
#include "image/RenderRectF.h"

struct SkinRoleVisual;

// The main library list's cover-size setting (settings key "playlistLibraryCoverSize", 0 to 5);
// the application sets it when it applies settings.
void SetLibraryCoverSizeSetting(int32_t setting);
int32_t LibraryCoverSizeSetting();

// s(n): ScaleForMainWindow(n), at least 1.
int32_t PaneScaled(int32_t length);

// Row height in window pixels (24 for no visual).
int32_t ListRowHeight(const SkinRoleVisual* visual);
// Cover edge before fitting, 0 for none.
int32_t ListCoverSize(const SkinRoleVisual* visual);
// Cover edge drawn in a row, 0 for none.
int32_t ListFittedCoverSize(const SkinRoleVisual* visual);
// Font pixel size of a list text of the given size (13 when the size is not above 0).
int32_t ListFontPixels(int32_t size);
// Width of a chip of a pane bar, 0 for a bar too low for chips.
int32_t BarChipWidth(const RenderRect& bar);

// 999, "1k", "1.1k", "2.5M".
std::u16string FormatCountText(uint64_t count);
// "3:07", "1:02:03".
std::u16string FormatDurationText(double seconds);

// The face numbers are drawn in: the first installed of a short list, decided once per process.
std::u16string NumericFontFace();
// The same choice made now, without the process-wide memo.
std::u16string PickNumericFontFace();
// Whether the text engine resolves the family to a font of that family.
bool IsFontFamilyInstalled(const std::u16string& face);

// r clipped by clip (when given); an empty result is all zeros.
RenderRectF IntersectRenderRect(const RenderRectF& r, const RenderRectF* clip);
