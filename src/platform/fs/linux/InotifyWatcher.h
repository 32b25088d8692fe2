#pragma once
// The inotify backend of DirectoryWatcher: one inotify instance for all roots, one watch per
// directory, an eventfd to wake a blocked Wait. AddRoot and Wait run on one thread at a time (the
// library's watch thread adds its roots before it starts waiting); Wake may come from any thread.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/fs/DirectoryWatcher.h"

namespace zfs {

class InotifyWatcher final : public DirectoryWatcher {
 public:
  InotifyWatcher();
  ~InotifyWatcher() override;
  InotifyWatcher(const InotifyWatcher&) = delete;
  InotifyWatcher& operator=(const InotifyWatcher&) = delete;

  // False when the inotify instance or the wake descriptor could not be created.
  bool Valid() const { return fd_ >= 0 && wakeFd_ >= 0; }

  bool AddRoot(std::u16string_view folder, bool recursive, WatchStatus* status) override;
  bool Wait(std::vector<ChangeBatch>* out) override;
  void Wake() override;

  // Watches alive now (tests).
  size_t WatchCount() const { return watches_.size(); }

  // The watches a user may hold: the smaller of the kernel's limit and that of the user namespace
  // (0 when neither is readable).
  static uint64_t KernelWatchLimit();
  // Tests: each watcher is granted at most this many watches, as if the kernel's limit were
  // reached there (0 lifts it).
  static void SetWatchLimitForTesting(uint64_t limit);

 private:
  struct Root {
    std::string folder;  // UTF-8, without a trailing separator
    std::u16string wideFolder;
    bool recursive = false;
    int wd = -1;
    bool lost = false;
  };
  struct Watch {
    size_t root = 0;
    std::string path;  // UTF-8 path of the watched directory
  };
  // A directory's old name waiting for its new one.
  struct PendingMove {
    size_t root = 0;
    std::string path;
  };

  // Adds one watch; the watch descriptor, or -errno.
  int AddWatch(const std::string& path, bool followLinks);
  // Watches every directory below top (and top itself when asked) for the root, counting them into
  // status. False when the watch limit left some of them unwatched.
  bool AddTree(size_t root, const std::string& top, bool watchTop, WatchStatus* status);
  // The watches at or below from now report paths below to.
  void RenameWatches(const std::string& from, const std::string& to);
  // Removes the watches at or below a path, or of a whole root.
  void DropWatches(const std::string& under);
  void DropRootWatches(size_t root);
  void ReadEvents(std::vector<ChangeBatch>* out);
  ChangeBatch& BatchOf(std::vector<ChangeBatch>* out, size_t root);

  int fd_ = -1;
  int wakeFd_ = -1;
  std::vector<Root> roots_;
  std::unordered_map<int, Watch> watches_;
  std::unordered_map<uint32_t, PendingMove> pendingMoves_;  // by rename cookie
  uint64_t granted_ = 0;
  std::vector<char> buffer_;
};

}  // namespace zfs
