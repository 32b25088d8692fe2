/*
 * Holds an exclusive flock on an existing file through a descriptor of its own until Unlock or the
 * next Take.
 */
#include "platform/fs/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "lib/text/PathBytes.h"

namespace zfs {

bool FileLock::Lock(std::u16string_view path) { return Take(path, true); }

bool FileLock::TryLock(std::u16string_view path) { return Take(path, false); }

bool FileLock::Take(std::u16string_view path, bool wait) {
  // The old lock goes first: flock treats two separate opens of one file as rivals even within a
  // process, so locking the same path again would wait for itself.
  Unlock();
  const std::string p = PathToBytes(path);
  // A file the user may only write (or only read) is locked through the access it allows.
  int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0 && errno == EACCES)
    fd = ::open(p.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  int result;
  // A signal can interrupt a waiting flock, which is then simply asked again.
  do {
    result = ::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB));
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

void FileLock::Unlock() noexcept {
  if (fd_ < 0) return;
  ::flock(fd_, LOCK_UN);
  ::close(fd_);
  fd_ = -1;
}

}  // namespace zfs
