/*
 * Works out a full set of menu colours from the few a skin may name. ReadMenuSkinInput parses the
 * skin's properties into optional values, and ResolveMenuSkinColors fills each gap by contrast or
 * by mixing colours already settled. PlainMenuColors sends the dialog palette through the same
 * resolver, so unskinned menus follow the same rules.
 */
#include "windows/MenuSkinColors.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "foundation/CssColor.h"
#include "skin/SkinPackage.h"
#include "windows/DialogTheme.h"

namespace {

constexpr uint32_t kLightTextOnDark = 0xF0F0F0;
constexpr uint32_t kDarkTextOnLight = 0x202020;
constexpr uint32_t kLightBackground = 0xF5F5F5;
// Blue is the high byte here, so this is a dark grey with a slight blue tint: red 30, green 30,
// blue 34.
constexpr uint32_t kDarkBackground = 0x221E1E;
constexpr uint32_t kHotTextOnDark = 0xFFFFFF;
constexpr uint32_t kHotTextOnLight = 0x101010;
constexpr double kHotMix = 0.42;
constexpr double kDisabledMix = 0.55;
constexpr double kSeparatorMix = 0.72;
constexpr int kDarkThreshold = 140;

uint32_t Channel(uint32_t c, int shift) { return (c >> shift) & 0xFF; }

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Only text is folded to lower case; the second argument must be lower case already.
bool EqualsLower(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (Lower(text[i]) != lower[i]) return false;
  }
  return true;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

// Green weighs most: pure green gives 150 and counts as light, while pure red gives 76 and counts
// as dark.
bool IsDarkColor(uint32_t color) {
  const int r = static_cast<int>(Channel(color, 0));
  const int g = static_cast<int>(Channel(color, 8));
  const int b = static_cast<int>(Channel(color, 16));
  return (30 * r + 59 * g + 11 * b) / 100 < kDarkThreshold;
}

uint32_t LerpColor(uint32_t a, uint32_t b, double t) {
  t = std::clamp(t, 0.0, 1.0);
  uint32_t out = 0;
  for (int shift : {0, 8, 16}) {
    const double ca = Channel(a, shift);
    const double cb = Channel(b, shift);
    // Going from 240 to 30 with t 0.72 gives 88.8, which is stored as 89.
    const auto c = static_cast<uint32_t>(std::lround(ca + (cb - ca) * t));
    out |= std::min<uint32_t>(c, 255) << shift;
  }
  return out;
}

MenuBackdropFit ParseMenuBackdropFit(std::string_view text) {
  text = Trim(text);
  if (EqualsLower(text, "contain") || EqualsLower(text, "letterbox")) return MenuBackdropFit::Contain;
  if (EqualsLower(text, "fill") || EqualsLower(text, "stretch")) return MenuBackdropFit::Stretch;
  return MenuBackdropFit::Cover;
}

bool ResolveMenuSkinColors(const MenuSkinInput& in, MenuSkinColors* out) {
  MenuSkinColors c;
  // Two given colours are taken as they are, with no check of their contrast; only a missing one
  // is chosen to suit the other.
  if (in.background && in.text) {
    c.background = *in.background;
    c.text = *in.text;
  } else if (in.background) {
    c.background = *in.background;
    c.text = IsDarkColor(c.background) ? kLightTextOnDark : kDarkTextOnLight;
  } else if (in.text) {
    c.text = *in.text;
    c.background = IsDarkColor(c.text) ? kLightBackground : kDarkBackground;
  } else if (in.backdropLoaded) {
    c.background = kDarkBackground;
    c.text = kLightTextOnDark;
  } else {
    // Hot, disabled or separator colours alone do not make a menu style.
    return false;
  }
  // The order matters, since the hot text is judged against the hot background just settled. On
  // the dark background, accent 0xA8F04E mixes to red 50, green 118, blue 90; its brightness of 94
  // is below 140, so the hot text is white.
  c.hotBackground = in.hotBackground.value_or(LerpColor(c.background, in.accent, kHotMix));
  c.hotText = in.hotText.value_or(IsDarkColor(c.hotBackground) ? kHotTextOnDark : kHotTextOnLight);
  // Both mixes start from the text, so the separator at 0.72 lies nearer the background than
  // disabled text at 0.55.
  c.disabledText = in.disabledText.value_or(LerpColor(c.text, c.background, kDisabledMix));
  c.separator = in.separator.value_or(LerpColor(c.text, c.background, kSeparatorMix));
  c.checkMark = c.text;
  c.hasBackdrop = in.backdropLoaded;
  c.fit = ParseMenuBackdropFit(in.fit);
  *out = c;
  return true;
}

// The returned fit is a view into fitStorage, which must outlive the result and stay unmodified
// while it is in use.
MenuSkinInput ReadMenuSkinInput(const SkinPackage& package, uint32_t accent, bool backdropLoaded,
                                std::string* fitStorage) {
  MenuSkinInput in;
  std::optional<uint32_t> background;
  // A translucent colour is laid over the menu's background: menus are opaque windows.
  auto read = [&](std::string_view name) -> std::optional<uint32_t> {
    const std::string text = package.RootString(name);
    uint32_t color = 0;
    uint8_t alpha = 0xFF;
    if (!ParseCssColor(text, &color, &alpha)) return std::nullopt;
    if (alpha != 0xFF && background) color = LerpColor(*background, color, alpha / 255.0);
    return color;
  };
  in.background = read("menu-bg");
  // This has to follow the first read and precede the others: they blend over it. The background
  // itself has nothing beneath it, so its own alpha is dropped. White at alpha 128 over black
  // becomes 128 per channel.
  background = in.background;
  in.text = read("menu-fg");
  in.hotBackground = read("menu-hot-bg");
  in.hotText = read("menu-hot-fg");
  in.disabledText = read("menu-disabled-fg");
  in.separator = read("menu-separator");
  in.backdropLoaded = backdropLoaded;
  in.accent = accent;
  *fitStorage = package.RootString("menu-backdrop-fit");
  in.fit = *fitStorage;
  return in;
}

MenuSkinColors PlainMenuColors(bool dark) {
  const DialogPalette p = DialogPaletteFor(dark);
  MenuSkinInput in;
  in.background = p.background;
  in.text = p.text;
  in.hotBackground = p.buttonHot;
  in.disabledText = p.disabledText;
  in.accent = p.buttonHot;
  MenuSkinColors c;
  // Background and text are both set, so this cannot return false and c is filled. The hot text
  // and the separator are left for the resolver to derive.
  ResolveMenuSkinColors(in, &c);
  return c;
}
