/*
 * Finds or makes a folder that belongs to this user alone, moving on to the next base when one is
 * unset, cannot hold the folder or fails the checks.
 */
#include "platform/sys/RuntimeFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace zsys {

namespace {
constexpr mode_t kFolderMode = 0700;
constexpr mode_t kOthersMask = 077;
constexpr const char* kLastBase = "/tmp";
}  // namespace

bool PrivateRuntimeFolder(std::string_view name, std::string* out) {
  if (name.empty() || name.find('/') != std::string_view::npos) return false;
  for (const char* variable : {"XDG_RUNTIME_DIR", "TMPDIR", static_cast<const char*>(nullptr)}) {
    const char* value = variable ? std::getenv(variable) : kLastBase;
    if (!value || !*value) continue;
    const std::string folder = std::string(value) + "/" + std::string(name);
    if (::mkdir(folder.c_str(), kFolderMode) != 0 && errno != EEXIST) continue;
    struct stat st {};
    // lstat does not follow links, so a symbolic link is refused even when it leads to a folder.
    // Mode 0755 leaves 055 under the mask and fails; 0700 leaves 0.
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
        (st.st_mode & kOthersMask) != 0)
      continue;
    *out = folder;
    return true;
  }
  return false;
}

}  // namespace zsys
