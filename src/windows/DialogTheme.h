#pragma once
// The palette of our small widget kit (message box, prompts) and of unskinned menus, in the
// desktop's light or dark mode, and the one test of that mode for the whole program.

#include <cstdint>
#include <optional>
#include <string>

// Colours 0x00BBGGRR. Button colours are those of push buttons.
struct DialogPalette {
  bool dark = false;
  uint32_t background = 0;
  uint32_t editBackground = 0;
  uint32_t text = 0;
  uint32_t disabledText = 0;
  uint32_t button = 0;
  uint32_t buttonHot = 0;
  uint32_t buttonPressed = 0;
  uint32_t buttonBorder = 0;
};

DialogPalette DialogPaletteFor(bool dark);

// What the desktop says about its look. colorScheme is the desktop portal's
// "org.freedesktop.appearance" "color-scheme" (0 no preference, 1 dark, 2 light), nullopt when
// there is no portal or the value cannot be read. gtkTheme is the GTK theme name, empty if unknown.
struct DesktopAppearance {
  bool highContrast = false;
  std::optional<uint32_t> colorScheme;
  std::string gtkTheme;
};

// High contrast → light; the portal's 1 → dark, 2 → light; otherwise (no portal, no preference) a
// GTK theme name ending in "-dark" (case-insensitive) → dark; otherwise light.
bool IsDarkAppearance(const DesktopAppearance& appearance);

// Reads the desktop's appearance: the portal on the session bus (a short call), the GTK_THEME
// variable, else the "gtk-theme-name" of $XDG_CONFIG_HOME/gtk-3.0/settings.ini.
DesktopAppearance ReadDesktopAppearance();

// IsDarkAppearance(ReadDesktopAppearance()).
bool IsSystemDarkMode();
