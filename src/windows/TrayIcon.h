#pragma once
// The tray icon: a StatusNotifierItem on the session bus ("org.kde.StatusNotifierItem-<pid>-1",
// object /StatusNotifierItem) registered with the desktop's StatusNotifierWatcher. Activate
// restores the main window, ContextMenu opens our menu once the call was answered (a tray host
// waits for the answer). Without a bus or a watcher there is no tray, and minimising to the tray
// minimises instead; a watcher that appears later (a tray host started after the player) is
// registered with when its name appears on the bus. The connection is made on a thread of its own
// (that waits on the bus daemon); from then on its descriptor joins the UI loop's idle wait, so
// every call arrives on the UI thread, and no call waits for an answer: the watcher's comes
// through the loop.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "lib/dbus/BackgroundConnection.h"
#include "platform/window/WindowTypes.h"

namespace sdbus {
class IConnection;
class IObject;
class IProxy;
}  // namespace sdbus

namespace zsys {
class WakeEvent;
}
namespace zwin {
class WindowSystem;
}

class TrayIcon {
 public:
  struct Callbacks {
    std::function<void()> activate;                       // a click on the icon
    std::function<void(zwin::Point screen)> contextMenu;  // the icon's menu at a screen point
  };

  TrayIcon();
  ~TrayIcon();
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;

  // Starts exporting the item and registering it; the icon shows once the connection is made and
  // a watcher took the item, rounds of the loop later. True when already shown. Without a
  // session bus nothing is left behind; without a watcher the item waits on the bus for one.
  bool Add(zwin::WindowSystem& system, std::string title, Callbacks callbacks);
  // Takes the icon away; from inside one of its callbacks, once that callback has returned.
  void Remove();
  // Registered with a watcher: the desktop shows the icon.
  bool Shown() const { return connection_ != nullptr && registered_ && !removePending_; }
  // The connection is being made, or the watcher's answer is awaited.
  bool Pending() const { return connecting_ || registering_; }
  // The item's bus name while shown.
  const std::string& ServiceName() const { return service_; }

 private:
  // The loop takes the connection made on the thread over, exports the item and registers it.
  void TakeConnection();
  void Dispatch();
  // Asks the watcher now on the bus to show the item; the answer arrives through Dispatch.
  void RegisterAsync();
  // Opens the menus asked for while the bus was being served (their calls answered by now).
  void RunPendingMenus();

  bool dispatching_ = false;
  bool menuOpen_ = false;       // a menu callback runs (its loop may dispatch the bus)
  bool removePending_ = false;  // Remove was called from inside a bus callback
  bool registered_ = false;     // a watcher took the item
  bool registering_ = false;    // the watcher's answer is awaited
  bool menuPending_ = false;    // ContextMenu was called; the menu opens after the answer
  zwin::Point menuAt_{};
  bool connecting_ = false;  // the connection is being made
  zwin::WindowSystem* system_ = nullptr;
  uint64_t watch_ = 0;
  zdbus::BackgroundConnection pending_;
  std::unique_ptr<zsys::WakeEvent> wake_;  // the made connection waits for the loop
  uint64_t wakeWatch_ = 0;
  std::string service_;
  std::string title_;
  Callbacks callbacks_;
  std::unique_ptr<sdbus::IConnection> connection_;
  std::unique_ptr<sdbus::IObject> object_;
  std::unique_ptr<sdbus::IProxy> watcher_;
};

// The main window's minimise: with minimizeToTray and a shown tray icon it hides the window
// (hideSatellites runs first) and returns true; otherwise it minimises the window and returns
// false.
bool MinimizeMainWindow(zwin::WindowSystem& system, zwin::WindowHandle main, bool minimizeToTray,
                        const TrayIcon& tray, const std::function<void()>& hideSatellites);
// Shows and focuses the main window again (after a hide or a minimise); showSatellites runs last.
void RestoreMainWindow(zwin::WindowSystem& system, zwin::WindowHandle main,
                       const std::function<void()>& showSatellites);
