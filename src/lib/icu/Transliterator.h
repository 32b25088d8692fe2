#pragma once
// ICU script transforms ("Han-Latin", "Any-Latin", ...) behind an owning handle.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zicu {

class Transliterator {
 public:
  // Opens the transform with the ICU id; empty when ICU does not know it.
  static std::optional<Transliterator> Open(std::string_view id);

  // The text through the transform.
  std::u16string Apply(std::u16string_view text) const;

 private:
  // ICU's UTransliterator is an opaque void pointer.
  struct Closer {
    void operator()(void* t) const noexcept;
  };
  explicit Transliterator(void* t) : handle_(t) {}
  std::unique_ptr<void, Closer> handle_;
};

// The text in canonical decomposition (NFD); the text itself when ICU cannot normalise it.
std::u16string DecomposeCanonical(std::u16string_view text);
// The first code point of c's canonical decomposition ('u' for 'ü'); c itself when it has none.
char32_t CanonicalBaseOf(char32_t c);
// c with the combining marks of its canonical decomposition taken off ('Α' for 'Ά', 'Е' for 'Ё',
// 'ا' for 'أ'); c itself when it has none, or when its decomposition holds more than marks after
// its first code point (a Hangul syllable stays a syllable).
char32_t WithoutMarks(char32_t c);

}  // namespace zicu
