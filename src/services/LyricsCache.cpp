/*
 * Maps a lyrics key to two sibling files, one for the text and one for the timing offset, and
 * reads, writes or deletes them. Both paths come from CacheFile, which yields an empty path when
 * the key or the data directory is missing; the load, save and delete functions test for that
 * first and fail before touching the disk. Offsets pass through ClampLyricsOffset on the way in
 * and on the way out, so a file edited by hand cannot bring in a value out of range. No state is
 * kept between calls.
 */
#include "services/LyricsCache.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "foundation/AppDataDir.h"
#include "foundation/Fnv1a.h"
#include "lib/text/Utf.h"
#include "platform/fs/FileSystem.h"
#include "platform/fs/WinError.h"
#include "services/LrcFiles.h"

namespace {

constexpr char16_t kCacheFolderName[] = u"lyrics_cache";
constexpr char16_t kTextSuffix[] = u".lrc";
constexpr char16_t kOffsetSuffix[] = u".offset";
constexpr std::string_view kDefaultVariant = "default";
// An offset file holds one short number; anything larger is not ours.
constexpr uint64_t kMaxOffsetFileBytes = 4096;

std::u16string CacheFile(std::string_view key, const char16_t* suffix) {
  if (key.empty()) return {};
  const std::u16string folder = LyricsCacheDirectory();
  if (folder.empty()) return {};
  return zfs::JoinPath(folder, Utf8ToWide(key) + suffix);
}

bool WriteCacheFile(const std::u16string& path, std::string_view bytes) {
  zfs::CreateDirectories(zfs::ParentPath(path));  // errors show in the write
  return zfs::WriteFileAtomic(path, bytes);
}

// A missing file or folder is success here, because callers only need the file to be gone; other
// errors are failures.
bool DeleteIfPresent(const std::u16string& path) {
  uint32_t error = 0;
  if (zfs::DeleteFile(path, &error)) return true;
  return error == zfs::kErrorFileNotFound || error == zfs::kErrorPathNotFound;
}

}  // namespace

double ClampLyricsOffset(double seconds) {
  // NaN has to go first: it compares false with everything, so it would pass through both the
  // clamp and the threshold unchanged.
  if (std::isnan(seconds)) return 0.0;
  seconds = std::clamp(seconds, -kMaxLyricsOffsetSeconds, kMaxLyricsOffsetSeconds);
  return std::fabs(seconds) < kMinLyricsOffsetSeconds ? 0.0 : seconds;
}

std::u16string LyricsCacheDirectory() {
  if (GetLocalAppDataEnv().empty()) return {};
  const std::u16string dataDir = GetAppDataDir(false);
  if (dataDir.empty()) return {};
  return zfs::JoinPath(dataDir, kCacheFolderName);
}

std::string LyricsCacheKey(std::string_view a, std::string_view b, double durationSeconds,
                           std::string_view variant) {
  // Whole seconds as the integer part of seconds + 0.5; durations that are no number count as 0.
  const double rounded = durationSeconds + 0.5;
  // 215.4 gives 215 and 215.5 gives 216. The 9.0e18 bound keeps the value inside the 64-bit range,
  // since casting a larger double is undefined.
  const long long whole =
      std::isfinite(rounded) && std::fabs(rounded) < 9.0e18 ? static_cast<long long>(rounded) : 0;
  const std::string text =
      fmt::format("{}|{}|{}|{}", a, b, whole, variant.empty() ? kDefaultVariant : variant);
  return fmt::format("{:016X}", Fnv1a64(std::string_view(text)));
}

bool LoadCachedLyrics(std::string_view key, std::string& text) {
  const std::u16string path = CacheFile(key, kTextSuffix);
  if (path.empty()) return false;
  return ReadLyricsTextFile(path, text);
}

bool SaveCachedLyrics(std::string_view key, std::string_view text) {
  if (text.empty()) return false;
  const std::u16string path = CacheFile(key, kTextSuffix);
  if (path.empty()) return false;
  return WriteCacheFile(path, text);
}

bool DeleteCachedLyrics(std::string_view key) {
  const std::u16string path = CacheFile(key, kTextSuffix);
  if (path.empty()) return false;
  return DeleteIfPresent(path);
}

std::u16string LyricsOffsetPath(std::string_view key) { return CacheFile(key, kOffsetSuffix); }

bool LoadLyricsOffset(std::string_view key, double& seconds) {
  seconds = 0;
  const std::u16string path = LyricsOffsetPath(key);
  if (path.empty()) return false;
  zfs::FileStatus status;
  if (!zfs::GetStatus(path, &status) || !status.isRegular || status.size > kMaxOffsetFileBytes) {
    return false;
  }
  std::string bytes;
  if (!zfs::ReadWholeFile(path, &bytes)) return false;
  const std::string firstLine = bytes.substr(0, bytes.find('\n'));
  char* end = nullptr;
  // strtod stops at the first character that is no part of a number, so a trailing CR does no
  // harm; end still at the start means no number was found.
  const double v = std::strtod(firstLine.c_str(), &end);
  if (end == firstLine.c_str()) return false;
  seconds = ClampLyricsOffset(v);
  return true;
}

bool SaveLyricsOffset(std::string_view key, double seconds) {
  const std::u16string path = LyricsOffsetPath(key);
  if (path.empty()) return false;
  seconds = ClampLyricsOffset(seconds);
  // The exact comparison works because the clamp returns a plain 0.0 for tiny values: 0.0004
  // deletes the file, while 1.25 is written as "1.250".
  if (seconds == 0.0) return DeleteIfPresent(path);
  return WriteCacheFile(path, fmt::format("{:.3f}", seconds));
}
