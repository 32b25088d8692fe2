#pragma once
// Keeps the dialogs in the desktop's look: while it lives, the desktop's look is followed off the
// UI thread (DialogTheme.h), and each answer kept reaches NotifyDialogAppearanceChanged
// (DialogStyle.h) from the window system's loop, so open dialogs re-theme. UI thread; the UI thread
// never waits for an answer: until the first one comes the look is light.

#include <cstdint>
#include <memory>

class DesktopAppearanceFollower;
namespace zsys {
class WakeEvent;
}
namespace zwin {
class WindowSystem;
}

class DialogAppearanceWatch {
 public:
  explicit DialogAppearanceWatch(zwin::WindowSystem& system);
  ~DialogAppearanceWatch();
  DialogAppearanceWatch(const DialogAppearanceWatch&) = delete;
  DialogAppearanceWatch& operator=(const DialogAppearanceWatch&) = delete;

  // Readable once an answer was kept and not yet told to the dialogs (-1 when none can be
  // watched), for a wait on it.
  int Fd() const;
  // A one-shot run that opens its dialog once the desktop's look is known: waits at most
  // timeoutMs for the first answer and tells the dialogs. Never in an interactive run.
  bool WaitForFirstAnswer(int timeoutMs);

 private:
  zwin::WindowSystem& system_;
  std::unique_ptr<zsys::WakeEvent> wake_;
  std::unique_ptr<DesktopAppearanceFollower> follower_;
  uint64_t fdWatch_ = 0;
};
