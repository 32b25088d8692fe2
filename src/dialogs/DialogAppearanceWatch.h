#pragma once
// Keeps open dialogs in the desktop's look: while it lives, the portal's change of the colour
// scheme or contrast reaches NotifyDialogAppearanceChanged (DialogStyle.h) from the window
// system's loop. UI thread.

#include <cstdint>
#include <memory>

namespace zdbus {
class PortalAppearanceWatch;
}
namespace zwin {
class WindowSystem;
}

class DialogAppearanceWatch {
 public:
  // Starts hearing the portal on the session bus; without one nothing is heard.
  explicit DialogAppearanceWatch(zwin::WindowSystem& system);
  ~DialogAppearanceWatch();
  DialogAppearanceWatch(const DialogAppearanceWatch&) = delete;
  DialogAppearanceWatch& operator=(const DialogAppearanceWatch&) = delete;

  bool Listening() const { return fdWatch_ != 0; }
  // The bus connection's descriptor (-1 when not listening), for a wait on it.
  int Fd() const;

 private:
  zwin::WindowSystem& system_;
  std::unique_ptr<zdbus::PortalAppearanceWatch> watch_;
  uint64_t fdWatch_ = 0;
};
