#pragma once
// A text engine that draws through another one (the real engine by default) and keeps, for each
// draw, the characters it put down from left to right: the character each glyph cluster starts
// with, once per cluster. A right-to-left word drawn correctly thus reads backwards.

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "lib/text/Utf.h"
#include "platform/text/TextEngine.h"
#include "platform/text/linux/FreeTypeTextEngine.h"

namespace ztest {

// A title holding a Hebrew word among Latin words and numbers, and the characters it shows left to
// right. Its first letter is Hebrew, so it reads from the right: the Hebrew word reads backwards,
// "Art 1" stands at the left end and the number "001." at the right.
inline const std::u16string kMixedTitle = u"001. \u05E9\u05DC\u05D5\u05DD 123 - Art 1";
inline const std::u16string kMixedTitleDrawn = u"Art 1 - 123 \u05DD\u05D5\u05DC\u05E9 .001";
// The Arabic lyric line with a Latin word and a number, and its characters left to right: the
// line reads from the right, the number at its left end.
inline const std::u16string kArabicLine =
    u"\u0645\u0631\u062D\u0628\u0627 Hello \u064A\u0627 \u0639\u0627\u0644\u0645 2024";
inline const std::u16string kArabicLineDrawn =
    u"2024 \u0645\u0644\u0627\u0639 \u0627\u064A Hello \u0627\u0628\u062D\u0631\u0645";

class DrawnText final : public ztext::TextEngine {
 public:
  explicit DrawnText(ztext::TextEngine* inner = nullptr) : inner_(inner ? *inner : real_) {}

  void ShapeLine(const ztext::FontSpec& font, std::u16string_view text,
                 zicu::ParagraphDirection direction, ztext::ShapedText& out) override {
    inner_.ShapeLine(font, text, direction, out);
    std::lock_guard lock(mutex_);
    texts_[out.glyphs.data()] = std::u16string(text);
  }
  ztext::FontMetrics Metrics(const ztext::FontSpec& font) override { return inner_.Metrics(font); }
  void DrawGlyphs(const ztext::ShapedText& text, size_t first, size_t last, int32_t penX,
                  int32_t baselineY, ztext::TextMask& mask) override {
    {
      std::lock_guard lock(mutex_);
      const auto found = texts_.find(text.glyphs.data());
      std::u16string line;
      if (found != texts_.end()) {
        const std::u16string& source = found->second;
        for (size_t g = first; g < last && g < text.glyphs.size(); ++g) {
          const uint32_t cluster = text.glyphs[g].cluster;
          if (g > first && text.glyphs[g - 1].cluster == cluster) continue;
          if (cluster < source.size()) line += source[cluster];
        }
      }
      drawn_.push_back(std::move(line));
    }
    inner_.DrawGlyphs(text, first, last, penX, baselineY, mask);
  }
  std::u16string FontName(const ztext::ShapedFont& font) const override {
    return inner_.FontName(font);
  }

  // Each draw's characters, in the order drawn.
  std::vector<std::u16string> Drawn() const {
    std::lock_guard lock(mutex_);
    return drawn_;
  }
  // The draws, one a line, in UTF-8 (for a failure's message).
  std::string Listed() const {
    std::string out;
    for (const std::u16string& d : Drawn()) out += WideToUtf8(d) + "\n";
    return out;
  }
  // Whether some draw put down exactly these characters.
  bool Drew(const std::u16string& line) const {
    std::lock_guard lock(mutex_);
    for (const std::u16string& d : drawn_)
      if (d == line) return true;
    return false;
  }

 private:
  ztext::FreeTypeTextEngine real_;
  ztext::TextEngine& inner_;
  mutable std::mutex mutex_;
  // The text last shaped into each glyph array (which stays when a shaped text is moved).
  std::map<const ztext::ShapedGlyph*, std::u16string> texts_;
  std::vector<std::u16string> drawn_;
};

}  // namespace ztest
