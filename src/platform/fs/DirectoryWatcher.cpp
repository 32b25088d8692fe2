/*
 * Creates watchers from the installed factory or, without one, from the inotify backend.
 */
#include "platform/fs/DirectoryWatcher.h"

#include <mutex>

#include "platform/fs/linux/InotifyWatcher.h"

namespace zfs {

namespace {

std::mutex g_factoryMutex;  // guards g_factory
DirectoryWatcher::Factory g_factory;

}  // namespace

std::unique_ptr<DirectoryWatcher> DirectoryWatcher::Create() {
  {
    std::lock_guard<std::mutex> lock(g_factoryMutex);
    // The factory runs with the mutex held, so it must not call Create or SetFactory itself.
    if (g_factory) return g_factory();
  }
  auto watcher = std::make_unique<InotifyWatcher>();
  if (!watcher->Valid()) return nullptr;
  return watcher;
}

void DirectoryWatcher::SetFactory(Factory factory) {
  std::lock_guard<std::mutex> lock(g_factoryMutex);
  g_factory = std::move(factory);
}

}  // namespace zfs
