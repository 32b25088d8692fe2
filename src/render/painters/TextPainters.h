#pragma once
// Skin text in the GPU scenes: a text run becomes a white coverage mask of the text cache
// (GdiTextTextureCache) placed as one tinted item in the colour asked for. DrawSkinText is the
// primitive (alignment, clipping, an end ellipsis of its own); the role painters draw a visual's
// line in its font and alignment, as a marquee that scrolls when it does not fit, or twice for
// karaoke. DrawSpinnerArc draws the busy ring as triangles. Colours are 0x00BBGGRR. UI thread.

#include <cstdint>
#include <string>

#include "image/RenderRect.h"
#include "image/RenderRectF.h"

struct SkinRoleVisual;
class WindowRenderScene;

// One text run in a client rectangle. With DT_SINGLELINE the mask is the text's own size, placed
// by the alignment flags; with DT_END_ELLIPSIS as well, a text wider than the rectangle is cut at
// the clip's right edge less an ellipsis drawn flush right.
void DrawSkinText(WindowRenderScene& scene, const RenderRect& rect, const std::u16string& text,
                  const std::u16string& face, int32_t size, int32_t weight, uint32_t color,
                  uint8_t alpha, uint32_t flags, const RenderRectF* clip);

// The visual's font size in window pixels: fontSize (14 when not above 0) scaled, at least 1.
int32_t VisualFontPixels(const SkinRoleVisual& visual);

// A visual's single line in its font, alignment and role shader, ending in an ellipsis.
void PaintTextRole(WindowRenderScene& scene, const SkinRoleVisual& visual, const RenderRect& rect,
                   const std::u16string& text, uint32_t color, uint8_t alpha, int32_t weight,
                   const RenderRectF* clip);

// A line that scrolls by offset pixels when wider than the rectangle, followed by a second copy:
// left, or right for a line that reads from the right (its beginning comes first). At rest (offset
// 0 or below) the line is cut to the rectangle with an ellipsis in the text's order. True when the
// line is wider than the rectangle.
bool PaintMarqueeTextRole(WindowRenderScene& scene, const SkinRoleVisual& visual,
                          const RenderRect& rect, const std::u16string& text, uint32_t color,
                          uint8_t alpha, int32_t offset, const RenderRectF* clip);

// A line in the base colour, drawn again in the fill colour over its first fillWidth pixels in
// reading order (a right-to-left run fills from its right edge). A line wider than the rectangle
// shows its beginning: its left end, or its right end when it reads from the right.
void PaintKaraokeTextRole(WindowRenderScene& scene, const SkinRoleVisual& visual,
                          const RenderRect& rect, const std::u16string& text, uint32_t baseColor,
                          uint32_t fillColor, uint8_t alpha, int32_t fillWidth,
                          const RenderRectF* clip);

// A 270-degree ring of 18 segments (36 triangles) whose gap follows the start angle (degrees,
// counterclockwise on screen).
void DrawSpinnerArc(WindowRenderScene& scene, const RenderRect& rect, uint32_t color, uint8_t alpha,
                    float startDegrees);

// The gap after a scrolling marquee text before its second copy.
int32_t MarqueeGap(int32_t rectWidth);
