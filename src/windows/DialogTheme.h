#pragma once
// The palette of our small widget kit (message box, prompts) and of unskinned menus, in the
// desktop's light or dark mode, and the one test of that mode for the whole program: the answer
// a follower keeps, read off the UI thread, so that no paint, dialog or menu waits on the bus.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace zdbus {
class PortalAppearanceFollower;
}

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

// The desktop's look as last kept by a DesktopAppearanceFollower: light until its first answer,
// and light in a process that follows nothing. Any thread; never waits.
bool IsSystemDarkMode();
// Forgets what was kept (light again). Tests.
void ForgetDesktopAppearance();

// Follows the desktop's look off the UI thread: reads it once at the start (the portal over the
// session bus, then the GTK theme name when the portal gives no preference) and again after every
// change the portal announces; keeps each answer for IsSystemDarkMode and then runs `kept` on its
// own thread. The GTK_THEME variable and the settings file's place are taken at construction.
class DesktopAppearanceFollower {
 public:
  explicit DesktopAppearanceFollower(std::function<void()> kept);
  // Nothing is kept and `kept` never runs once this returns; never waits on another process.
  ~DesktopAppearanceFollower();
  DesktopAppearanceFollower(const DesktopAppearanceFollower&) = delete;
  DesktopAppearanceFollower& operator=(const DesktopAppearanceFollower&) = delete;

  // Waits at most timeoutMs for the first answer to be kept; true once it was. Only for a
  // one-shot run that draws nothing before it (never an interactive UI thread).
  bool WaitForFirstAnswer(int timeoutMs);

 private:
  struct Answers;
  std::shared_ptr<Answers> answers_;
  std::unique_ptr<zdbus::PortalAppearanceFollower> portal_;
};
