#include "windows/TrayIcon.h"

#include <unistd.h>

#include <chrono>
#include <sdbus-c++/sdbus-c++.h>
#include <tuple>
#include <vector>

#include "platform/window/WindowSystem.h"

namespace {

constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kIconName = "audio-x-generic";
constexpr auto kRegisterTimeout = std::chrono::milliseconds(1000);

}  // namespace

TrayIcon::TrayIcon() = default;

TrayIcon::~TrayIcon() { Remove(); }

bool TrayIcon::Add(zwin::WindowSystem& system, std::string title, Callbacks callbacks) {
  if (connection_) return Shown();
  const std::string service = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";
  try {
    auto connection = sdbus::createSessionBusConnection(service);
    auto object = sdbus::createObject(*connection, kItemPath);
    object->registerMethod("Activate").onInterface(kItemInterface).implementedAs(
        [this](int32_t, int32_t) {
          if (callbacks_.activate) callbacks_.activate();
        });
    object->registerMethod("SecondaryActivate").onInterface(kItemInterface).implementedAs(
        [this](int32_t, int32_t) {
          if (callbacks_.activate) callbacks_.activate();
        });
    object->registerMethod("ContextMenu").onInterface(kItemInterface).implementedAs(
        [this](int32_t x, int32_t y) {
          if (callbacks_.contextMenu) callbacks_.contextMenu({x, y});
        });
    object->registerMethod("Scroll").onInterface(kItemInterface).implementedAs(
        [](int32_t, const std::string&) {});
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

    // No watcher on the bus: the call fails and there is no tray.
    auto watcher = sdbus::createProxy(*connection, kWatcherName, kWatcherPath);
    watcher->callMethod("RegisterStatusNotifierItem")
        .onInterface(kWatcherName)
        .withTimeout(kRegisterTimeout)
        .withArguments(service);

    title_ = std::move(title);
    callbacks_ = std::move(callbacks);
    service_ = service;
    system_ = &system;
    connection_ = std::move(connection);
    object_ = std::move(object);
    watch_ = system.WatchFd(connection_->getEventLoopPollData().fd, [this] { Dispatch(); });
    Dispatch();  // anything that came in during the registration
    return true;
  } catch (const sdbus::Error&) {
    return false;
  }
}

void TrayIcon::Dispatch() {
  if (!connection_ || dispatching_) return;
  dispatching_ = true;
  try {
    while (!removePending_ && connection_->processPendingRequest()) {
    }
  } catch (const sdbus::Error&) {
    // A broken connection: the icon is gone.
  }
  dispatching_ = false;
  if (removePending_) Remove();
}

void TrayIcon::Remove() {
  if (dispatching_) {
    removePending_ = true;
    return;
  }
  removePending_ = false;
  if (system_ && watch_) system_->UnwatchFd(watch_);
  watch_ = 0;
  system_ = nullptr;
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
  system.Show(main, system.IsMinimized(main) ? zwin::ShowCommand::Restore : zwin::ShowCommand::Show);
  system.SetFocus(main);
  if (showSatellites) showSatellites();
}
