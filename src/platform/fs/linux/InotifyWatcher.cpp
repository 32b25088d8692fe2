/*
 * Turns inotify events into change batches, one per root. AddRoot stores a root and watches its
 * folder, and for a recursive root AddTree walks everything below it. Wait blocks on the inotify
 * and wake descriptors, then ReadEvents drains the queue, looks up each event's watch descriptor
 * in watches_ to get root and path, and records the change. That map has to follow the directory
 * tree: creations add entries, renames rewrite paths, and moves out or a lost root remove them.
 */
#include "platform/fs/linux/InotifyWatcher.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>

#include "lib/text/PathBytes.h"
#include "platform/fs/WinError.h"

namespace zfs {

namespace {

// File names, sizes and write times, directory names, and the root's own fate. Close-after-write
// and attribute changes (touch) count as writes.
constexpr uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE |
                                IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF |
                                IN_ONLYDIR | IN_EXCL_UNLINK;
constexpr uint32_t kWriteMask = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE;
constexpr uint32_t kSelfGoneMask = IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT;
constexpr size_t kReadBufferBytes = 64 * 1024;

constexpr char kKernelLimitFile[] = "/proc/sys/fs/inotify/max_user_watches";
constexpr char kNamespaceLimitFile[] = "/proc/sys/user/max_inotify_watches";

// Shared by all watchers of the process; 0 means no test limit.
std::atomic<uint64_t> g_testLimit{0};

// A missing, unreadable or non-numeric file gives 0, which KernelWatchLimit takes as unknown.
uint64_t ReadNumber(const char* file) {
  std::ifstream in(file);
  uint64_t v = 0;
  return (in >> v) ? v : 0;
}

struct DirCloser {
  void operator()(DIR* d) const noexcept { closedir(d); }
};

// The separator check keeps siblings apart: "/a/bc" is not under "/a/b". A path is not under
// itself, so callers test equality separately.
bool IsUnder(const std::string& path, const std::string& prefix) {
  return path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0 &&
         path[prefix.size()] == '/';
}

// The size test keeps "/" from becoming empty.
std::string TrimSeparators(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

std::string Join(const std::string& dir, const char* name) {
  return dir == "/" ? dir + name : dir + "/" + name;
}

}  // namespace

uint64_t InotifyWatcher::KernelWatchLimit() {
  const uint64_t kernel = ReadNumber(kKernelLimitFile);
  const uint64_t ns = ReadNumber(kNamespaceLimitFile);
  // Both limits apply at once, so the smaller one decides; with only one readable, that one is
  // used.
  if (kernel && ns) return std::min(kernel, ns);
  return kernel ? kernel : ns;
}

void InotifyWatcher::SetWatchLimitForTesting(uint64_t limit) { g_testLimit.store(limit); }

InotifyWatcher::InotifyWatcher() : buffer_(kReadBufferBytes) {
  fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

InotifyWatcher::~InotifyWatcher() {
  if (fd_ >= 0) ::close(fd_);
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

int InotifyWatcher::AddWatch(const std::string& path, bool followLinks) {
  const uint64_t testLimit = g_testLimit.load();
  // Same result as a real refusal by the kernel, so callers handle both alike. granted_ is not
  // lowered when watches are dropped, so the test limit bounds grants over the watcher's life.
  if (testLimit && granted_ >= testLimit) return -ENOSPC;
  const int wd =
      inotify_add_watch(fd_, path.c_str(), kWatchMask | (followLinks ? 0 : IN_DONT_FOLLOW));
  if (wd < 0) return -errno;
  ++granted_;
  return wd;
}

bool InotifyWatcher::AddTree(size_t root, const std::string& top, bool watchTop,
                             WatchStatus* status) {
  // Starting from the caller's status lets AddRoot run a pure count: with the limit already
  // reached, watch does nothing and the walk only raises directoriesNeeded.
  bool limitReached = status && status->limitReached;
  auto watch = [&](const std::string& dir) {
    if (limitReached) return;
    const int wd = AddWatch(dir, false);
    if (wd >= 0) {
      // A folder watched already (roots that overlap) keeps the path it was first watched under.
      watches_.try_emplace(wd, Watch{root, dir});
    } else if (wd == -ENOSPC) {
      limitReached = true;
    }
  };
  if (watchTop) watch(top);
  // Explicit stack instead of recursion, so deep trees do not use up the call stack.
  std::vector<std::string> pending{top};
  while (!pending.empty()) {
    const std::string current = std::move(pending.back());
    pending.pop_back();
    std::unique_ptr<DIR, DirCloser> d(opendir(current.c_str()));
    // A folder that vanished or cannot be opened is skipped; this alone does not make the result
    // false.
    if (!d) continue;
    while (dirent* e = readdir(d.get())) {
      const std::string_view name = e->d_name;
      if (name == "." || name == "..") continue;
      bool isDir = e->d_type == DT_DIR;
      // Some file systems leave the entry type out, so it takes a stat, again without following
      // links.
      if (e->d_type == DT_UNKNOWN) {
        struct stat st {};
        isDir = fstatat(dirfd(d.get()), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISDIR(st.st_mode);
      }
      if (!isDir) continue;  // symbolic links to folders are not followed, as in the walk
      const std::string child = Join(current, e->d_name);
      if (status) ++status->directoriesNeeded;
      // Watched before it is listed: a subfolder created in between shows up in the listing or as
      // an event. If it shows up in both, try_emplace keeps the first entry.
      watch(child);
      pending.push_back(child);
    }
  }
  if (status) status->limitReached = limitReached;
  return !limitReached;
}

bool InotifyWatcher::AddRoot(std::u16string_view folder, bool recursive, WatchStatus* status) {
  WatchStatus local;
  WatchStatus& s = status ? *status : local;
  s = WatchStatus();
  Root root;
  root.folder = TrimSeparators(PathToBytes(folder));
  root.wideFolder = PathFromBytes(root.folder);
  root.recursive = recursive;
  // The root is stored even when watching fails, marked lost, so indices in batches and watches
  // keep matching the order of AddRoot calls.
  const size_t index = roots_.size();
  roots_.push_back(root);
  if (!Valid()) {
    s.winError = kErrorGenFailure;
    roots_.back().lost = true;
    return false;
  }
  s.directoriesNeeded = 1;
  // Links are followed here only: the root itself may be a symbolic link to a folder, while links
  // below it are skipped.
  const int wd = AddWatch(root.folder, true);
  if (wd < 0) {
    roots_.back().lost = true;
    if (wd == -ENOSPC) {
      s.limitReached = true;
      s.winError = kErrorDiskFull;
      if (recursive) AddTree(index, root.folder, false, &s);  // only counts: the limit is reached
    } else {
      s.winError = WinErrorFromErrno(-wd);
    }
  } else {
    roots_.back().wd = wd;
    watches_.try_emplace(wd, Watch{index, root.folder});
    if (recursive) AddTree(index, root.folder, false, &s);
  }
  // With a test limit of 3 on a new watcher and a root with four subfolders, the root and two
  // subfolders are watched, directoriesNeeded ends at 5 and limit at 3.
  if (s.limitReached) {
    const uint64_t testLimit = g_testLimit.load();
    s.limit = testLimit ? testLimit : KernelWatchLimit();
  }
  return s.winError == 0 && !s.limitReached;
}

// A watch descriptor stays with its directory across a rename, so only the stored paths change.
// Renaming /m/a to /m/b turns /m/a/x into /m/b/x.
void InotifyWatcher::RenameWatches(const std::string& from, const std::string& to) {
  for (auto& [wd, w] : watches_) {
    if (w.path == from) {
      w.path = to;
    } else if (IsUnder(w.path, from)) {
      w.path = to + w.path.substr(from.size());
    }
  }
}

void InotifyWatcher::DropWatches(const std::string& under) {
  for (auto it = watches_.begin(); it != watches_.end();) {
    if (it->second.path == under || IsUnder(it->second.path, under)) {
      // The kernel answers a removal with IN_IGNORED; the entry is gone by then, so ReadEvents
      // skips that event.
      inotify_rm_watch(fd_, it->first);
      it = watches_.erase(it);
    } else {
      ++it;
    }
  }
}

void InotifyWatcher::DropRootWatches(size_t root) {
  for (auto it = watches_.begin(); it != watches_.end();) {
    if (it->second.root == root) {
      inotify_rm_watch(fd_, it->first);
      it = watches_.erase(it);
    } else {
      ++it;
    }
  }
}

// The reference lasts only until the next batch is appended to out, so callers use it at once.
ChangeBatch& InotifyWatcher::BatchOf(std::vector<ChangeBatch>* out, size_t root) {
  for (ChangeBatch& b : *out)
    if (b.root == root) return b;
  out->push_back(ChangeBatch{});
  out->back().root = root;
  return out->back();
}

void InotifyWatcher::ReadEvents(std::vector<ChangeBatch>* out) {
  auto record = [&](size_t root, ChangeAction action, const std::string& path, bool isDir) {
    ChangeBatch& b = BatchOf(out, root);
    std::u16string wide = PathFromBytes(path);
    // A write arrives as many events; one record of it in a row is enough.
    if (action == ChangeAction::Modified && !b.records.empty() && b.records.back().path == wide &&
        (b.records.back().action == ChangeAction::Modified ||
         b.records.back().action == ChangeAction::Added))
      return;
    b.records.push_back(ChangeRecord{action, std::move(wide), isDir});
  };

  for (;;) {
    // The queue is drained over as many reads as it takes, so both halves of a rename can meet in
    // pendingMoves_ even when they arrive in different reads.
    const ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
    if (n <= 0) break;  // EAGAIN: drained
    for (ssize_t pos = 0; pos + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
      inotify_event ev;
      // Copied out because the byte buffer promises no alignment for the struct.
      std::memcpy(&ev, buffer_.data() + pos, sizeof ev);
      const char* name = buffer_.data() + pos + sizeof(inotify_event);
      // ev.len includes the name's zero padding: a 16-byte header with len 16 moves pos from 0 to
      // 32.
      pos += static_cast<ssize_t>(sizeof(inotify_event) + ev.len);

      // Handled before the lookup, since an overflow belongs to no watch. Events were dropped for
      // unknown folders, so each root still alive is flagged.
      if (ev.mask & IN_Q_OVERFLOW) {
        for (size_t r = 0; r < roots_.size(); ++r)
          if (!roots_[r].lost) BatchOf(out, r).overflow = true;
        continue;
      }
      const auto it = watches_.find(ev.wd);
      if (it == watches_.end()) continue;
      if (ev.mask & IN_IGNORED) {
        watches_.erase(it);
        continue;
      }
      // A copy, because AddTree and DropRootWatches below change watches_ and may invalidate the
      // iterator.
      const Watch w = it->second;
      if (ev.mask & kSelfGoneMask) {
        // A subdirectory's own removal is reported by its parent; a root's ends its watching and
        // queues nothing: what lay below it may only be out of reach.
        for (size_t r = 0; r < roots_.size(); ++r) {
          if (roots_[r].wd != ev.wd || roots_[r].lost) continue;
          roots_[r].lost = true;
          BatchOf(out, r).lost = true;
          DropRootWatches(r);
        }
        continue;
      }
      // Events without a name concern the watched directory itself, not an entry in it.
      if (ev.len == 0 || roots_[w.root].lost) continue;
      const bool isDir = (ev.mask & IN_ISDIR) != 0;
      // The subfolders of a folder that is not recursive are not in the library.
      if (isDir && !roots_[w.root].recursive) continue;
      const std::string path = Join(w.path, name);
      if (ev.mask & IN_CREATE) {
        // The walk also picks up subfolders made before this event was read.
        if (isDir && !AddTree(w.root, path, true, nullptr)) BatchOf(out, w.root).unwatched = true;
        record(w.root, ChangeAction::Added, path, isDir);
      } else if (ev.mask & IN_DELETE) {
        record(w.root, ChangeAction::Removed, path, isDir);
      } else if (ev.mask & IN_MOVED_FROM) {
        // Only folders are remembered, since only they have watches whose paths must follow the
        // move.
        if (isDir) pendingMoves_[ev.cookie] = PendingMove{w.root, path};
        record(w.root, ChangeAction::RenamedOld, path, isDir);
      } else if (ev.mask & IN_MOVED_TO) {
        const auto move = pendingMoves_.find(ev.cookie);
        // The cookie ties both halves of a rename together. A folder arriving without a known old
        // name is walked like a new one.
        if (isDir && move != pendingMoves_.end() && move->second.root == w.root) {
          RenameWatches(move->second.path, path);
          pendingMoves_.erase(move);
        } else if (isDir && !AddTree(w.root, path, true, nullptr)) {
          BatchOf(out, w.root).unwatched = true;
        }
        record(w.root, ChangeAction::RenamedNew, path, isDir);
      } else if ((ev.mask & kWriteMask) && !isDir) {
        record(w.root, ChangeAction::Modified, path, false);
      }
    }
  }
  // Old names of folders whose new name never came moved out of the tree.
  for (const auto& [cookie, move] : pendingMoves_) DropWatches(move.path);
  pendingMoves_.clear();
}

bool InotifyWatcher::Wait(std::vector<ChangeBatch>* out) {
  // poll ignores negative descriptors, so without this check it could block forever.
  if (!Valid()) return false;
  for (;;) {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    const int r = ::poll(fds, 2, -1);
    if (r < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (fds[0].revents & (POLLERR | POLLNVAL)) return false;
    if (fds[0].revents & POLLIN) ReadEvents(out);
    if (fds[1].revents & POLLIN) {
      uint64_t count = 0;
      // Reading resets the counter, so several wakes collapse into one; left unread, it would make
      // each later poll return at once.
      [[maybe_unused]] const ssize_t n = ::read(wakeFd_, &count, sizeof count);
    }
    // Also returned after a mere wake, when out may have gained nothing.
    return true;
  }
}

// The counter keeps its value until read, so a Wake that comes before Wait still ends that Wait.
void InotifyWatcher::Wake() {
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
}

}  // namespace zfs
