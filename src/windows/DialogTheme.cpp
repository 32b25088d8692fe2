/*
 * Turns what the desktop reports into one dark-or-light answer and supplies the matching dialog
 * colours. The portal follower's callback gathers the colour scheme, the contrast setting and,
 * only without a clear preference, a GTK theme name; IsDarkAppearance judges them and the result
 * lands in one process-wide atomic flag. IsSystemDarkMode merely loads that flag, so readers never
 * touch the environment, the settings file or the bus. A counter under a mutex lets one caller
 * wait for the first answer, so the flag has to be stored before the counter rises.
 */
#include "windows/DialogTheme.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string_view>

#include "lib/dbus/PortalSettings.h"

namespace {

constexpr uint32_t kPortalDark = 1;
constexpr uint32_t kPortalLight = 2;
constexpr std::string_view kDarkSuffix = "-dark";

// Only text is folded to lower case, and only A to Z, so lowerSuffix must already be lower case.
// "Adwaita-Dark" loses its first 7 characters, and the remaining "-Dark" matches "-dark".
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

// The GTK theme GTK_THEME names ("Name" or "Name:variant"); empty when it names none.
std::string GtkThemeFromVariable(std::string_view v) {
  const size_t colon = v.find(':');
  if (colon == std::string_view::npos) return std::string(v);
  // "Adwaita:dark" names the dark variant.
  return std::string(v.substr(0, colon)) + (Trim(v.substr(colon + 1)) == "dark" ? "-dark" : "");
}

// The GTK settings file: $XDG_CONFIG_HOME/gtk-3.0/settings.ini, else under ~/.config.
std::string GtkSettingsFile() {
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
    return std::string(xdg) + "/gtk-3.0/settings.ini";
  if (const char* home = std::getenv("HOME"); home && *home)
    return std::string(home) + "/.config/gtk-3.0/settings.ini";
  return {};
}

// The "gtk-theme-name" of the settings file's [Settings] group; empty when there is none.
std::string ReadGtkThemeName(const std::string& file) {
  // An empty path and a file that cannot be opened end alike: no line is read and the name is
  // empty.
  if (file.empty()) return {};
  std::ifstream in(file);
  std::string line;
  bool inSettings = false;
  while (std::getline(in, line)) {
    const std::string_view l = Trim(line);
    if (!l.empty() && l.front() == '[') {
      // Every group header resets the flag, so a gtk-theme-name key under another group, or before
      // the first header, is passed over.
      inSettings = (l == "[Settings]");
      continue;
    }
    const size_t eq = l.find('=');
    if (!inSettings || eq == std::string_view::npos) continue;
    if (Trim(l.substr(0, eq)) == "gtk-theme-name") return std::string(Trim(l.substr(eq + 1)));
  }
  return {};
}

// Shared by the follower's thread, which writes it, and any thread that asks; false means light.
std::atomic<bool> g_keptDark{false};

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
    // Blue sits in the high byte: 0xFBF1E5 is red E5, green F1, blue FB, a pale blue. The greys
    // read the same in either order.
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
  // Reached for a missing scheme, for 0 and for any value other than 1 or 2, so an unknown value
  // counts as no preference.
  return EndsWithLower(a.gtkTheme, kDarkSuffix);
}

bool IsSystemDarkMode() { return g_keptDark.load(std::memory_order_acquire); }

void ForgetDesktopAppearance() { g_keptDark.store(false, std::memory_order_release); }

// Held through a shared_ptr by both the follower and its callback, so the callback never depends
// on the follower object itself.
struct DesktopAppearanceFollower::Answers {
  std::mutex mutex;  // guards count
  std::condition_variable kept;
  int count = 0;
};

DesktopAppearanceFollower::DesktopAppearanceFollower(std::function<void()> kept)
    : answers_(std::make_shared<Answers>()) {
  // The variable is read here, on the caller's thread; the file on the follower's, when needed.
  const char* variable = std::getenv("GTK_THEME");
  // A GTK_THEME that is set but empty counts as unset, and the settings file is used.
  const bool themed = variable && *variable;
  std::string theme = themed ? GtkThemeFromVariable(variable) : std::string();
  std::string file = themed ? std::string() : GtkSettingsFile();
  portal_ = std::make_unique<zdbus::PortalAppearanceFollower>(
      [kept = std::move(kept), theme = std::move(theme), file = std::move(file),
       answers = answers_](const zdbus::PortalAppearance& portal) {
        DesktopAppearance a;
        a.colorScheme = portal.colorScheme;
        a.highContrast = portal.highContrast;
        // A non-empty file path marks the settings file as the source. It is read anew on each
        // answer without a preference, so an edited theme name is picked up with the next answer.
        if (a.colorScheme != kPortalDark && a.colorScheme != kPortalLight)
          a.gtkTheme = file.empty() ? theme : ReadGtkThemeName(file);
        // Stored before the count rises and before kept runs, so both a woken waiter and kept see
        // the new look.
        g_keptDark.store(IsDarkAppearance(a), std::memory_order_release);
        {
          std::lock_guard<std::mutex> lock(answers->mutex);
          ++answers->count;
        }
        answers->kept.notify_all();
        // Runs after the lock is released, so kept may take its time without holding up a waiter.
        if (kept) kept();
      });
  // Started last, once portal_ is set and the callback owns all it needs.
  portal_->Start();
}

DesktopAppearanceFollower::~DesktopAppearanceFollower() { portal_->Stop(); }

bool DesktopAppearanceFollower::WaitForFirstAnswer(int timeoutMs) {
  std::unique_lock<std::mutex> lock(answers_->mutex);
  // The count is tested before sleeping, so an answer that came earlier returns true at once. On a
  // timeout the result is that same test, so false means no answer yet.
  return answers_->kept.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                 [this] { return answers_->count > 0; });
}
