#pragma once
// The cover disk cache: covers kept between runs in "cover_cache" and "user_covers" of the data
// directory. An entry is named by its ".img" path; beside it live a JPEG re-encoding, a BC7 DDS
// "master" and smaller DDS levels (64 to 512). The ".img" file itself is a legacy encoded picture
// that is read as a fallback and guards the DDS files by time. Files are written to
// "<final>.<pid>.<tid>.tmp" and renamed into place. No state in memory: every call works on paths.
// Without a data directory the cache is off (paths are empty, loads miss, writes fail).

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "services/CoverImage.h"

// What the cover-art service hands the cache: the mutex that serialises cache loads and the
// disk-cache format (1 JPEG, anything else DDS).
struct CoverCacheContext {
  std::mutex cacheFileMutex;
  std::atomic<int> diskCacheFormat{0};
};

inline constexpr float kCoverCacheJpegQuality = 0.92f;
inline constexpr int kMaxCachedCandidates = 32;
inline constexpr size_t kMaxEncodedCoverBytes = 4194304;

std::u16string CoverCacheDir();
std::u16string UserCoversDir();
std::string CoverCacheKey(std::string_view text);
std::u16string SubjectCachePath(std::string_view subject);
std::u16string UrlCachePath(std::string_view url);
std::u16string UserCoverPath(std::string_view key);
bool HasUserCover(std::string_view key);
std::u16string CoverJpegPath(std::u16string_view imagePath);
std::u16string CoverDdsPath(std::u16string_view imagePath);
std::u16string CoverLodDdsPath(std::u16string_view imagePath, int size);

int ReadPreferredIndex(std::string_view key);
void WritePreferredIndex(std::string_view key, int index);
int CountCachedImages(std::string_view subject);

// levelRequest: 0 no levels, negative 64/128/256/512, positive that one level.
bool WriteCoverCacheFile(CoverCacheContext& service, std::u16string_view imagePath,
                         const DecodedCover& cover, int levelRequest);
bool WriteDdsCacheFiles(std::u16string_view imagePath, const DecodedCover& cover, int levelRequest);
bool CopyDdsCacheEntry(std::u16string_view source, std::u16string_view target, int levelSize);
bool CopyJpegCacheEntry(std::u16string_view source, std::u16string_view target);

// size < 1: full size. callerHoldsMutex: the caller holds service.cacheFileMutex.
bool LoadCachedCover(CoverCacheContext& service, std::u16string_view imagePath, int size,
                     DecodedCover& out, bool callerHoldsMutex = false);
bool LoadCachedImageAt(CoverCacheContext& service, std::string_view subject, int index,
                       DecodedCover& out, int size);
// A BC7 DDS file as a compressed picture (sides 1 to 16384, blocks checked against the pitch).
bool LoadBc7DdsImage(std::u16string_view path, PixelImagePtr& out);
// The same, only when the master is a regular file and the DDS file is not older than it.
bool LoadDdsIfFresh(std::u16string_view master, std::u16string_view dds, PixelImagePtr& out);
// Reads a whole encoded picture of 1 byte to 4 MiB.
bool LoadEncodedCoverBytes(std::u16string_view path, std::string& bytes);

// The settings dialog's two clearing commands; both run catalogue maintenance afterwards and
// report the rows it invalidated in *invalidated when given.
bool ClearCoverCacheAll(size_t* invalidated = nullptr);
bool ClearCoverCacheByFormat(int format, size_t* invalidated = nullptr);
