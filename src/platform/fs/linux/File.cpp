/*
 * Wraps one Linux file descriptor together with the path it was opened by. Open and CreateUnique
 * first close what the object held and set both fields only once everything has succeeded, so a
 * failed call leaves the object closed. The transfer methods check for an open descriptor, then
 * ask for an injected fault under the stored path, and only then make the system call. Errors
 * leave as Windows numbers through the optional out-argument, which is set to 0 on success.
 */
#include "platform/fs/File.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "lib/text/PathBytes.h"
#include "platform/fs/FaultInjector.h"
#include "platform/fs/WinError.h"

namespace zfs {

namespace {

// Applies only when an open creates the file, and the umask still takes bits away: under umask 077
// a new file gets 0600.
constexpr mode_t kNewFileMode = 0644;

bool Fail(uint32_t* winError, int err) {
  if (winError) *winError = WinErrorFromErrno(err);
  return false;
}

void Ok(uint32_t* winError) {
  if (winError) *winError = kErrorSuccess;
}

}  // namespace

// The source is left with -1, so the descriptor has one owner and is closed once.
File::File(File&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

File& File::operator=(File&& other) noexcept {
  // Without this test a self-move would close the descriptor and then keep -1.
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

bool File::Open(std::u16string_view path, OpenMode mode, uint32_t* winError) {
  Close();
  if (path.empty()) return Fail(winError, ENOENT);
  if (int err = InjectedFault(FsOp::Open, path)) return Fail(winError, err);
  // Write modes ask a second time under their own operation, so a fault can hit writers while
  // plain reads of the same path go on.
  if (mode != OpenMode::Read) {
    if (int err = InjectedFault(FsOp::OpenForWrite, path)) return Fail(winError, err);
  }
  int flags = O_CLOEXEC;
  switch (mode) {
    case OpenMode::Read:
      flags |= O_RDONLY;
      break;
    case OpenMode::ReadWrite:
      flags |= O_RDWR;
      break;
    case OpenMode::CreateTruncate:
      flags |= O_WRONLY | O_CREAT | O_TRUNC;
      break;
    case OpenMode::CreateNew:
      flags |= O_WRONLY | O_CREAT | O_EXCL;
      break;
    case OpenMode::Append:
      flags |= O_WRONLY | O_CREAT | O_APPEND;
      break;
  }
  const std::string p = PathToBytes(path);
  // A FIFO (or a socket) under a file's name would block the open until a peer came: the open
  // never waits, such a file is refused, and the descriptor blocks again as usual afterwards.
  int fd;
  do {
    fd = ::open(p.c_str(), flags | O_NONBLOCK, kNewFileMode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Fail(winError, errno);
  struct stat st {};
  // Linux lets a folder be opened for reading, and only later reads would fail. Refusing it here
  // gives the caller error 5 at once.
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return Fail(winError, EISDIR);
  }
  // O_NONBLOCK does nothing to a regular file's reads and writes, so only other kinds of file
  // (a device, say) need it cleared: a scan opening thousands of files saves two calls on each.
  if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) ||
      (!S_ISREG(st.st_mode) && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)) {
    ::close(fd);
    // ENXIO has no row in the errno table, so the caller sees 31.
    return Fail(winError, ENXIO);
  }
  fd_ = fd;
  path_.assign(path);
  Ok(winError);
  return true;
}

bool File::CreateUnique(std::u16string_view prefix, std::u16string_view suffix,
                        uint32_t permissions, std::u16string* createdPath, uint32_t* winError) {
  Close();
  if (prefix.empty()) return Fail(winError, ENOENT);
  if (int err = InjectedFault(FsOp::Open, prefix)) return Fail(winError, err);
  if (int err = InjectedFault(FsOp::OpenForWrite, prefix)) return Fail(winError, err);
  // mkstemps wants the suffix length in bytes, not in UTF-16 units: "é.tmp" has 5 units but 6
  // bytes.
  const std::string suffix8 = PathToBytes(suffix);
  std::string name = PathToBytes(prefix) + "XXXXXX" + suffix8;
  // mkstemps creates the file with O_EXCL and mode 0600.
  const int fd = ::mkstemps(name.data(), static_cast<int>(suffix8.size()));
  if (fd < 0) return Fail(winError, errno);
  // fchmod ignores the umask, so the file gets exactly the permissions asked for, unlike one
  // created by Open.
  if (::fchmod(fd, static_cast<mode_t>(permissions & 07777)) != 0) {
    // Saved first, because close and unlink may overwrite errno.
    const int err = errno;
    ::close(fd);
    ::unlink(name.c_str());
    return Fail(winError, err);
  }
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  fd_ = fd;
  path_ = PathFromBytes(name);
  if (createdPath) *createdPath = path_;
  Ok(winError);
  return true;
}

bool File::Write(const void* data, size_t size, uint32_t* winError) {
  if (fd_ < 0) return Fail(winError, EBADF);
  if (int err = InjectedFault(FsOp::Write, path_)) return Fail(winError, err);
  const char* p = static_cast<const char*>(data);
  // The system may take less than it was given: of 100 bytes it may accept 60, and the next round
  // offers the other 40. Bytes written before an error stay in the file.
  while (size > 0) {
    const ssize_t n = ::write(fd_, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(winError, errno);
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  Ok(winError);
  return true;
}

// Makes one successful read, which may return fewer bytes than asked for; 0 means the end of the
// file, so callers loop until they see it.
int64_t File::Read(void* data, size_t size, uint32_t* winError) {
  if (fd_ < 0) return Fail(winError, EBADF), -1;
  if (int err = InjectedFault(FsOp::Read, path_)) return Fail(winError, err), -1;
  ssize_t n;
  do {
    n = ::read(fd_, data, size);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return Fail(winError, errno), -1;
  Ok(winError);
  return n;
}

int64_t File::ReadAt(uint64_t offset, void* data, size_t size, uint32_t* winError) {
  if (fd_ < 0) return Fail(winError, EBADF), -1;
  if (int err = InjectedFault(FsOp::Read, path_)) return Fail(winError, err), -1;
  ssize_t n;
  do {
    // pread leaves the file position alone, so ReadAt can be mixed with Read without a Seek to
    // restore it.
    n = ::pread(fd_, data, size, static_cast<off_t>(offset));
  } while (n < 0 && errno == EINTR);
  if (n < 0) return Fail(winError, errno), -1;
  Ok(winError);
  return n;
}

bool File::Seek(uint64_t offset, uint32_t* winError) {
  if (fd_ < 0) return Fail(winError, EBADF);
  if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) return Fail(winError, errno);
  Ok(winError);
  return true;
}

int64_t File::Size() const {
  if (fd_ < 0) return -1;
  struct stat st {};
  if (fstat(fd_, &st) != 0) return -1;
  return st.st_size;
}

bool File::Flush(uint32_t* winError) {
  if (fd_ < 0) return Fail(winError, EBADF);
  if (int err = InjectedFault(FsOp::Flush, path_)) return Fail(winError, err);
  // EINVAL and EROFS mean that this kind of file or file system does not support syncing, so they
  // count as success.
  if (::fsync(fd_) != 0 && errno != EINVAL && errno != EROFS) return Fail(winError, errno);
  Ok(winError);
  return true;
}

bool File::CopyPermissionsFrom(const File& other) noexcept {
  struct stat st {};
  // Only mode bits are copied; owner and group stay as they were.
  if (fd_ < 0 || other.fd_ < 0 || fstat(other.fd_, &st) != 0) return false;
  return ::fchmod(fd_, st.st_mode & 07777) == 0;
}

bool File::SetPermissions(uint32_t permissions) noexcept {
  return fd_ >= 0 && ::fchmod(fd_, static_cast<mode_t>(permissions & 07777)) == 0;
}

void File::AdviseAccess(AccessPattern pattern) noexcept {
  if (fd_ < 0) return;
  const int advice =
      pattern == AccessPattern::Sequential ? POSIX_FADV_SEQUENTIAL : POSIX_FADV_RANDOM;
  (void)posix_fadvise(fd_, 0, 0, advice);  // offset 0, length 0: the whole file
}

void File::Close() noexcept {
  if (fd_ >= 0) ::close(fd_);
  // With -1 stored, a repeated Close does nothing more.
  fd_ = -1;
  path_.clear();
}

}  // namespace zfs
