#include "platform/fs/FaultInjector.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace zfs {

namespace {

std::atomic<bool> g_installed{false};
std::mutex g_mutex;  // guards g_injector
std::shared_ptr<FaultInjector> g_injector;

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
  if (!g_installed.load(std::memory_order_acquire)) return 0;
  std::shared_ptr<FaultInjector> hook;
  {
    std::lock_guard<std::mutex> g(g_mutex);
    hook = g_injector;
  }
  return hook ? (*hook)(op, path) : 0;
}

}  // namespace zfs
