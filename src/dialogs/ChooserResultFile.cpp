/*
 * Passes the chosen paths from one process to another through a file. One side creates an empty,
 * uniquely named file and hands out its path, the other fills it with one path per line, and the
 * first then reads and parses it before removing it. Reading limits size and file type first, then
 * drops unusable lines singly, so one bad line does not cost the rest of the answer.
 */
#include "dialogs/ChooserResultFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "lib/text/PathBytes.h"
#include "lib/text/Utf.h"
#include "platform/sys/RuntimeFolder.h"

namespace {

constexpr mode_t kFileMode = 0600;
constexpr size_t kReadChunk = 64 * 1024;
constexpr char32_t kMaxCodePoint = 0x10FFFF;
constexpr char32_t kSurrogateFirst = 0xD800;
constexpr char32_t kSurrogateLast = 0xDFFF;

// Folder of this user for chooser answers.
bool ResultFolder(std::string* out) {
  return zsys::PrivateRuntimeFolder("zelvo-dialogs-" + std::to_string(::getuid()), out);
}

// A write may take only part of the bytes, so the written prefix is dropped and the rest tried
// again. A result of zero counts as failure, which keeps the loop from spinning.
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

bool ChooserResultFile::Create() {
  // Without this, a second call would overwrite the earlier path and leave that file on disk.
  Remove();
  std::string folder;
  if (!ResultFolder(&folder)) return false;
  std::string name = folder + "/" + kResultFilePrefix + "XXXXXX";
  // Replaces the X characters inside name itself, so name is the real path only after this call.
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  path_ = std::move(name);
  return true;
}

void ChooserResultFile::Remove() {
  if (path_.empty()) return;
  ::unlink(path_.c_str());
  path_.clear();
}

bool IsValidUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto lead = static_cast<unsigned char>(s[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    size_t follow = 0;
    char32_t cp = 0;
    char32_t least = 0;
    if ((lead & 0xE0) == 0xC0) {
      follow = 1;
      cp = lead & 0x1F;
      least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      follow = 2;
      cp = lead & 0x0F;
      least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      follow = 3;
      cp = lead & 0x07;
      least = 0x10000;
    } else {
      return false;
    }
    if (s.size() - i <= follow) return false;
    for (size_t k = 1; k <= follow; ++k) {
      const auto c = static_cast<unsigned char>(s[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3F);
    }
    // The smallest value for each length rejects overlong forms: C0 AF decodes to 0x2F, below
    // 0x80. ED A0 80 gives 0xD800, a surrogate, and is refused too.
    if (cp < least || cp > kMaxCodePoint || (cp >= kSurrogateFirst && cp <= kSurrogateLast))
      return false;
    i += follow + 1;
  }
  return true;
}

// For "/a", an empty line and "b", the result is one path and skipped = 1: empty lines are not
// counted.
PickerResult ParsePickerResult(std::string_view bytes) {
  PickerResult result;
  while (!bytes.empty()) {
    const size_t lf = bytes.find('\n');
    std::string_view line = bytes.substr(0, lf);
    bytes.remove_prefix(lf == std::string_view::npos ? bytes.size() : lf + 1);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    if (line.empty()) continue;
    if (line.front() != '/' || line.size() > kMaxResultLineBytes ||
        line.find('\0') != std::string_view::npos) {
      ++result.skipped;
      continue;
    }
    // A name's bytes, UTF-8 or not: the same path comes back.
    result.paths.push_back(PathFromBytes(line));
  }
  return result;
}

// On false the result is empty. An empty file gives true with no paths, so callers must check
// both.
bool ReadPickerResultFile(const std::string& path, PickerResult* result) {
  *result = PickerResult{};
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  struct stat st {};
  // Asks the open descriptor, not the path, so the checks apply to the very file that is read.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<uint64_t>(st.st_size) > kMaxResultFileBytes) {
    ::close(fd);
    return false;
  }
  std::string bytes;
  std::string chunk(kReadChunk, '\0');
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(fd, chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ok = false;
      break;
    }
    if (n == 0) break;
    bytes.append(chunk.data(), static_cast<size_t>(n));
    // The file may grow after the size check: the limit holds for what is read.
    if (bytes.size() > kMaxResultFileBytes) {
      ok = false;
      break;
    }
  }
  ::close(fd);
  if (!ok) return false;
  *result = ParsePickerResult(bytes);
  return true;
}

bool WritePickerResultFile(const std::string& path, const std::vector<std::string>& utf8Paths) {
  if (path.empty()) return false;
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, kFileMode);
  if (fd < 0) return false;
  std::string bytes;
  for (const std::string& p : utf8Paths) {
    bytes += p;
    bytes += '\n';
  }
  const bool written = WriteAll(fd, bytes);
  // Closed on its own line so that a failed write cannot skip it; close can also report a late
  // write error.
  const bool closed = ::close(fd) == 0;
  return written && closed;
}
