/*
 * Reads device, inode, size and write time of a file, by path or from an open File. Both overloads
 * reduce their stat call to an errno and leave the rest to FromStat.
 */
#include "platform/fs/FileIdentity.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "lib/text/PathBytes.h"
#include "platform/fs/WinError.h"
#include "platform/fs/linux/StatTicks.h"

namespace zfs {

namespace {

// The identity of a stat result (0 when the stat succeeded, else the errno it failed with).
bool FromStat(int err, const struct stat& st, FileIdentity* out, uint32_t* winError) {
  if (winError) *winError = err == 0 ? kErrorSuccess : WinErrorFromErrno(err);
  // On failure the caller's struct keeps its old content.
  if (err != 0) return false;
  if (out) {
    out->device = static_cast<uint64_t>(st.st_dev);
    out->fileId = static_cast<uint64_t>(st.st_ino);
    out->size = static_cast<uint64_t>(st.st_size);
    out->writeTicks = TicksFromTimespec(st.st_mtim);
  }
  return true;
}

}  // namespace

bool GetFileIdentity(std::u16string_view path, FileIdentity* out, uint32_t* winError) {
  struct stat st {};
  int err = ENOENT;
  // errno is read within the same expression, before the temporary byte string is destroyed. stat
  // follows symlinks, so a link yields its target's identity.
  if (!path.empty()) err = ::stat(PathToBytes(path).c_str(), &st) == 0 ? 0 : errno;
  return FromStat(err, st, out, winError);
}

bool GetFileIdentity(const File& file, FileIdentity* out, uint32_t* winError) {
  struct stat st {};
  int err = EBADF;
  if (file.IsOpen()) err = ::fstat(file.Descriptor(), &st) == 0 ? 0 : errno;
  return FromStat(err, st, out, winError);
}

}  // namespace zfs
