#pragma once
// Directory watchers that report what a test pushes. While a SimWatchHub lives, every
// DirectoryWatcher::Create gives a simulated watcher registered with it; the test then pushes
// changes, overflows and lost roots by path, and each watcher whose roots hold the path reports
// them from its next Wait. Roots can be made to fail as a missing folder or the watch limit would.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fs/DirectoryWatcher.h"

namespace zfs {

class SimWatchHub {
 public:
  // Installs the hub as the watcher factory.
  SimWatchHub();
  // Restores the backend; watchers still alive report nothing more and no longer block.
  ~SimWatchHub();
  SimWatchHub(const SimWatchHub&) = delete;
  SimWatchHub& operator=(const SimWatchHub&) = delete;

  // AddRoot of a folder that starts with prefix fails with this status.
  void FailRoots(std::u16string prefix, WatchStatus status);
  // Hands a change to every watched root that holds the path (directly in it, or anywhere below
  // it when recursive). False when no root holds it.
  bool PushChange(ChangeAction action, std::u16string_view path, bool isDirectory = false);
  // Events of the root folder were lost / the root folder went away. False when it is not watched.
  bool PushOverflow(std::u16string_view root);
  bool PushLost(std::u16string_view root);

  // Folders the live watchers watch, in the order they were added.
  std::vector<std::u16string> WatchedRoots() const;
  // Blocks (in real time, bounded) until exactly n roots are watched. False on time-out.
  bool WaitForWatchedRoots(size_t n, int realTimeoutMs = 5000) const;
  // Blocks (in real time, bounded) until every pushed change was collected by a Wait.
  bool WaitUntilCollected(int realTimeoutMs = 5000) const;
  // Watchers created so far.
  int WatchersCreated() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace zfs
