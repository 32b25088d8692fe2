#pragma once
// How a kit dialog looks: the light or dark colours and the metrics of its check boxes and radio
// buttons, one record per dialog, made from the desktop's mode and the window's DPI. The three
// large dialogs (equalizer, tag editor, settings) differ in a few details; every other dialog
// takes the plain style. One painter (DialogControls) reads the record. UI thread.

#include <cstdint>
#include <functional>
#include <optional>

#include "platform/window/WindowTypes.h"
#include "windows/DialogTheme.h"

enum class DialogStyleKind { Plain, Equalizer, TagEditor, Settings };

inline constexpr uint32_t kDialogDisabledText = 0x8C8C8C;
inline constexpr uint32_t kDialogRadioOutline = 0x7D7D7D;

struct DialogStyle {
  DialogStyleKind kind = DialogStyleKind::Plain;
  DialogPalette palette;
  uint32_t dpi = 96;
  // Check boxes and radio buttons.
  int32_t box = 13;               // side, before the client-height limit
  bool boxFitsClient = false;     // the side is at most the control's height - 2
  int32_t markInset = 3;          // the mark inside the box
  int32_t markPen = 2;            // the check mark's pen
  int32_t captionGap = 6;         // box to caption
  bool indeterminateFill = true;  // the third state fills the box; false: no mark
  bool roundRadio = false;        // radio buttons are circles (else square like check boxes)
  // A theme change with the same mode keeps the brushes (the equalizer's rule).
  bool skipUnchangedMode = false;

  bool dark() const { return palette.dark; }
  // The box side for a control of this height.
  int32_t BoxSide(int32_t clientHeight) const;
};

// Rounds a * b / c to nearest, as the desktop's MulDiv; 0 when c is 0.
int32_t MulDivRound(int32_t a, int32_t b, int32_t c);

DialogStyle MakeDialogStyle(DialogStyleKind kind, bool dark, uint32_t dpi);

// The DPI of a window through the window layer; 96 without a window system or window.
uint32_t GetWindowDpi(zwin::WindowHandle window);

// --- the mode every kit dialog follows

// Dark or light now: the override when one is set, else the desktop's look as kept (taken on first
// use and again on every change notice; never waits for the desktop).
bool DialogsDark();
// --dark / --light and tests; nullopt follows the desktop again. Open dialogs re-theme.
void SetDialogsDarkOverride(std::optional<bool> dark);
// The desktop's look was kept anew (its first answer, the portal's signal): take it and re-theme
// open dialogs.
void NotifyDialogAppearanceChanged();
// Open dialogs hear of changes through this; the id removes the listener.
uint64_t AddDialogAppearanceListener(std::function<void()> changed);
void RemoveDialogAppearanceListener(uint64_t id);
// What reads the desktop's mode (tests install a fake; empty restores IsSystemDarkMode).
void SetDesktopDarkReader(std::function<bool()> reader);
