/*
 * Carries out operations on files, folders and path text for Linux. File contents move through
 * File, while names and folders go straight to system calls on the path's bytes. Many operations
 * first ask for an injected fault and treat a nonzero answer as the errno of a failed call;
 * results leave through Fail and Ok. The atomic writers depend on their order: write the
 * temporary, flush it, rename it, then sync the folder, so the new name never points at data that
 * was not flushed. The only state kept between calls is the counter that makes temporary names
 * differ.
 */
#include "platform/fs/FileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "lib/text/PathBytes.h"
#include "platform/fs/FaultInjector.h"
#include "platform/fs/File.h"
#include "platform/fs/WinError.h"
#include "platform/fs/linux/StatTicks.h"
#include "platform/sys/System.h"

namespace zfs {

namespace {

constexpr mode_t kNewDirMode = 0755;
constexpr size_t kCopyChunk = 64 * 1024;

// Takes errno as an argument, so its value is read before anything here can change it.
bool Fail(uint32_t* winError, int err) {
  if (winError) *winError = WinErrorFromErrno(err);
  return false;
}

bool Ok(uint32_t* winError) {
  if (winError) *winError = kErrorSuccess;
  return true;
}

struct DirCloser {
  void operator()(DIR* d) const noexcept { closedir(d); }
};
using DirPtr = std::unique_ptr<DIR, DirCloser>;

// Removes everything below an open directory descriptor, never following symlinks.
int RemoveTreeAt(int parentFd, const char* name) {
  struct stat st {};
  // Looks at the name itself and not at a link's target, so a symlink to a folder is unlinked as a
  // link and the folder's contents stay.
  if (fstatat(parentFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  if (!S_ISDIR(st.st_mode)) return unlinkat(parentFd, name, 0) == 0 ? 0 : errno;
  // O_NOFOLLOW covers the time since the look above: if the folder has been swapped for a symlink,
  // the open fails and the walk does not leave the tree.
  const int fd = openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno;
  DirPtr dir(fdopendir(fd));
  if (!dir) {
    const int err = errno;
    ::close(fd);
    return err;
  }
  // One entry that cannot be removed does not stop the others; its error is kept for the end.
  int firstError = 0;
  while (dirent* e = readdir(dir.get())) {
    const std::string_view n = e->d_name;
    if (n == "." || n == "..") continue;
    const int err = RemoveTreeAt(dirfd(dir.get()), e->d_name);
    if (err && !firstError) firstError = err;
  }
  dir.reset();
  // A child's error explains more than the "not empty" it causes here, so it is reported first. If
  // the folder could be removed after all, for instance because a child vanished by itself,
  // earlier errors no longer matter.
  if (unlinkat(parentFd, name, AT_REMOVEDIR) != 0) return firstError ? firstError : errno;
  return 0;
}

}  // namespace

bool GetStatus(std::u16string_view path, FileStatus* out, uint32_t* winError) {
  FileStatus s;
  struct stat st {};
  const std::string p = PathToBytes(path);
  if (path.empty() || ::stat(p.c_str(), &st) != 0) {
    const int err = path.empty() ? ENOENT : errno;
    // A missing name and a path that runs through a file ("a.txt/b") both count as not there,
    // which is a successful answer. Other errors, such as a folder that may not be searched, fail
    // and leave out untouched.
    if (err == ENOENT || err == ENOTDIR) {
      if (out) *out = s;
      return Ok(winError);
    }
    return Fail(winError, err);
  }
  s.exists = true;
  s.isDirectory = S_ISDIR(st.st_mode);
  s.isRegular = S_ISREG(st.st_mode);
  s.size = static_cast<uint64_t>(st.st_size);
  s.writeTicks = TicksFromTimespec(st.st_mtim);
  s.permissions = static_cast<uint32_t>(st.st_mode & 07777);
  if (out) *out = s;
  return Ok(winError);
}

int64_t FileLastWriteTime(std::u16string_view path) {
  FileStatus s;
  // Missing and unreadable both give 0, so a caller that must tell them apart has to use
  // GetStatus.
  if (!GetStatus(path, &s) || !s.exists) return 0;
  return static_cast<int64_t>(s.writeTicks);
}

bool Exists(std::u16string_view path) {
  FileStatus s;
  // False also covers a path whose state could not be read.
  return GetStatus(path, &s) && s.exists;
}

bool IsDirectory(std::u16string_view path) {
  FileStatus s;
  return GetStatus(path, &s) && s.isDirectory;
}

bool IsRegularFile(std::u16string_view path) {
  FileStatus s;
  return GetStatus(path, &s) && s.isRegular;
}

bool ReadWholeFile(std::u16string_view path, std::string* out, uint32_t* winError) {
  File f;
  if (!f.Open(path, OpenMode::Read, winError)) return false;
  std::string data;
  const int64_t size = f.Size();
  // The size only reserves room. The loop below reads to the real end, since a file may grow or
  // shrink meanwhile and files under /proc report size 0.
  if (size > 0) data.reserve(static_cast<size_t>(size));
  char buf[kCopyChunk];
  for (;;) {
    const int64_t n = f.Read(buf, sizeof(buf), winError);
    if (n < 0) return false;
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  // Handed over only after a complete read, so a failure leaves the caller's string as it was.
  if (out) *out = std::move(data);
  return Ok(winError);
}

void SyncParentDirectory(std::u16string_view path) {
  // The folder the file system holds the name in: a backslash is part of a name here.
  const size_t slash = path.rfind(u'/');
  // "a.txt" gives ".", "/a.txt" gives "/", and "/m/a.txt" gives "/m".
  const std::u16string folder(slash == std::u16string_view::npos ? std::u16string_view(u".")
                              : slash == 0                       ? path.substr(0, 1)
                                                                 : path.substr(0, slash));
  // Returns nothing to the caller: the rename or creation has already happened, and only its
  // durability is at stake.
  if (InjectedFault(FsOp::Flush, folder)) return;
  const std::string dp = PathToBytes(folder);
  const int dfd = ::open(dp.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

std::u16string TempDirectory() {
  const char* env = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset.
  return PathFromBytes(env && env[0] ? env : "/tmp");
}

namespace {

// Writes and flushes bytes into tmp (created with mode); removes tmp on failure.
bool WriteTemporary(std::u16string_view tmp, OpenMode mode, std::string_view bytes,
                    uint32_t* winError) {
  File f;
  // When the open itself fails nothing is deleted, because with CreateNew the file in the way may
  // belong to someone else.
  if (!f.Open(tmp, mode, winError)) return false;
  if (!f.Write(bytes, winError) || !f.Flush(winError)) {
    f.Close();
    // Called without winError, so the error of the write or flush stays in place for the caller.
    DeleteFile(tmp);
    return false;
  }
  return true;
}

}  // namespace

bool WriteFileAtomic(std::u16string_view path, std::string_view bytes, uint32_t* winError) {
  if (path.empty()) return Fail(winError, ENOENT);
  // The temporary's name carries the process id and a counter, so two writers never share one.
  static std::atomic<uint64_t> counter{0};
  std::u16string suffix = u".";
  suffix += PathFromBytes(std::to_string(zsys::ProcessId()) + "-" + std::to_string(++counter));
  suffix += kAtomicTempSuffix;
  // The temporary lies in the target's own folder, as a rename cannot cross file systems (error
  // 17).
  const std::u16string tmp = TempSiblingPath(path, suffix);
  if (!WriteTemporary(tmp, OpenMode::CreateNew, bytes, winError)) return false;
  if (!Rename(tmp, path, winError)) {
    DeleteFile(tmp);
    return false;
  }
  SyncParentDirectory(path);
  return Ok(winError);
}

bool WriteFileAtomicVia(std::u16string_view path, std::u16string_view tempPath,
                        std::string_view bytes, uint32_t* winError) {
  // With equal paths the open would truncate the target itself, and the old content would be lost
  // before the new was complete.
  if (path.empty() || tempPath.empty() || path == tempPath) return Fail(winError, EINVAL);
  if (!WriteTemporary(tempPath, OpenMode::CreateTruncate, bytes, winError)) return false;
  // Unlike in WriteFileAtomic, the temporary stays after a failed rename; it is already complete
  // and flushed.
  if (!Rename(tempPath, path, winError)) return false;
  SyncParentDirectory(path);
  return Ok(winError);
}

bool AppendToFile(std::u16string_view path, std::string_view bytes, uint32_t* winError) {
  File f;
  if (!f.Open(path, OpenMode::Append, winError)) return false;
  return f.Write(bytes, winError);
}

bool ListDirectory(std::u16string_view path, std::vector<DirEntry>* out, uint32_t* winError) {
  std::vector<DirEntry> local;
  std::vector<DirEntry>& entries = out ? *out : local;
  // The entries already in the vector are overwritten in place, so a caller that lists folder
  // after folder into one vector reuses its names' room.
  size_t count = 0;
  // Each way out cuts the vector to the entries filled by this call, so a failed listing leaves it
  // empty and not holding the previous folder's names.
  auto finish = [&] { entries.resize(count); };
  if (int err = InjectedFault(FsOp::List, path)) {
    finish();
    return Fail(winError, err);
  }
  const std::string p = PathToBytes(path);
  DirPtr dir(opendir(p.empty() ? "." : p.c_str()));
  if (!dir) {
    const int err = errno;
    finish();
    return Fail(winError, err);
  }
  while (dirent* e = readdir(dir.get())) {
    const std::string_view n = e->d_name;
    if (n == "." || n == "..") continue;
    // Grows only once the reused entries run out: with 10 old entries and 12 names, two are added.
    if (count == entries.size()) entries.emplace_back();
    DirEntry& entry = entries[count++];
    PathFromBytesInto(n, entry.name);
    // A reused entry still carries the state of an earlier file, and a failed stat below would
    // leave that state standing.
    entry.isDirectory = entry.isRegular = entry.isSymlink = entry.statOk = false;
    entry.size = 0;
    entry.writeTicks = 0;
    struct stat lst {};
    if (fstatat(dirfd(dir.get()), e->d_name, &lst, AT_SYMLINK_NOFOLLOW) == 0) {
      entry.isSymlink = S_ISLNK(lst.st_mode);
      struct stat st = lst;
      // A link whose target cannot be read falls back to its own data: statOk is true, both type
      // flags are false, and the size is that of the link.
      if (entry.isSymlink && fstatat(dirfd(dir.get()), e->d_name, &st, 0) != 0) st = lst;
      entry.statOk = true;
      entry.isDirectory = S_ISDIR(st.st_mode);
      entry.isRegular = S_ISREG(st.st_mode);
      entry.size = static_cast<uint64_t>(st.st_size);
      entry.writeTicks = TicksFromTimespec(st.st_mtim);
    }
  }
  finish();
  return Ok(winError);
}

bool ListRegularFileNames(std::u16string_view path, std::vector<std::u16string>* out,
                          uint32_t* winError) {
  if (out) out->clear();
  if (int err = InjectedFault(FsOp::List, path)) return Fail(winError, err);
  const std::string p = PathToBytes(path);
  DirPtr dir(opendir(p.empty() ? "." : p.c_str()));
  if (!dir) return Fail(winError, errno);
  std::vector<std::u16string> names;
  while (dirent* e = readdir(dir.get())) {
    bool regular = e->d_type == DT_REG;
    // A link needs a stat to learn its target's type, and some file systems do not report types at
    // all. In that second case "." and ".." are looked at too, and drop out as folders.
    if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
      struct stat st {};
      regular = fstatat(dirfd(dir.get()), e->d_name, &st, 0) == 0 && S_ISREG(st.st_mode);
    }
    if (regular) names.push_back(PathFromBytes(e->d_name));
  }
  if (out) *out = std::move(names);
  return Ok(winError);
}

bool CreateDirectories(std::u16string_view path, uint32_t* winError) {
  if (path.empty()) return Fail(winError, ENOENT);
  if (int err = InjectedFault(FsOp::CreateDirectory, path)) return Fail(winError, err);
  std::string p = PathToBytes(path);
  struct stat st {};
  // A folder there already (most calls) costs one look, not one call per level.
  if (::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return Ok(winError);
  // Cuts the path at each '/' and at its end: "/a/b" makes "/a" at i = 2 and "/a/b" at i = 4.
  // Starting at 1 skips a leading '/', which would give an empty prefix.
  for (size_t i = 1; i <= p.size(); ++i) {
    if (i != p.size() && p[i] != '/') continue;
    const std::string prefix = p.substr(0, i);
    if (::mkdir(prefix.c_str(), kNewDirMode) != 0 && errno != EEXIST) {
      // An error on a parent is passed over, since that parent may exist all the same; if it does
      // not, the last level fails too.
      if (i == p.size()) return Fail(winError, errno);
    }
  }
  if (::stat(p.c_str(), &st) != 0) return Fail(winError, errno);
  // mkdir also says EEXIST when a file has the name, so the type is checked at the end and a file
  // gives error 3.
  if (!S_ISDIR(st.st_mode)) return Fail(winError, ENOTDIR);
  return Ok(winError);
}

bool RemoveDirectory(std::u16string_view path, uint32_t* winError) {
  if (int err = InjectedFault(FsOp::Remove, path)) return Fail(winError, err);
  const std::string p = PathToBytes(path);
  // rmdir may report a full folder as EEXIST or ENOTEMPTY. Without the change the first would
  // reach callers as 183 and not 145.
  if (::rmdir(p.c_str()) != 0) return Fail(winError, errno == EEXIST ? ENOTEMPTY : errno);
  return Ok(winError);
}

bool RemoveAll(std::u16string_view path, uint32_t* winError) {
  if (path.empty()) return Fail(winError, ENOENT);
  if (int err = InjectedFault(FsOp::Remove, path)) return Fail(winError, err);
  const std::string p = PathToBytes(path);
  const int err = RemoveTreeAt(AT_FDCWD, p.c_str());
  if (err) return Fail(winError, err);
  return Ok(winError);
}

bool DeleteFile(std::u16string_view path, uint32_t* winError) {
  if (int err = InjectedFault(FsOp::Remove, path)) return Fail(winError, err);
  const std::string p = PathToBytes(path);
  struct stat st {};
  // lstat keeps a symlink to a folder deletable, as the link is no folder itself. A real folder
  // gives error 5.
  if (::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return Fail(winError, EACCES);
  if (::unlink(p.c_str()) != 0) return Fail(winError, errno);
  return Ok(winError);
}

bool Rename(std::u16string_view from, std::u16string_view to, uint32_t* winError) {
  // The fault is looked up by the target, so for an atomic write it is named by the final path and
  // not by the temporary.
  if (int err = InjectedFault(FsOp::Rename, to)) return Fail(winError, err);
  const std::string f = PathToBytes(from);
  const std::string t = PathToBytes(to);
  if (::rename(f.c_str(), t.c_str()) != 0) return Fail(winError, errno);
  return Ok(winError);
}

bool RenameNoReplace(std::u16string_view from, std::u16string_view to, uint32_t* winError) {
  if (int err = InjectedFault(FsOp::Rename, to)) return Fail(winError, err);
  const std::string f = PathToBytes(from);
  const std::string t = PathToBytes(to);
  if (::renameat2(AT_FDCWD, f.c_str(), AT_FDCWD, t.c_str(), RENAME_NOREPLACE) == 0)
    return Ok(winError);
  // Only these two errors mean that the flag is unsupported. Others, such as EEXIST for a taken
  // target, are final answers.
  if (errno != EINVAL && errno != ENOSYS) return Fail(winError, errno);
  // A file system without the flag: a hard link fails on an existing target just the same.
  if (::link(f.c_str(), t.c_str()) != 0) return Fail(winError, errno);
  // For a moment the file has both names. If the old one cannot be removed, the new one is
  // withdrawn, so a failed call leaves the file under its old name alone.
  if (::unlink(f.c_str()) != 0) {
    const int err = errno;
    ::unlink(t.c_str());
    return Fail(winError, err);
  }
  return Ok(winError);
}

bool CopyFile(std::u16string_view from, std::u16string_view to, bool failIfExists,
              uint32_t* winError) {
  if (int err = InjectedFault(FsOp::Copy, to)) return Fail(winError, err);
  File src;
  if (!src.Open(from, OpenMode::Read, winError)) return false;
  File dst;
  if (!dst.Open(to, failIfExists ? OpenMode::CreateNew : OpenMode::CreateTruncate, winError))
    return false;
  char buf[kCopyChunk];
  for (;;) {
    const int64_t n = src.Read(buf, sizeof(buf), winError);
    // A failed read or write removes the target, so no partial copy stays behind; the last chunk
    // may be shorter than the buffer.
    if (n < 0 || (n > 0 && !dst.Write(buf, static_cast<size_t>(n), winError))) {
      dst.Close();
      DeleteFile(to);
      return false;
    }
    if (n == 0) break;
  }
  return Ok(winError);
}

bool Canonical(std::u16string_view path, std::u16string* out, uint32_t* winError) {
  const std::string p = PathToBytes(path);
  char buf[PATH_MAX];
  if (path.empty() || !::realpath(p.c_str(), buf))
    return Fail(winError, path.empty() ? ENOENT : errno);
  if (out) *out = PathFromBytes(buf);
  return Ok(winError);
}

std::u16string JoinPath(std::u16string_view base, std::u16string_view name) {
  std::u16string r(base);
  // Adds a '/' only between two non-empty parts that lack one: "/m" and "a" give "/m/a", "/" and
  // "a" give "/a", and an empty base gives the name alone.
  if (!r.empty() && r.back() != u'/' && !name.empty()) r += u'/';
  r += name;
  return r;
}

std::u16string LastComponent(std::u16string_view path) {
  const size_t slash = path.rfind(u'/');
  if (slash == std::u16string_view::npos) return std::u16string(path);
  return std::u16string(path.substr(slash + 1));
}

std::u16string TempSiblingPath(std::u16string_view path, std::u16string_view suffix) {
  const size_t slash = path.rfind(u'/');
  const size_t start = slash == std::u16string_view::npos ? 0 : slash + 1;
  const std::u16string_view name = path.substr(start);
  const size_t suffixBytes = PathToBytes(suffix).size();
  // The suffix is kept whole and the name gives way: a suffix of 15 bytes leaves room for 240, so
  // an ASCII name of 250 letters keeps its first 240. A suffix of 255 bytes or more leaves none.
  const size_t room = suffixBytes < kMaxNameBytes ? kMaxNameBytes - suffixBytes : 0;
  // Whole characters only: a surrogate pair stays whole, and a byte a name holds outside UTF-8
  // (one lone surrogate) counts as the one byte it is.
  size_t bytes = 0;
  size_t keep = 0;
  while (keep < name.size()) {
    const bool pair = name[keep] >= 0xD800 && name[keep] <= 0xDBFF && keep + 1 < name.size() &&
                      name[keep + 1] >= 0xDC00 && name[keep + 1] <= 0xDFFF;
    const size_t units = pair ? 2 : 1;
    const size_t b = PathToBytes(name.substr(keep, units)).size();
    // Stops before the first character that does not fit, so the name may end a few bytes short of
    // the limit but never inside a character.
    if (bytes + b > room) break;
    bytes += b;
    keep += units;
  }
  // The folder part is copied unchanged, as the limit applies to the last name alone.
  std::u16string out(path.substr(0, start + keep));
  out += suffix;
  return out;
}

std::u16string ParentPath(std::u16string_view path) {
  const size_t slash = path.rfind(u'/');
  if (slash == std::u16string_view::npos) return {};
  // Cutting at position 0 would give "", which also stands for a path without a folder; "/a" has
  // to give "/".
  if (slash == 0) return u"/";
  return std::u16string(path.substr(0, slash));
}

}  // namespace zfs
