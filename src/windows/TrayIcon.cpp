#include "windows/TrayIcon.h"

#include <unistd.h>

#include <sdbus-c++/sdbus-c++.h>
#include <chrono>
#include <tuple>
#include <vector>

#include "platform/sys/WakeEvent.h"
#include "platform/window/WindowSystem.h"

namespace {

constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kIconName = "audio-x-generic";
// The tray host's answer arrives through the loop; a host that does not answer in this time
// shows no icon.
constexpr auto kRegisterTimeout = std::chrono::milliseconds(1000);
// The bus tells when the watcher's name gets (or loses) an owner.
constexpr const char* kWatcherOwnerMatch =
    "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
    "interface='org.freedesktop.DBus',member='NameOwnerChanged',"
    "arg0='org.kde.StatusNotifierWatcher'";

}  // namespace

TrayIcon::TrayIcon() = default;

TrayIcon::~TrayIcon() { Remove(); }

bool TrayIcon::Add(zwin::WindowSystem& system, std::string title, Callbacks callbacks) {
  if (connection_ || connecting_) return Shown();
  title_ = std::move(title);
  callbacks_ = std::move(callbacks);
  service_ = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";
  system_ = &system;
  // The connection, its name and the watcher's match wait on the bus daemon: they are made on a
  // thread, and the loop takes the connection over once it is ready.
  wake_ = std::make_unique<zsys::WakeEvent>();
  if (wake_->Fd() < 0) {
    Remove();
    return false;
  }
  connecting_ = true;
  wakeWatch_ = system.WatchFd(wake_->Fd(), [this] { TakeConnection(); });
  zsys::WakeEvent* wake = wake_.get();
  pending_.Start(
      service_,
      [this](sdbus::IConnection& connection) {
        // A tray host that starts later takes the watcher's name: the item registers then; one
        // that goes away takes the icon with it. Heard once the loop serves the connection.
        connection.addMatch(
            kWatcherOwnerMatch,
            [this](sdbus::Message& message) {
              std::string name;
              std::string oldOwner;
              std::string newOwner;
              message >> name >> oldOwner >> newOwner;
              registered_ = false;
              if (!newOwner.empty()) RegisterAsync();
            },
            sdbus::floating_slot);
      },
      [wake] { wake->Signal(); });
  return false;
}

void TrayIcon::TakeConnection() {
  if (!wake_ || !wake_->Take()) return;
  std::unique_ptr<sdbus::IConnection> connection = pending_.Take();
  if (!connection) {
    // Without a bus there is no tray.
    if (pending_.Done()) Remove();
    return;
  }
  connecting_ = false;
  if (system_ && wakeWatch_) system_->UnwatchFd(wakeWatch_);
  wakeWatch_ = 0;
  try {
    // Exporting the item and making the watcher's proxy ask the bus nothing.
    auto object = sdbus::createObject(*connection, kItemPath);
    object->registerMethod("Activate")
        .onInterface(kItemInterface)
        .implementedAs([this](int32_t, int32_t) {
          if (callbacks_.activate) callbacks_.activate();
        });
    object->registerMethod("SecondaryActivate")
        .onInterface(kItemInterface)
        .implementedAs([this](int32_t, int32_t) {
          if (callbacks_.activate) callbacks_.activate();
        });
    // The menu runs its own loop until it closes: the call is answered first, the menu opens
    // once the bus has been served (RunPendingMenus).
    object->registerMethod("ContextMenu")
        .onInterface(kItemInterface)
        .implementedAs([this](int32_t x, int32_t y) {
          menuPending_ = true;
          menuAt_ = {x, y};
        });
    object->registerMethod("Scroll")
        .onInterface(kItemInterface)
        .implementedAs([](int32_t, const std::string&) {});
    object->registerProperty("Category").onInterface(kItemInterface).withGetter([] {
      return std::string("ApplicationStatus");
    });
    object->registerProperty("Id").onInterface(kItemInterface).withGetter([] {
      return std::string("zelvo");
    });
    object->registerProperty("Title").onInterface(kItemInterface).withGetter([this] {
      return title_;
    });
    object->registerProperty("Status").onInterface(kItemInterface).withGetter([] {
      return std::string("Active");
    });
    object->registerProperty("IconName").onInterface(kItemInterface).withGetter([] {
      return std::string(kIconName);
    });
    object->registerProperty("ItemIsMenu").onInterface(kItemInterface).withGetter([] {
      return false;
    });
    object->finishRegistration();
    auto watcher = sdbus::createProxy(*connection, kWatcherName, kWatcherPath);
    connection_ = std::move(connection);
    object_ = std::move(object);
    watcher_ = std::move(watcher);
    watch_ = system_->WatchFd(connection_->getEventLoopPollData().fd, [this] { Dispatch(); });
  } catch (const sdbus::Error&) {
    Remove();
    return;
  }
  // A watcher on the bus now shows the icon once it answers; without one the item waits for a
  // watcher to appear.
  RegisterAsync();
  Dispatch();  // anything that came in meanwhile
}

void TrayIcon::RegisterAsync() {
  if (!watcher_) return;
  try {
    watcher_->callMethodAsync("RegisterStatusNotifierItem")
        .onInterface(kWatcherName)
        .withTimeout(kRegisterTimeout)
        .withArguments(service_)
        .uponReplyInvoke([this](const sdbus::Error* error) {
          registered_ = error == nullptr;
          registering_ = false;
        });
    registering_ = true;
  } catch (const sdbus::Error&) {
    registered_ = false;
    registering_ = false;
  }
}

void TrayIcon::Dispatch() {
  if (!connection_ || dispatching_) return;
  dispatching_ = true;
  try {
    // Until nothing is left: the last round also sends the answers still queued.
    while (!removePending_ && connection_->processPendingRequest()) {
    }
  } catch (const sdbus::Error&) {
    // A broken connection: the icon is gone.
  }
  dispatching_ = false;
  if (removePending_) {
    if (!menuOpen_) Remove();
    return;
  }
  RunPendingMenus();
}

void TrayIcon::RunPendingMenus() {
  // A menu asked for while one is open waits for it to close.
  if (menuOpen_) return;
  while (menuPending_ && !removePending_ && connection_) {
    menuPending_ = false;
    menuOpen_ = true;
    if (callbacks_.contextMenu) callbacks_.contextMenu(menuAt_);
    menuOpen_ = false;
  }
  if (removePending_) Remove();
}

void TrayIcon::Remove() {
  if (dispatching_ || menuOpen_) {
    removePending_ = true;
    return;
  }
  removePending_ = false;
  registered_ = false;
  registering_ = false;
  menuPending_ = false;
  if (system_ && watch_) system_->UnwatchFd(watch_);
  watch_ = 0;
  pending_.Abandon();  // before the wake-up it signals
  if (system_ && wakeWatch_) system_->UnwatchFd(wakeWatch_);
  wakeWatch_ = 0;
  wake_.reset();
  connecting_ = false;
  system_ = nullptr;
  watcher_.reset();  // before the connection it uses
  object_.reset();
  connection_.reset();
  service_.clear();
  callbacks_ = {};
}

bool MinimizeMainWindow(zwin::WindowSystem& system, zwin::WindowHandle main, bool minimizeToTray,
                        const TrayIcon& tray, const std::function<void()>& hideSatellites) {
  if (!system.IsWindow(main)) return false;
  if (!minimizeToTray || !tray.Shown()) {
    system.Show(main, zwin::ShowCommand::Minimize);
    return false;
  }
  if (hideSatellites) hideSatellites();
  system.Show(main, zwin::ShowCommand::Hide);
  return true;
}

void RestoreMainWindow(zwin::WindowSystem& system, zwin::WindowHandle main,
                       const std::function<void()>& showSatellites) {
  if (!system.IsWindow(main)) return;
  system.Show(main,
              system.IsMinimized(main) ? zwin::ShowCommand::Restore : zwin::ShowCommand::Show);
  system.SetFocus(main);
  if (showSatellites) showSatellites();
}
