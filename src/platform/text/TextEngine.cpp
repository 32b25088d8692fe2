/*
 * Picks the process-wide text engine, an installed one before the FreeType one built on first use,
 * and swaps break characters for spaces in a line to be shaped.
 */
#include "platform/text/TextEngine.h"

#include <algorithm>
#include <atomic>

#include "platform/text/linux/FreeTypeTextEngine.h"

namespace ztext {

namespace {
std::atomic<TextEngine*> g_installed{nullptr};
}  // namespace

TextEngine& TextEngine::Instance() {
  if (TextEngine* engine = g_installed.load()) return *engine;
  static FreeTypeTextEngine real;
  return real;
}

std::u16string_view LineAsShaped(std::u16string_view text, std::u16string& buffer) {
  const auto breaks = [](char16_t c) {
    return c == u'\n' || c == u'\r' || c == u'\t' || c == u'\v' || c == u'\f' || c == 0x85 ||
           c == 0x2028 || c == 0x2029;
  };
  if (std::none_of(text.begin(), text.end(), breaks)) return text;
  buffer.assign(text);
  // The CR is looked up in text, since buffer[i - 1] is a space by then: "a\r\nb" becomes a,
  // space, LF, b, still four units.
  for (size_t i = 0; i < buffer.size(); ++i) {
    // The LF of a CR LF pair stays a control and takes no space.
    if (breaks(buffer[i]) && !(buffer[i] == u'\n' && i > 0 && text[i - 1] == u'\r')) buffer[i] = u' ';
  }
  return buffer;
}

void TextEngine::SetInstance(TextEngine* engine) { g_installed.store(engine); }

}  // namespace ztext
