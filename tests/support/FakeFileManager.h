#pragma once
// A file manager on the test's own session bus (PrivateSessionBus): it answers
// org.freedesktop.FileManager1.ShowItems and records the URIs it was asked to show. Header-only:
// the test executables that use it link sdbus-c++ through the libraries under test.

#include <sdbus-c++/sdbus-c++.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ztest {

class FakeFileManager {
 public:
  FakeFileManager() {
    connection_ = sdbus::createSessionBusConnection("org.freedesktop.FileManager1");
    object_ = sdbus::createObject(*connection_, "/org/freedesktop/FileManager1");
    object_->registerMethod("ShowItems")
        .onInterface("org.freedesktop.FileManager1")
        .implementedAs([this](const std::vector<std::string>& uris, const std::string&) {
          std::lock_guard<std::mutex> lock(mutex_);
          shown_.insert(shown_.end(), uris.begin(), uris.end());
          changed_.notify_all();
        });
    object_->finishRegistration();
    connection_->enterEventLoopAsync();
  }
  ~FakeFileManager() {
    object_.reset();
    connection_->leaveEventLoop();
    connection_->releaseName("org.freedesktop.FileManager1");
  }
  std::vector<std::string> Shown() {
    std::lock_guard<std::mutex> lock(mutex_);
    return shown_;
  }
  // True once something was asked to be shown (timeout bounds a loaded machine).
  template <typename Duration>
  bool WaitForShown(Duration timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [this] { return !shown_.empty(); });
  }

 private:
  std::unique_ptr<sdbus::IConnection> connection_;
  std::unique_ptr<sdbus::IObject> object_;
  std::mutex mutex_;  // guards shown_
  std::condition_variable changed_;
  std::vector<std::string> shown_;
};

}  // namespace ztest
