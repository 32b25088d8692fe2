/*
 * Builds the style record of a dialog from its kind, mode and DPI, and keeps the mode shared by
 * the dialogs. DialogsDark answers from the override, else from a cached desktop reading; changing
 * the override or reporting a desktop change calls the registered listeners, which are expected to
 * ask again.
 */
#include "dialogs/DialogStyle.h"

#include <algorithm>
#include <map>

#include "platform/window/WindowSystem.h"

namespace {

constexpr int32_t kBaseDpi = 96;
constexpr int32_t kScaledBox = 17;
constexpr int32_t kScaledInset = 3;
constexpr int32_t kScaledPen = 2;
constexpr int32_t kMinScaledInset = 2;
constexpr int32_t kMinScaledPen = 2;
constexpr int32_t kScaledGap = 8;

std::optional<bool> g_override;     // UI thread
std::optional<bool> g_desktopDark;  // read on first use
std::function<bool()> g_reader;     // tests' fake of the desktop
std::map<uint64_t, std::function<void()>> g_listeners;
// Ids start at 1, which leaves 0 free to mean no listener.
uint64_t g_nextListener = 1;

bool ReadDesktopDark() { return g_reader ? g_reader() : IsSystemDarkMode(); }

void Broadcast() {
  // A listener may remove itself (a dialog closing on a theme change): walk a copy.
  const auto listeners = g_listeners;
  for (const auto& [id, fn] : listeners) {
    // Skips a listener that an earlier one removed during this same walk.
    if (g_listeners.count(id)) fn();
  }
}

}  // namespace

int32_t MulDivRound(int32_t a, int32_t b, int32_t c) {
  if (c == 0) return 0;
  // The product is 64-bit so it cannot overflow. Halves round away from zero: 5 * 7 / 4 is (35 +
  // 2) / 4 = 9.
  const int64_t p = static_cast<int64_t>(a) * b;
  const int64_t half = (c > 0 ? c : -c) / 2;
  return static_cast<int32_t>((p >= 0 ? p + half : p - half) / c);
}

int32_t DialogStyle::BoxSide(int32_t clientHeight) const {
  // A box of 21 in a control 17 high becomes 15; heights of 2 or less keep the full box.
  if (!boxFitsClient || clientHeight - 2 <= 0) return box;
  return std::min(box, clientHeight - 2);
}

DialogStyle MakeDialogStyle(DialogStyleKind kind, bool dark, uint32_t dpi) {
  DialogStyle s;
  s.kind = kind;
  s.dpi = dpi == 0 ? kBaseDpi : dpi;
  s.palette = DialogPaletteFor(dark);
  s.palette.disabledText = kDialogDisabledText;
  const int32_t d = static_cast<int32_t>(s.dpi);
  switch (kind) {
    case DialogStyleKind::Plain:
    case DialogStyleKind::Equalizer:
      // Fixed pixel metrics.
      s.skipUnchangedMode = kind == DialogStyleKind::Equalizer;
      break;
    case DialogStyleKind::TagEditor:
    case DialogStyleKind::Settings:
      // At 144 DPI the box is 26, the inset 5, the pen 3 and the gap 12.
      s.box = MulDivRound(kScaledBox, d, kBaseDpi);
      s.boxFitsClient = true;
      s.markInset = std::max(kMinScaledInset, MulDivRound(kScaledInset, d, kBaseDpi));
      s.markPen = std::max(kMinScaledPen, MulDivRound(kScaledPen, d, kBaseDpi));
      s.captionGap = MulDivRound(kScaledGap, d, kBaseDpi);
      s.indeterminateFill = kind == DialogStyleKind::TagEditor;
      s.roundRadio = kind == DialogStyleKind::Settings;
      break;
  }
  return s;
}

uint32_t GetWindowDpi(zwin::WindowHandle window) {
  const zwin::WindowSystem* system = zwin::WindowSystem::Current();
  if (!system || window == 0 || !system->IsWindow(window)) return kBaseDpi;
  const uint32_t dpi = system->WindowDpi(window);
  return dpi == 0 ? kBaseDpi : dpi;
}

bool DialogsDark() {
  if (g_override) return *g_override;
  if (!g_desktopDark) g_desktopDark = ReadDesktopDark();
  return *g_desktopDark;
}

void SetDialogsDarkOverride(std::optional<bool> dark) {
  g_override = dark;
  Broadcast();
}

void NotifyDialogAppearanceChanged() {
  // The reading is renewed even under an override, ready for when that is lifted.
  g_desktopDark = ReadDesktopDark();
  Broadcast();
}

uint64_t AddDialogAppearanceListener(std::function<void()> changed) {
  const uint64_t id = g_nextListener++;
  g_listeners[id] = std::move(changed);
  return id;
}

void RemoveDialogAppearanceListener(uint64_t id) { g_listeners.erase(id); }

void SetDesktopDarkReader(std::function<bool()> reader) {
  g_reader = std::move(reader);
  // Forces a new reading at the next DialogsDark call; listeners are not told here.
  g_desktopDark.reset();
}
