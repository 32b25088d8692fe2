#pragma once
// The colours of skinned popup menus, read from the skin's :root custom properties, and the
// palette of unskinned menus and of our small widget kit (see DialogTheme.h).

#include <cstdint>
#include <optional>
#include <string_view>

class SkinPackage;

enum class MenuBackdropFit : uint8_t { Cover = 0, Contain = 1, Stretch = 2 };

// Colours are 0x00BBGGRR.
struct MenuSkinColors {
  uint32_t background = 0;
  uint32_t text = 0;
  uint32_t hotBackground = 0;
  uint32_t hotText = 0;
  uint32_t disabledText = 0;
  uint32_t separator = 0;
  uint32_t checkMark = 0;
  bool hasBackdrop = false;
  MenuBackdropFit fit = MenuBackdropFit::Cover;
};

// What a skin says about its menus; an absent or unparsable colour is nullopt.
struct MenuSkinInput {
  std::optional<uint32_t> background;      // "menu-bg"
  std::optional<uint32_t> text;            // "menu-fg"
  std::optional<uint32_t> hotBackground;   // "menu-hot-bg"
  std::optional<uint32_t> hotText;         // "menu-hot-fg"
  std::optional<uint32_t> disabledText;    // "menu-disabled-fg"
  std::optional<uint32_t> separator;       // "menu-separator"
  bool backdropLoaded = false;             // "menu-bg-image" named an image that loaded
  std::string_view fit;                    // "menu-backdrop-fit"
  uint32_t accent = 0xA8F04E;              // the skin's accent colour
};

// (30 R + 59 G + 11 B) / 100 < 140, in integers.
bool IsDarkColor(uint32_t color);
// Per channel a + (b - a) * t, rounded; t is clamped to 0..1.
uint32_t LerpColor(uint32_t a, uint32_t b, double t);
// "contain"/"letterbox" → Contain, "fill"/"stretch" → Stretch, anything else → Cover (ASCII
// case-insensitive).
MenuBackdropFit ParseMenuBackdropFit(std::string_view text);

// The menu colours of a skin; false (and out unchanged) when the skin has no menu style: neither
// "menu-bg", "menu-fg" nor a loaded backdrop image.
bool ResolveMenuSkinColors(const MenuSkinInput& input, MenuSkinColors* out);

// Reads the menu properties of a package (colours that are not colours count as absent) and
// resolves them. backdropLoaded tells whether the caller could load "menu-bg-image".
MenuSkinInput ReadMenuSkinInput(const SkinPackage& package, uint32_t accent, bool backdropLoaded,
                                std::string* fitStorage);

// The unskinned menu look: the dialog palette of the light or dark mode.
MenuSkinColors PlainMenuColors(bool dark);
