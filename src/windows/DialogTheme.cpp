#include "windows/DialogTheme.h"

#include <cstdlib>
#include <fstream>
#include <string_view>

#include "lib/dbus/PortalSettings.h"

namespace {

constexpr uint32_t kPortalDark = 1;
constexpr uint32_t kPortalLight = 2;
constexpr std::string_view kDarkSuffix = "-dark";

bool EndsWithLower(std::string_view text, std::string_view lowerSuffix) {
  if (text.size() < lowerSuffix.size()) return false;
  text.remove_prefix(text.size() - lowerSuffix.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lowerSuffix[i]) return false;
  }
  return true;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) {
    s.remove_prefix(1);
  }
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
    s.remove_suffix(1);
  }
  return s;
}

// The GTK theme named by GTK_THEME ("Name" or "Name:variant"), else by the settings file.
std::string ReadGtkThemeName() {
  if (const char* env = std::getenv("GTK_THEME"); env && *env) {
    std::string_view v(env);
    const size_t colon = v.find(':');
    if (colon != std::string_view::npos) {
      // "Adwaita:dark" names the dark variant.
      return std::string(v.substr(0, colon)) + (Trim(v.substr(colon + 1)) == "dark" ? "-dark" : "");
    }
    return std::string(v);
  }
  std::string dir;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) {
    dir = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    dir = std::string(home) + "/.config";
  } else {
    return {};
  }
  std::ifstream in(dir + "/gtk-3.0/settings.ini");
  std::string line;
  bool inSettings = false;
  while (std::getline(in, line)) {
    const std::string_view l = Trim(line);
    if (!l.empty() && l.front() == '[') {
      inSettings = (l == "[Settings]");
      continue;
    }
    const size_t eq = l.find('=');
    if (!inSettings || eq == std::string_view::npos) continue;
    if (Trim(l.substr(0, eq)) == "gtk-theme-name") return std::string(Trim(l.substr(eq + 1)));
  }
  return {};
}

}  // namespace

DialogPalette DialogPaletteFor(bool dark) {
  DialogPalette p;
  p.dark = dark;
  if (dark) {
    p.background = 0x202020;
    p.editBackground = 0x2D2D2D;
    p.text = 0xF0F0F0;
    p.disabledText = 0x8C8C8C;
    p.button = 0x3E3E3E;
    p.buttonHot = 0x4E4E4E;
    p.buttonPressed = 0x303030;
    p.buttonBorder = 0x646464;
  } else {
    // The light look of the classic desktop: face, window and text colours.
    p.background = 0xF0F0F0;
    p.editBackground = 0xFFFFFF;
    p.text = 0x000000;
    p.disabledText = 0x6D6D6D;
    p.button = 0xE1E1E1;
    p.buttonHot = 0xFBF1E5;
    p.buttonPressed = 0xF7E4CC;
    p.buttonBorder = 0xADADAD;
  }
  return p;
}

bool IsDarkAppearance(const DesktopAppearance& a) {
  if (a.highContrast) return false;
  if (a.colorScheme == kPortalDark) return true;
  if (a.colorScheme == kPortalLight) return false;
  return EndsWithLower(a.gtkTheme, kDarkSuffix);
}

DesktopAppearance ReadDesktopAppearance() {
  DesktopAppearance a;
  const zdbus::PortalAppearance portal = zdbus::ReadPortalAppearance();
  a.colorScheme = portal.colorScheme;
  a.highContrast = portal.highContrast;
  if (a.colorScheme != kPortalDark && a.colorScheme != kPortalLight) a.gtkTheme = ReadGtkThemeName();
  return a;
}

bool IsSystemDarkMode() { return IsDarkAppearance(ReadDesktopAppearance()); }
