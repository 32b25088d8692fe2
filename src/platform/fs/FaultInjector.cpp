/*
 * Decides whether a file operation is to fail, and with which errno. InjectedFault asks the
 * environment's rule first and turns to the installed hook when that gives 0. The rule is parsed
 * once into a static, while the hook can be replaced at any time under the mutex.
 */
#include "platform/fs/FaultInjector.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "lib/text/PathBytes.h"

namespace zfs {

namespace {

std::atomic<bool> g_installed{false};
std::mutex g_mutex;  // guards g_injector
std::shared_ptr<FaultInjector> g_injector;

constexpr char kEnvironmentFault[] = "ZELVO_FS_FAULT";

// The refused writes ZELVO_FS_FAULT asks for: an errno and the folder it applies under; or a kill
// at the first write there.
struct EnvironmentFault {
  int error = 0;
  bool kill = false;
  std::u16string folder;

  EnvironmentFault() {
    const char* value = std::getenv(kEnvironmentFault);
    if (!value) return;
    const char* colon = std::strchr(value, ':');
    // Without a colon or a path after it, error stays 0 and kill false, so InjectedFault skips the
    // rule.
    if (!colon || colon[1] == '\0') return;
    const std::string name(value, colon);
    kill = name == "KILL";
    error = name == "ENOSPC" ? ENOSPC : name == "EROFS" ? EROFS : name == "EACCES" ? EACCES : 0;
    folder = PathFromBytes(colon + 1);
    while (folder.size() > 1 && folder.back() == u'/') folder.pop_back();
  }

  int Fault(FsOp op, std::u16string_view path) const {
    // Matches whole path components: folder /tmp/a covers /tmp/a and /tmp/a/x, but not /tmp/ab,
    // where the next character is not a slash.
    if (!path.starts_with(folder) ||
        (path.size() > folder.size() && path[folder.size()] != u'/' && folder != u"/")) {
      return 0;
    }
    if (kill && op == FsOp::Write) ::raise(SIGKILL);
    // A file or folder closed to the process: nothing there opens, reads or lists.
    if (error == EACCES)
      return op == FsOp::Open || op == FsOp::Read || op == FsOp::List ? error : 0;
    switch (op) {
      case FsOp::Write:
      case FsOp::Flush:
        return error;
      case FsOp::OpenForWrite:
      case FsOp::Rename:
      case FsOp::Remove:
      case FsOp::CreateDirectory:
      case FsOp::Copy:
        // ENOSPC lets these through, so a file can still be opened for writing and fails at its
        // first write.
        return error == EROFS ? error : 0;
      default:
        return 0;
    }
  }
};

const EnvironmentFault& Environment() {
  static const EnvironmentFault fault;
  return fault;
}

}  // namespace

void SetFaultInjector(FaultInjector injector) {
  std::lock_guard<std::mutex> g(g_mutex);
  if (injector) {
    g_injector = std::make_shared<FaultInjector>(std::move(injector));
    g_installed.store(true, std::memory_order_release);
  } else {
    g_injector.reset();
    g_installed.store(false, std::memory_order_release);
  }
}

int InjectedFault(FsOp op, std::u16string_view path) {
  if (const EnvironmentFault& environment = Environment();
      environment.error != 0 || environment.kill) {
    if (int err = environment.Fault(op, path)) return err;
  }
  // This flag spares the mutex while no hook is installed.
  if (!g_installed.load(std::memory_order_acquire)) return 0;
  std::shared_ptr<FaultInjector> hook;
  {
    std::lock_guard<std::mutex> g(g_mutex);
    // The copy keeps the hook alive once the lock is released, so it runs outside the mutex and
    // may be replaced meanwhile.
    hook = g_injector;
  }
  return hook ? (*hook)(op, path) : 0;
}

}  // namespace zfs
