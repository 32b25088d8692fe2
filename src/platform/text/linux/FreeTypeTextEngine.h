#pragma once
// The real text engine. A FontSpec resolves through fontconfig, the application's private fonts
// first: a family fontconfig does not know (as "Segoe UI") becomes the default sans family;
// weight and slant pick the nearest face, with synthetic bold (weight 600 and up on a lighter
// face) and synthetic oblique. Characters the face lacks fall back per character to the first
// font of fontconfig's sorted list for the request that has them. HarfBuzz shapes each run of one
// font and one direction; FreeType renders grey antialiased glyphs. Faces are cached per file,
// index, size and synthetic style. One mutex guards everything.

#include <memory>

#include "platform/text/TextEngine.h"

namespace ztext {

class FreeTypeTextEngine final : public TextEngine {
 public:
  FreeTypeTextEngine();
  ~FreeTypeTextEngine() override;
  FreeTypeTextEngine(const FreeTypeTextEngine&) = delete;
  FreeTypeTextEngine& operator=(const FreeTypeTextEngine&) = delete;

  void ShapeLine(const FontSpec& font, std::u16string_view text, zicu::ParagraphDirection direction,
                 ShapedText& out) override;
  FontMetrics Metrics(const FontSpec& font) override;
  void DrawGlyphs(const ShapedText& text, size_t first, size_t last, int32_t penX,
                  int32_t baselineY, TextMask& mask) override;
  std::u16string FontName(const ShapedFont& font) const override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace ztext
