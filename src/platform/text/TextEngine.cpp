#include "platform/text/TextEngine.h"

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

void TextEngine::SetInstance(TextEngine* engine) { g_installed.store(engine); }

}  // namespace ztext
