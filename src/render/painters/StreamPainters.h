#pragma once
// The stream-information display of the main window: up to two rows of up to three short texts
// in a bold font that shrinks (not below 6 pixels) until the rows fit, with skin-defined
// separators between texts; in "format" mode only the second row, on one line or broken onto two
// at its most balanced " · ". Texts go through the text cache at weight 600. UI thread.

#include <array>
#include <cstdint>
#include <string>

#include "image/RenderRect.h"
#include "image/RenderRectF.h"

struct SkinRoleVisual;
class WindowRenderScene;

using StreamTexts = std::array<std::u16string, 3>;

// What the row painters share.
struct StreamPaintContext {
  WindowRenderScene& scene;
  const SkinRoleVisual& visual;
  int32_t gap = 0;
  uint32_t color = 0;  // 0x00BBGGRR
  uint8_t alpha = 255;
  const RenderRectF* clip = nullptr;
};

// Width and height of a text as a painter measures it.
struct StreamExtent {
  int32_t width = 0;
  int32_t height = 0;
};

// The smallest font size of the stream painters.
inline constexpr int32_t kMinStreamFontSize = 6;

// Both rows by the visual's "--stream-content" (0 titles: row one; 1 format: row two joined by
// the second-row separator; 2 dual: row one above row two, columns aligned). The gap is scaled by
// scaleNumerator / scaleDenominator when both are above 0.
void PaintStreamRole(WindowRenderScene& scene, const SkinRoleVisual& visual, const RenderRect& rect,
                     const StreamTexts& rowOne, const StreamTexts& rowTwo, uint32_t color,
                     uint8_t alpha, int32_t scaleNumerator, int32_t scaleDenominator,
                     const RenderRectF* clip);
// One line that fits, else split at its most balanced " · " onto two lines, shrinking the font.
void DrawStreamFormatText(WindowRenderScene& scene, const SkinRoleVisual& visual,
                          const RenderRect& rect, const std::u16string& text, uint32_t color,
                          uint8_t alpha, const RenderRectF* clip);
// One row of three texts with separators, shrinking the gap, then the font, until it fits.
void DrawStreamRow(const StreamPaintContext& context, const RenderRect& rect,
                   const StreamTexts& texts, const std::u16string& separator);
// The columns of a row from left: texts at their widths, separators centred in slots.
void DrawStreamColumns(const StreamPaintContext& context, const RenderRect& rect,
                       const StreamTexts& texts, const std::u16string& separator,
                       int32_t separatorWidth, const std::array<int32_t, 3>& widths, int32_t slot,
                       int32_t gap, int32_t size, const std::u16string& face, uint32_t verticalFlag,
                       int32_t left, int32_t lastColumn);
// A text's size through the text cache at weight 600 in the visual's face (mask width - 1,
// height); (0, 0) for nothing drawable.
StreamExtent MeasureStreamText(const SkinRoleVisual& visual, const RenderRect& rect,
                               const std::u16string& text, int32_t size);
// The split of the text at one of its " · ": among the splits whose halves fit the width, the one
// with the closest widths (the earlier on a tie), else the middle occurrence. False when the text
// has none.
bool SplitAtBalancedSeparator(const SkinRoleVisual& visual, const RenderRect& rect,
                              const std::u16string& text, int32_t size, std::u16string* first,
                              std::u16string* second);
