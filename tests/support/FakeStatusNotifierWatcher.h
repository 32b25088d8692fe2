#pragma once
// A StatusNotifierWatcher on the test's own session bus (PrivateSessionBus) that records the
// item registered with it and clicks the item as a tray host does. Header-only: the test
// executables that use it link sdbus-c++ through the application libraries.

#include <sdbus-c++/sdbus-c++.h>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace ztest {

class FakeStatusNotifierWatcher {
 public:
  FakeStatusNotifierWatcher() {
    connection_ = sdbus::createSessionBusConnection("org.kde.StatusNotifierWatcher");
    object_ = sdbus::createObject(*connection_, "/StatusNotifierWatcher");
    object_->registerMethod("RegisterStatusNotifierItem")
        .onInterface("org.kde.StatusNotifierWatcher")
        .implementedAs([this](const std::string& service) {
          std::lock_guard<std::mutex> lock(mutex_);
          registered_ = service;
        });
    object_->finishRegistration();
    connection_->enterEventLoopAsync();
  }
  ~FakeStatusNotifierWatcher() {
    object_.reset();
    connection_->leaveEventLoop();
    connection_->releaseName("org.kde.StatusNotifierWatcher");
  }
  std::string Registered() {
    std::lock_guard<std::mutex> lock(mutex_);
    return registered_;
  }
  // A click on the icon; the reply is not awaited (the item answers on the UI loop the test
  // pumps).
  void Activate(const std::string& service) { Call(service, "Activate", 0, 0); }
  // The icon's menu asked for at a screen point.
  void ContextMenu(const std::string& service, int32_t x, int32_t y) {
    Call(service, "ContextMenu", x, y);
  }
  // The icon's menu asked for as a tray host asks, on a connection of its own: the call waits
  // for the item's answer, at most timeoutMs. True when the answer came.
  static bool ContextMenuAnswered(const std::string& service, int32_t x, int32_t y, int timeoutMs) {
    try {
      auto host = sdbus::createSessionBusConnection();
      auto item = sdbus::createProxy(*host, service, "/StatusNotifierItem");
      item->callMethod("ContextMenu")
          .onInterface("org.kde.StatusNotifierItem")
          .withTimeout(std::chrono::milliseconds(timeoutMs))
          .withArguments(x, y);
      return true;
    } catch (const sdbus::Error&) {
      return false;
    }
  }

 private:
  void Call(const std::string& service, const char* method, int32_t x, int32_t y) {
    auto item = sdbus::createProxy(*connection_, service, "/StatusNotifierItem");
    item->callMethod(method)
        .onInterface("org.kde.StatusNotifierItem")
        .withArguments(x, y)
        .dontExpectReply();
  }

  std::unique_ptr<sdbus::IConnection> connection_;
  std::unique_ptr<sdbus::IObject> object_;
  std::mutex mutex_;
  std::string registered_;
};

}  // namespace ztest
