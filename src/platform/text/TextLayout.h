#pragma once
// Text laid into a box by format flags (TextFlags.h), as the skin painters draw it: one line or
// lines broken at spaces, aligned, cut with an ellipsis, measured or drawn into a coverage mask.

#include <cstdint>
#include <string_view>

#include "platform/text/TextEngine.h"

namespace ztext {

struct TextExtent {
  int32_t width = 0;
  int32_t height = 0;
};

// The shaped advance of a single line in whole pixels (0 for empty text).
int32_t MeasureTextExtent(TextEngine& engine, const FontSpec& font, std::u16string_view text);
// The same of a text shaped already.
int32_t ShapedExtent(const ShapedText& shaped);

// Lays text into the box (0, 0, width, height) by the flags:
// - DT_SINGLELINE: one line; DT_LEFT/DT_CENTER/DT_RIGHT and DT_TOP/DT_VCENTER/DT_BOTTOM place
//   it; with DT_END_ELLIPSIS a line wider than the box ends in U+2026 at a grapheme boundary.
// - otherwise: lines at line feeds; with DT_WORDBREAK also at spaces to fit the width (with
//   DT_EDITCONTROL a word wider than the box is split at grapheme boundaries); lines stack from
//   the top, each aligned horizontally.
// With DT_CALCRECT nothing is drawn. Otherwise the text is drawn into the mask when one is given
// (clipped to it). The result is the extent of the laid-out text: the widest line and the lines'
// height (line count x the font's line height).
TextExtent DrawText(TextEngine& engine, const FontSpec& font, std::u16string_view text,
                    int32_t width, int32_t height, uint32_t flags, TextMask* mask);

// DrawText with DT_SINGLELINE of a text the engine shaped already in that font, so that a text
// measured before it is drawn is shaped once.
TextExtent DrawShapedLine(TextEngine& engine, const FontSpec& font, std::u16string_view text,
                          const ShapedText& shaped, int32_t width, int32_t height, uint32_t flags,
                          TextMask* mask);

}  // namespace ztext
