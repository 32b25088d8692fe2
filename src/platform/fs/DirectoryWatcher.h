#pragma once
// Change notifications for folder trees. A watcher holds any number of root folders and reports,
// per root, which paths were added, removed, modified or renamed, when events were lost (the root
// must be rescanned), and when the root itself went away.
//
// The Linux backend is inotify: one watch per directory of a recursive root, watches added for
// directories that are created or moved in and dropped for those moved out, and the watches of a
// renamed directory report its new path. Its limit is the kernel's watch limit; reaching it leaves
// the rest of the tree unwatched and says so in the root's status. The simulator of sim/ reports
// what a test pushes.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zfs {

enum class ChangeAction : uint32_t {
  Added = 1,
  Removed = 2,
  Modified = 3,
  RenamedOld = 4,  // the old name of a rename
  RenamedNew = 5,  // the new name of a rename
};

struct ChangeRecord {
  ChangeAction action = ChangeAction::Modified;
  std::u16string path;  // the root as added joined with the path below it
  bool isDirectory = false;
};

// What one wait collected for one root.
struct ChangeBatch {
  size_t root = 0;         // index of the root in the order of AddRoot calls
  bool overflow = false;   // events of this root were lost: rescan it
  bool lost = false;       // the root itself was deleted, moved or unmounted: no longer watched
  bool unwatched = false;  // a directory that came in could not be watched (the watch limit)
  std::vector<ChangeRecord> records;
};

// How adding a root went.
struct WatchStatus {
  uint32_t winError = 0;           // why the root could not be watched at all (0: it is watched)
  bool limitReached = false;       // the watch limit left part of the tree unwatched
  uint64_t limit = 0;              // the watch limit in force (0: unknown)
  uint64_t directoriesNeeded = 0;  // directories of the root's tree, watched or not
};

class DirectoryWatcher {
 public:
  using Factory = std::function<std::unique_ptr<DirectoryWatcher>()>;

  virtual ~DirectoryWatcher() = default;

  // Starts watching a folder, and every directory below it when recursive. False when the folder
  // is not watched or only partly (status says which); a partly watched root still reports. The
  // root index of the next call is the number of earlier calls, successful or not.
  virtual bool AddRoot(std::u16string_view folder, bool recursive, WatchStatus* status) = 0;
  // Blocks until changes arrive or Wake is called, then appends what it collected (possibly
  // nothing). False when the watcher broke and will report nothing more.
  virtual bool Wait(std::vector<ChangeBatch>* out) = 0;
  // Makes the current or next Wait return. Any thread.
  virtual void Wake() = 0;

  // A new watcher of the installed factory, else of the backend (nullptr when it cannot start).
  static std::unique_ptr<DirectoryWatcher> Create();
  // Installs a factory (an empty one restores the backend).
  static void SetFactory(Factory factory);
};

}  // namespace zfs
