#pragma once
// Reads the desktop portal's appearance settings over the session bus.

#include <cstdint>
#include <optional>

namespace zdbus {

struct PortalAppearance {
  // "org.freedesktop.appearance" "color-scheme": 0 no preference, 1 dark, 2 light; nullopt when
  // there is no bus, no portal or no such value.
  std::optional<uint32_t> colorScheme;
  // "contrast" 1 = high contrast; false when unknown.
  bool highContrast = false;
};

// One short blocking call per value on a fresh session-bus connection; never throws.
PortalAppearance ReadPortalAppearance();

}  // namespace zdbus
