#pragma once
// A session bus of the test's own: a dbus-daemon whose configuration activates no service, made the
// process's session bus (DBUS_SESSION_BUS_ADDRESS) for its life. A name a test takes on it is free
// whatever runs on the run's or the desktop's bus (a real desktop portal, a file manager, a tray),
// and nothing the test asks for starts a real service on it.

#include <sys/types.h>

#include <memory>
#include <string>

#include "support/TempDir.h"

namespace ztest {

class PrivateSessionBus {
 public:
  PrivateSessionBus();
  ~PrivateSessionBus();
  PrivateSessionBus(const PrivateSessionBus&) = delete;
  PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

  // The daemon answered and is the session bus now; why not otherwise.
  bool Started() const { return !address_.empty(); }
  const std::string& Why() const { return why_; }
  const std::string& Address() const { return address_; }

 private:
  TempDir dir_;
  pid_t daemon_ = -1;
  std::string address_;
  std::string why_;
  std::unique_ptr<ScopedEnv> env_;
};

}  // namespace ztest
