#pragma once
// The small modal progress window of long operations: a caption with the title, a status line, a
// bar (0..1000, or a marquee while the total is unknown) and a Cancel button, drawn in the dialog
// palette. While it shows, the application's windows are disabled; closing it enables them again
// and brings the owner back to the front. Cancel, the close box, Escape and a close request all
// cancel: the window hides at once and says "cancelling" while the caller winds the work down.
// UI thread only.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dialogs/CaptionDrag.h"
#include "platform/window/WindowTypes.h"
#include "windows/DialogTheme.h"

class DialogCanvas;

inline constexpr int32_t kProgressWidth = 420;
inline constexpr int32_t kProgressHeight = 140;
inline constexpr int32_t kProgressRange = 1000;
inline constexpr uint32_t kProgressMarqueeStepMs = 30;
inline constexpr char kProgressWindowClass[] = "ZelvoRipProgress";

// The windows a modal dialog disables besides its owner (the main window, open satellites). The
// application installs the list; without one only the owner is disabled.
using AppWindowList = std::function<std::vector<zwin::WindowHandle>()>;
void SetDialogAppWindows(AppWindowList list);
std::vector<zwin::WindowHandle> DialogAppWindows();
// The palette the progress window paints with: the dialogs' mode (DialogsDark); tests may set it.
DialogPalette CurrentDialogPalette();
void SetDialogPaletteForTesting(const DialogPalette* palette);

class ProgressWindow {
 public:
  ProgressWindow();
  ~ProgressWindow();
  ProgressWindow(const ProgressWindow&) = delete;
  ProgressWindow& operator=(const ProgressWindow&) = delete;

  // Makes and shows the window centred on the owner (on the primary monitor without one) and
  // disables the application's windows. False without a window system or when the window cannot
  // be made.
  bool Create(zwin::WindowHandle owner, std::u16string_view title, std::u16string_view status);
  // A new status text (null keeps the old), done of total: total > 0 sets the bar to
  // min(max(done, 0), total) * 1000 / total, total <= 0 runs the marquee.
  void Update(int32_t done, int32_t total, const char16_t* text);
  // One round of the window loop without waiting; false once cancelled (also by a quit met
  // here, which is posted again for the outer loop).
  bool PumpMessages();
  // Destroys the window, enables what it disabled and brings the owner (or the one given) back.
  void Close(zwin::WindowHandle bringBack = 0);

  // What the user did: Cancel, the close box, Escape or a close request.
  void Cancel();
  bool Cancelled() const { return cancelled_.load(); }
  bool QuitSeen() const { return quitSeen_; }

  // --- what it shows, for callers and tests
  zwin::WindowHandle Window() const { return window_; }
  int32_t BarPosition() const { return position_; }
  bool Marquee() const { return marquee_; }
  const std::u16string& Status() const { return status_; }
  const std::u16string& Title() const { return title_; }
  bool CancelEnabled() const { return cancelEnabled_; }
  const std::vector<zwin::WindowHandle>& Disabled() const { return disabled_; }

  // The innermost progress window showing, or null.
  static ProgressWindow* Active();

  // Draws the window as it is now into top-down BGRA rows (for the window and for tests).
  void Render(std::vector<uint8_t>* bgra) const;
  // The parts, in window pixels.
  static constexpr int32_t kInset = 16;
  static zwin::ScreenRect CancelButtonRect();

 private:
  class Handler;
  friend class Handler;

  // Everything drawn but the bar; a paint where only the bar changed redraws just the bar.
  struct Look {
    std::u16string title;
    std::u16string status;
    bool cancelEnabled = true;
    bool cancelHot = false;
    bool cancelPressed = false;
    bool closeHot = false;
    bool dark = false;
    bool operator==(const Look&) const = default;
  };
  Look CurrentLook() const;

  void Paint();
  // Draws the window as it is now over every pixel of the canvas.
  void Draw(DialogCanvas& canvas) const;
  // Draws the bar (track, fill or marquee segment) over every pixel of its rectangle.
  void DrawBar(DialogCanvas& canvas) const;
  void OnMouse(const zwin::MouseEvent& event);
  void OnKey(const zwin::KeyEvent& event);
  void OnTimer();

  zwin::WindowHandle window_ = 0;
  zwin::WindowHandle owner_ = 0;
  std::shared_ptr<Handler> handler_;
  std::vector<zwin::WindowHandle> disabled_;
  std::atomic<bool> cancelled_{false};
  bool quitSeen_ = false;
  std::u16string title_;
  std::u16string status_;
  int32_t position_ = 0;
  bool marquee_ = false;
  int32_t marqueeOffset_ = 0;
  bool cancelEnabled_ = true;
  bool cancelHot_ = false;
  bool cancelPressed_ = false;
  bool closeHot_ = false;
  CaptionDrag captionDrag_;
  ProgressWindow* outer_ = nullptr;  // the Active() before this one
  uint64_t appearanceListener_ = 0;  // while the window shows
  // The frame the window paints into, made at its first paint and drawn over at each.
  std::unique_ptr<DialogCanvas> canvas_;
  Look painted_;  // what the canvas shows besides the bar
};
