/*
 * Makes font bytes in memory usable as a file: AddFontMemory writes them to a new file in the
 * process's runtime folder and registers its path with PrivateFonts, and RemoveFontMemory undoes
 * both. The path is the handle, and an empty one means failure. Only handles recorded in g_handles
 * can be removed.
 */
#include "platform/text/MemoryFonts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>

#include "lib/text/PathBytes.h"
#include "platform/sys/RuntimeFolder.h"
#include "platform/text/PrivateFonts.h"

namespace ztext {

namespace {

constexpr mode_t kFileMode = 0600;

std::mutex g_mutex;
std::set<std::u16string, std::less<>> g_handles;  // guarded by g_mutex
uint64_t g_counter = 0;                           // guarded by g_mutex

constexpr int kNameAttempts = 16;

// The folder of this process (a stale folder of a reused process id that is not ours is refused).
bool PrivateFolder(std::string* out) {
  return zsys::PrivateRuntimeFolder("zelvo-fonts-" + std::to_string(::getpid()), out);
}

// A write may take only part of the bytes, so the loop goes on from what is done and repeats an
// interrupted call.
bool WriteAll(int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

std::u16string AddFontMemory(std::string_view bytes) {
  if (bytes.empty()) return std::u16string();
  std::lock_guard lock(g_mutex);
  std::string folder;
  if (!PrivateFolder(&folder)) return std::u16string();
  std::string file;
  int fd = -1;
  for (int attempt = 0; attempt < kNameAttempts && fd < 0; ++attempt) {
    file = folder + "/font-" + std::to_string(++g_counter);
    // O_EXCL refuses a name that exists, which leads to the next counter value; any other error
    // ends the attempts.
    fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, kFileMode);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return std::u16string();
  const bool written = WriteAll(fd, bytes);
  // Checked because some file systems report a failed write only on closing.
  const bool closed = ::close(fd) == 0;
  std::u16string handle = PathFromBytes(file);
  if (!written || !closed || PrivateFonts::Instance().AddFontFile(handle) < 1) {
    ::unlink(file.c_str());
    return std::u16string();
  }
  g_handles.insert(handle);
  return handle;
}

bool RemoveFontMemory(std::u16string_view handle) {
  std::lock_guard lock(g_mutex);
  const auto it = g_handles.find(handle);
  if (it == g_handles.end()) return false;
  PrivateFonts::Instance().RemoveFontFile(*it);
  // Taken before the erase destroys the handle, as the folder's path is still cut from it below.
  const std::string file = PathToBytes(*it);
  ::unlink(file.c_str());
  g_handles.erase(it);
  if (g_handles.empty()) {
    const size_t slash = file.rfind('/');
    ::rmdir(file.substr(0, slash).c_str());  // fails harmlessly while other files remain
  }
  return true;
}

}  // namespace ztext
