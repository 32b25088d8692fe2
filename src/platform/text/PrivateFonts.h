#pragma once
// Fonts registered for this process only (a skin's font files, a font scheme's font file). Text
// drawing looks families up by name afterwards; the fonts are gone when the process ends or when
// they are removed again.

#include <string>
#include <string_view>

namespace ztext {

class PrivateFonts {
 public:
  virtual ~PrivateFonts() = default;

  // Registers a font file for this process. Returns the number of font files added: 1 on success,
  // 0 when the file is missing or not a font. Registering the same file again adds a reference.
  virtual int AddFontFile(std::u16string_view path) = 0;
  // Drops one reference of a registered file; the font goes away with the last one. False when the
  // file was not registered.
  virtual bool RemoveFontFile(std::u16string_view path) = 0;

  // The process-wide registry: fontconfig's application font set unless a test installed another.
  static PrivateFonts& Instance();
  // Installs a registry (nullptr restores the real one). The caller keeps ownership.
  static void SetInstance(PrivateFonts* fonts);
};

}  // namespace ztext
