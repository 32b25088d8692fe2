/*
 * Hands out the process's font registry: an installed override if there is one, else a
 * fontconfig-backed one built on first use.
 */
#include "platform/text/PrivateFonts.h"

#include <atomic>

#include "platform/text/linux/FontconfigPrivateFonts.h"

namespace ztext {

namespace {
std::atomic<PrivateFonts*> g_installed{nullptr};
}  // namespace

PrivateFonts& PrivateFonts::Instance() {
  if (PrivateFonts* fonts = g_installed.load()) return *fonts;
  static FontconfigPrivateFonts real;
  return real;
}

void PrivateFonts::SetInstance(PrivateFonts* fonts) { g_installed.store(fonts); }

}  // namespace ztext
