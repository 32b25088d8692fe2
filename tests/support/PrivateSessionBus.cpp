#include "support/PrivateSessionBus.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace ztest {

namespace {

// An upper bound for a loaded machine; the wait ends when the daemon prints its address.
constexpr int kAddressWaitMs = 20000;
constexpr int kAddressFd = 3;

// A session bus without service directories: nothing is ever started on it.
std::string BusConfig(const std::string& folder) {
  return R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=)" +
         folder + R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
}

}  // namespace

PrivateSessionBus::PrivateSessionBus() {
  const std::string config = (dir_.Path() / "bus.conf").string();
  WriteFile(config, BusConfig(dir_.Str()));
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
    why_ = "no pipe";
    return;
  }
  // What the daemon says goes to a file of its own: the reason when it fails, not noise in the
  // test's output.
  const std::string log = (dir_.Path() / "bus.log").string();
  const std::string configArg = "--config-file=" + config;
  const std::string printArg = "--print-address=" + std::to_string(kAddressFd);
  daemon_ = ::fork();
  if (daemon_ == 0) {
    ::setpgid(0, 0);
    ::dup2(pipeFds[1], kAddressFd);  // dup2 clears close-on-exec
    const int err = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (err >= 0) ::dup2(err, STDERR_FILENO);
    ::execlp("dbus-daemon", "dbus-daemon", configArg.c_str(), "--nofork", "--nopidfile",
             printArg.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(pipeFds[1]);
  if (daemon_ < 0) {
    ::close(pipeFds[0]);
    why_ = "fork failed";
    return;
  }
  // The address is whole once its line ends; the pipe closes early when the daemon fails.
  std::string line;
  char buffer[256];
  for (;;) {
    pollfd p{pipeFds[0], POLLIN, 0};
    const int ready = ::poll(&p, 1, kAddressWaitMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    const ssize_t n = ::read(pipeFds[0], buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    line.append(buffer, static_cast<size_t>(n));
    if (line.find('\n') != std::string::npos) break;
  }
  ::close(pipeFds[0]);
  const size_t end = line.find('\n');
  if (end == std::string::npos || end == 0) {
    why_ = "dbus-daemon printed no address (is it installed?): " + ReadFile(log);
    return;
  }
  address_ = line.substr(0, end);
  env_ = std::make_unique<ScopedEnv>("DBUS_SESSION_BUS_ADDRESS", address_.c_str());
}

PrivateSessionBus::~PrivateSessionBus() {
  env_.reset();
  if (daemon_ > 0) {
    ::kill(-daemon_, SIGTERM);
    ::waitpid(daemon_, nullptr, 0);
  }
}

}  // namespace ztest
