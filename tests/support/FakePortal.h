#pragma once
// A desktop portal's appearance settings (org.freedesktop.portal.Settings Read and SettingChanged
// of "org.freedesktop.appearance") on the test's session bus; use it on a PrivateSessionBus, where
// no real portal holds or takes the name. It may hold its answers to Read until the test lets
// them go, as a portal the bus is still starting does. Header-only: the test executables that use
// it link sdbus-c++ through the libraries under test.

#include <sdbus-c++/sdbus-c++.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ztest {

class FakePortal {
 public:
  static constexpr const char* kName = "org.freedesktop.portal.Desktop";
  static constexpr const char* kInterface = "org.freedesktop.portal.Settings";
  static constexpr const char* kNamespace = "org.freedesktop.appearance";

  FakePortal(uint32_t scheme, uint32_t contrast, bool holdAnswers = false)
      : scheme_(scheme), contrast_(contrast), hold_(holdAnswers) {
    connection_ = sdbus::createSessionBusConnection(kName);
    object_ = sdbus::createObject(*connection_, "/org/freedesktop/portal/desktop");
    object_->registerMethod("Read")
        .onInterface(kInterface)
        .implementedAs([this](sdbus::Result<sdbus::Variant>&& result, const std::string& ns,
                              const std::string& key) {
          std::unique_lock<std::mutex> lock(mutex_);
          ++reads_;
          changed_.notify_all();
          if (hold_) {
            held_.push_back({std::move(result), ns, key});
            return;
          }
          const Held read{std::move(result), ns, key};
          Answer(read);
        });
    object_->registerSignal("SettingChanged")
        .onInterface(kInterface)
        .withParameters<std::string, std::string, sdbus::Variant>();
    object_->finishRegistration();
    connection_->enterEventLoopAsync();
  }
  ~FakePortal() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      held_.clear();
    }
    object_.reset();
    connection_->leaveEventLoop();
    connection_->releaseName(kName);
  }

  // Reads asked so far.
  int Reads() {
    std::lock_guard<std::mutex> lock(mutex_);
    return reads_;
  }
  // Waits until at least n reads were asked (timeoutMs bounds a loaded machine); true when they
  // were.
  bool WaitForReads(int n, int timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return reads_ >= n; });
  }
  // Answers the held reads and every later one at once.
  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    hold_ = false;
    for (const Held& read : held_) Answer(read);
    held_.clear();
  }
  // The setting changes and the portal says so.
  void Change(const std::string& key, uint32_t value) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (key == "color-scheme") scheme_ = value;
      if (key == "contrast") contrast_ = value;
    }
    object_->emitSignal("SettingChanged")
        .onInterface(kInterface)
        .withArguments(std::string(kNamespace), key, sdbus::Variant(value));
  }

 private:
  struct Held {
    sdbus::Result<sdbus::Variant> result;
    std::string ns;
    std::string key;
  };

  // Under the lock. The portal wraps the value in a second variant.
  void Answer(const Held& read) {
    if (read.ns == kNamespace && read.key == "color-scheme") {
      read.result.returnResults(sdbus::Variant(sdbus::Variant(scheme_)));
    } else if (read.ns == kNamespace && read.key == "contrast") {
      read.result.returnResults(sdbus::Variant(sdbus::Variant(contrast_)));
    } else {
      read.result.returnError(sdbus::Error("org.freedesktop.portal.Error.NotFound", "no such key"));
    }
  }

  std::unique_ptr<sdbus::IConnection> connection_;
  std::unique_ptr<sdbus::IObject> object_;
  std::mutex mutex_;  // guards everything below
  std::condition_variable changed_;
  uint32_t scheme_;
  uint32_t contrast_;
  bool hold_;
  int reads_ = 0;
  std::vector<Held> held_;
};

}  // namespace ztest
