/*
 * Stores cover pictures on disk and loads them back, as BC7 DDS files or JPEG re-encodings beside
 * an older ".img" form. An entry is named by its ".img" path, and the names of its other files are
 * derived from that path by swapping the extension. A load checks file times before it trusts a
 * DDS, falls back from the requested size to the master and then to encoded files, and writes what
 * it had to compute for the next load. Writes go through a temporary name in the target's folder.
 * Clearing deletes files first and then lets the cover catalogue drop what pointed at them.
 */
#include "services/CoverDiskCache.h"

#include <fmt/format.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "foundation/AppDataDir.h"
#include "foundation/Fnv1a.h"
#include "foundation/RuntimeLog.h"
#include "image/Bc7Dds.h"
#include "image/Bc7Decoder.h"
#include "lib/text/PathBytes.h"
#include "lib/text/Utf.h"
#include "media/LocationText.h"
#include "platform/fs/File.h"
#include "platform/fs/FileSystem.h"
#include "platform/sys/System.h"
#include "services/CoverCatalog.h"

namespace {

// Longest sides, in pixels, of the levels written when a caller asks for all of them. Other sizes
// can still appear on disk, because LoadCachedCover writes whatever level it was asked for.
constexpr int kLevelSizes[] = {64, 128, 256, 512};
constexpr int32_t kMaxDdsSide = 16384;
constexpr int64_t kMaxBlockRowBytes = 2147483647;
// Windows system error codes. The first two make ProbePath report a missing path; the third tells
// ClearCoverCacheAll that a folder still has content.
constexpr uint32_t kErrorFileNotFound = 2;
constexpr uint32_t kErrorPathNotFound = 3;
constexpr uint32_t kErrorDirNotEmpty = 145;
// Checked before any storage is reserved, so an oversized file costs no memory.
constexpr int64_t kMaxDdsFileBytes = 256ll << 20;

std::string U8(std::u16string_view text) { return WideToUtf8(text); }

// The cache folders live only in the user's own data directory: without one the cache is off, so
// nothing is ever written through a fixed name in a folder other users can write to.
std::u16string CacheBase() {
  if (GetLocalAppDataEnv().empty()) return {};
  return GetAppDataDir(false);
}

// Returns an empty path when the cache is off, which callers must test before joining names to it.
// A failed folder creation is not reported here; the write helpers create the parent again and
// fail there.
std::u16string DataSubFolder(const char16_t* name) {
  const std::u16string base = CacheBase();
  if (base.empty()) return {};
  const std::u16string dir = zfs::JoinPath(base, name);
  zfs::CreateDirectories(dir);
  return dir;
}

// Cuts the old extension's length off the end of the whole path, then appends the new one:
// "c/ab.img" with ".dds" gives "c/ab.dds". The extension is taken from the file name alone, so a
// dot in a folder name does not count. An empty ext just strips.
std::u16string ReplaceExtension(std::u16string_view path, std::u16string_view ext) {
  if (path.empty()) return {};
  const std::u16string_view name = MediaSource::FileNamePart(path);
  const std::u16string_view old = MediaSource::PathExtension(name);
  return std::u16string(path.substr(0, path.size() - old.size())) + std::u16string(ext);
}

// Probe of a path: false with the error when the state cannot be read; exists false when missing.
struct Probe {
  bool ok = false;
  bool exists = false;
  bool regular = false;
  int64_t writeTicks = 0;  // 0 when unreadable
  uint32_t error = 0;
};

Probe ProbePath(std::u16string_view path) {
  Probe p;
  zfs::FileStatus st;
  p.ok = zfs::GetStatus(path, &st, &p.error);
  if (!p.ok && (p.error == kErrorFileNotFound || p.error == kErrorPathNotFound)) {
    p.ok = true;  // a missing path is a clean answer
    return p;
  }
  p.exists = p.ok && st.exists;
  p.regular = p.exists && st.isRegular;
  p.writeTicks = static_cast<int64_t>(st.writeTicks);
  return p;
}

// Process and thread id keep two writers of the same target off each other's temporary file, as in
// "ab.dds.1200.34.tmp". The name stays in the target's folder, so the final rename does not cross
// volumes.
std::u16string TempNameFor(std::u16string_view finalPath) {
  return std::u16string(finalPath) +
         Utf8ToWide(fmt::format(".{}.{}.tmp", zsys::ProcessId(), zsys::CurrentThreadId()));
}

// Creates the parent folder on demand, so callers may pass paths in subfolders that do not exist
// yet. On failure the temporary file is removed and false returned.
bool WriteCacheBytes(std::u16string_view finalPath, std::string_view bytes) {
  const std::u16string parent = zfs::ParentPath(finalPath);
  if (!parent.empty() && !zfs::CreateDirectories(parent)) return false;
  const std::u16string temp = TempNameFor(finalPath);
  if (zfs::WriteFileAtomicVia(finalPath, temp, bytes)) return true;
  zfs::DeleteFile(temp);
  return false;
}

// The encoders read plain four-byte pixels. A cover that was loaded compressed (Bc7) fails this
// test, so it cannot be written back through the cache writers.
bool IsWritableBgra(const DecodedCover& cover) {
  const PixelImage* img = cover.image.get();
  return img && img->format == PixelImageFormat::Bgra && img->pixels && img->width > 0 &&
         img->height > 0 && img->stride > 0;
}

// Encodes fully in memory before touching the disk, so a failed encoding leaves an existing file
// at the path as it was.
bool WriteBc7DdsFile(std::u16string_view path, const PixelImage& image) {
  if (path.empty() || image.format != PixelImageFormat::Bgra || !image.pixels || image.width <= 0 ||
      image.height <= 0 || image.stride <= 0)
    return false;
  std::vector<uint8_t> bytes;
  int32_t w = 0, h = 0;
  std::u16string error;
  if (!EncodeBc7Dds(image.pixels, image.width, image.height, image.stride, bytes, w, h, error) ||
      bytes.empty()) {
    RuntimeLog::Instance().Printf("CoverArt.BC7 encode failed size=%dx%d error=\"%s\"", image.width,
                                  image.height, U8(error).c_str());
    return false;
  }
  return WriteCacheBytes(
      path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace

// Keeps the picture compressed: pixels ends up pointing at BC7 blocks, not at colours. The result
// is handed out only after every check has passed, so out is empty whenever this returns false.
bool LoadBc7DdsImage(std::u16string_view path, PixelImagePtr& out) {
  out.reset();
  // The file is read straight into the picture's pooled storage and checked there; the blocks
  // then move to its start, so the level is copied once.
  auto image = std::make_shared<PixelImage>(MemCategory::CoverCache, "CoverArt.BC7");
  std::u16string error;
  Bc7DdsImage dds;
  size_t blockBytes = 0;
  bool read = false;
  {
    zfs::File file;
    // A size of -1 stands for a failed open, which lets the one range test below cover both cases
    // and still log the right reason.
    const int64_t size = file.Open(path, zfs::OpenMode::Read) ? file.Size() : -1;
    if (size < 1 || size > kMaxDdsFileBytes) {
      error = size < 0 ? u"open failed: " + std::u16string(path) : u"invalid DDS size";
    } else if (!image->storage.Reserve(static_cast<uint64_t>(size))) {
      error = u"invalid DDS size";
    } else {
      int64_t got = 0;
      // A read may deliver less than asked, so it repeats until the size is reached. A file that
      // ends early leaves got short and counts as a failed read.
      while (got < size) {
        const int64_t n = file.Read(image->storage.data + got, static_cast<size_t>(size - got));
        if (n <= 0) break;
        got += n;
      }
      if (got != size)
        error = u"read failed";
      else
        read = CheckBc7Dds(image->storage.data, static_cast<size_t>(size), dds, blockBytes, error);
    }
  }
  if (!read) {
    RuntimeLog::Instance().Printf("CoverArt.BC7 load failed path=\"%s\" error=\"%s\"",
                                  U8(path).c_str(), U8(error).c_str());
    return false;
  }
  // BC7 packs each 4x4 pixel block into 16 bytes, and partial blocks round up. A width of 130
  // gives (130 + 3) / 4 = 33 blocks, or 528 bytes a row; a height of 5 gives 2 block rows.
  const int64_t blockRow = (static_cast<int64_t>(dds.width) + 3) / 4 * 16;
  const int64_t blockRows = (static_cast<int64_t>(dds.height) + 3) / 4;
  // The tests run left to right: the pitch is known to be positive before it is cast to unsigned
  // and multiplied. The last one makes sure the blocks present cover every row that the header
  // announces.
  const bool ok = dds.width >= 1 && dds.width <= kMaxDdsSide && dds.height >= 1 &&
                  dds.height <= kMaxDdsSide && blockRow <= kMaxBlockRowBytes && dds.rowPitch > 0 &&
                  dds.rowPitch >= blockRow &&
                  static_cast<uint64_t>(blockBytes) >=
                      static_cast<uint64_t>(dds.rowPitch) * static_cast<uint64_t>(blockRows);
  if (!ok) {
    RuntimeLog::Instance().Printf(
        "CoverArt.BC7 bind failed path=\"%s\" size=%dx%d pitch=%d bytes=%zu", U8(path).c_str(),
        dds.width, dds.height, dds.rowPitch, blockBytes);
    return false;
  }
  // Source and target overlap, since only the header in front is dropped, so this has to be
  // memmove and not memcpy.
  std::memmove(image->storage.data, image->storage.data + kDdsHeaderBytes, blockBytes);
  image->storage.size = blockBytes;
  image->pixels = image->storage.data;
  image->width = dds.width;
  image->height = dds.height;
  // For this format the stride is the byte distance between rows of blocks, each four pixels high,
  // not between pixel rows.
  image->stride = dds.rowPitch;
  image->format = PixelImageFormat::Bc7;
  image->id = NextPixelImageId();
  out = std::move(image);
  return true;
}

// Here master is whichever file the DDS was made from: CopyDdsCacheEntry passes the ".img" file
// for a master DDS, and the master DDS for a level. Equal times count as fresh; a time of 0 means
// unreadable and is refused.
bool LoadDdsIfFresh(std::u16string_view master, std::u16string_view dds, PixelImagePtr& out) {
  if (!zfs::IsRegularFile(master)) return false;
  const int64_t masterTime = zfs::FileLastWriteTime(master);
  const int64_t ddsTime = zfs::FileLastWriteTime(dds);
  if (masterTime == 0 || ddsTime == 0 || ddsTime < masterTime) return false;
  return LoadBc7DdsImage(dds, out);
}

namespace {

// Loads the source completely first, so a damaged DDS is not spread to another entry. The copy is
// made under a temporary name and renamed, so the target does not appear half written.
bool CopyDdsFile(std::u16string_view source, std::u16string_view target) {
  if (source.empty() || target.empty()) return false;
  PixelImagePtr probe;
  // Copying a file onto itself reduces to the question whether it loads.
  if (source == target) return LoadBc7DdsImage(source, probe);
  if (!LoadBc7DdsImage(source, probe)) return false;
  const std::u16string parent = zfs::ParentPath(target);
  if (!parent.empty() && !zfs::CreateDirectories(parent)) return false;
  const std::u16string temp = TempNameFor(target);
  if (zfs::CopyFile(source, temp, false) && zfs::Rename(temp, target)) return true;
  zfs::DeleteFile(temp);
  return false;
}

// The legacy ".img" file and the DDS master of the entry a DDS file (master or level) belongs to.
struct EntryFiles {
  std::u16string legacy;
  std::u16string master;
};

// The caller must say whether the path is a level, because the name alone cannot tell: the master
// "a.b.dds" belongs to "a.b.img", while the level "ab.128.dds" belongs to "ab.img" and "ab.dds".
EntryFiles EntryOf(std::u16string_view ddsPath, bool isLevel) {
  EntryFiles e;
  if (!isLevel) {
    e.legacy = ReplaceExtension(ddsPath, u".img");
    e.master = std::u16string(ddsPath);
    return e;
  }
  // "<stem>.<size>.dds": drop ".dds", then ".<size>".
  const std::u16string withoutDds = ReplaceExtension(ddsPath, u"");
  const std::u16string stem = ReplaceExtension(withoutDds, u"");
  e.legacy = stem + u".img";
  e.master = stem + u".dds";
  return e;
}

// Judges a DDS by file times alone; its content is checked later by LoadBc7DdsImage. The file must
// be at least as new as the legacy picture and, for a level, as the master. A probe that fails
// with an error rejects the file, since its age cannot then be compared.
bool ValidateDdsCacheFile(std::u16string_view dds, bool isLevel) {
  auto& log = RuntimeLog::Instance();
  const Probe probe = ProbePath(dds);
  if (!probe.ok) {
    log.Printf("CoverArt cache rejected reason=dds-probe path=\"%s\" ec=%u", U8(dds).c_str(),
               probe.error);
    return false;
  }
  // A missing file is the ordinary cache miss, so it returns without a log line.
  if (!probe.regular) return false;
  const int64_t ddsTime = probe.writeTicks;
  if (ddsTime == 0) {
    log.Printf("CoverArt cache rejected reason=dds-time path=\"%s\" ec=0", U8(dds).c_str());
    return false;
  }
  const EntryFiles entry = EntryOf(dds, isLevel);
  const Probe legacy = ProbePath(entry.legacy);
  if (!legacy.ok) {
    log.Printf("CoverArt cache rejected reason=legacy-probe path=\"%s\" ec=%u",
               U8(entry.legacy).c_str(), legacy.error);
    return false;
  }
  // No legacy file is fine, as entries may consist of DDS files only. One whose time cannot be
  // read is treated as newer.
  if (legacy.regular) {
    const int64_t t = legacy.writeTicks;
    if (t == 0 || t > ddsTime) {
      log.Printf("CoverArt cache rejected reason=legacy-newer dds=\"%s\" legacy=\"%s\" ec=0",
                 U8(dds).c_str(), U8(entry.legacy).c_str());
      return false;
    }
  }
  // A master has nothing but the legacy picture to be compared with.
  if (!isLevel) return true;
  const Probe master = ProbePath(entry.master);
  if (!master.ok) {
    log.Printf("CoverArt cache rejected reason=master-probe path=\"%s\" ec=%u",
               U8(entry.master).c_str(), master.error);
    return false;
  }
  if (master.regular) {
    const int64_t t = master.writeTicks;
    if (t == 0 || t > ddsTime) {
      log.Printf("CoverArt cache rejected reason=master-newer dds=\"%s\" master=\"%s\" ec=0",
                 U8(dds).c_str(), U8(entry.master).c_str());
      return false;
    }
  }
  // A level is only a derived copy. With both possible sources gone, nothing shows which picture
  // it came from, so it is refused.
  if (!legacy.regular && !master.regular) {
    log.Printf("CoverArt cache rejected reason=orphan-lod path=\"%s\"", U8(dds).c_str());
    return false;
  }
  return true;
}

// With keepCompressed the BC7 blocks are returned as loaded; otherwise the picture is decoded in
// place to Bgra, which the downscaling in LoadCachedCover needs.
bool LoadValidatedDds(std::u16string_view dds, bool isLevel, bool keepCompressed,
                      PixelImagePtr& out) {
  out.reset();
  if (!ValidateDdsCacheFile(dds, isLevel)) return false;
  PixelImagePtr image;
  if (!LoadBc7DdsImage(dds, image)) return false;
  if (keepCompressed) {
    out = std::move(image);
    return true;
  }
  // The decoded pixels are still to be read by the CPU for scaling, so they must outlive an
  // upload.
  image->dropPixelsAfterUpload = false;
  // Read once into a local, so the null test and the call use the same function even if another
  // thread installs a hook in between.
  Bc7DecodeFn hook = Bc7DecodeHook.load();
  if (!hook) hook = DecodeBc7ImageHook;  // the CPU decoder when no backend installed its own
  // The hook changes the image itself, so its format and pixels are checked as well as its return
  // value.
  if (!hook(*image) || image->format != PixelImageFormat::Bgra || !image->pixels) {
    RuntimeLog::Instance().Printf("CoverArt cache rejected reason=bc7-decode path=\"%s\"",
                                  U8(dds).c_str());
    return false;
  }
  out = std::move(image);
  return true;
}

// The sizes are copied before the pointer is moved away. A null image gives an empty cover.
DecodedCover CoverOf(PixelImagePtr image) {
  DecodedCover c;
  if (!image) return c;
  c.width = image->width;
  c.height = image->height;
  c.image = std::move(image);
  return c;
}

// Here size is the longest side. A 1000x600 picture at 128 becomes 128x77, since 600 * 128 / 1000
// = 76.8 rounds up. A picture no larger than size is not enlarged: it is stored as it is under the
// level's name.
bool WriteDdsLevel(std::u16string_view imagePath, const PixelImage& image, int size) {
  const std::u16string levelPath = CoverLodDdsPath(imagePath, size);
  const int32_t w = image.width, h = image.height;
  const int32_t m = std::max(w, h);
  bool ok = false;
  if (size < m) {
    if (image.stride >= w * 4) {
      PixelImage level(MemCategory::CoverCache, "CoverArt.DdsLod");
      const int32_t lw =
          std::max<int32_t>(1, static_cast<int32_t>(static_cast<double>(w) * size / m + 0.5));
      // Very flat pictures would round to nothing: 2000x3 at 64 gives 0.096 + 0.5, cut to 0, so
      // the side is held at 1.
      const int32_t lh =
          std::max<int32_t>(1, static_cast<int32_t>(static_cast<double>(h) * size / m + 0.5));
      if (level.Allocate(lw, lh)) {
        for (int32_t y = 0; y < lh; ++y) {
          // Picks the nearest source row without blending. With 600 rows reduced to 77, the last
          // one, y = 76, reads row 45600 / 77 = 592, so the index stays below h.
          const uint8_t* src = image.pixels + static_cast<size_t>(y * h / lh) * image.stride;
          uint8_t* dst = level.pixels + static_cast<size_t>(y) * level.stride;
          for (int32_t x = 0; x < lw; ++x)
            std::copy_n(src + static_cast<size_t>(x * w / lw) * 4, 4, dst + x * 4);
        }
        ok = WriteBc7DdsFile(levelPath, level);
      }
    }
  } else {
    ok = WriteBc7DdsFile(levelPath, image);
  }
  // After a failure any earlier level of this size is removed, so that it does not stay beside a
  // master made from another picture.
  if (!ok) zfs::DeleteFile(levelPath);
  return ok;
}

// The JPEG re-encoding, else the legacy picture. The caller holds the cache mutex.
bool DecodeEncoded(std::u16string_view imagePath, int size, DecodedCover& out) {
  std::string bytes;
  const std::u16string jpeg = CoverJpegPath(imagePath);
  if (LoadEncodedCoverBytes(jpeg, bytes)) {
    if (DecodeCoverImage(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out, size,
                         U8(jpeg)))
      return true;
    // A re-encoding cut short or damaged would stand for the cover on every run: it goes, so
    // the cover is looked for anew (and written again when found).
    RuntimeLog::Instance().Printf("CoverArt cache file undecodable path=%s; dropped",
                                  U8(jpeg).c_str());
    zfs::DeleteFile(jpeg);
  }
  // Unlike the JPEG, a legacy picture that fails to decode is left on disk.
  const std::u16string legacy(imagePath);
  return LoadEncodedCoverBytes(legacy, bytes) &&
         DecodeCoverImage(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out, size,
                          U8(legacy));
}

// Must run after cache files were deleted, because Maintain looks for anchors whose files are
// gone. The catalogue object lives for this one pass only; invalidated may be null.
void RunCatalogMaintenance(size_t* invalidated) {
  CoverCatalog catalog;
  const size_t count = catalog.Maintain();
  catalog.Close();
  if (invalidated) *invalidated = count;
}

}  // namespace

std::u16string CoverCacheDir() { return DataSubFolder(u"cover_cache"); }
std::u16string UserCoversDir() { return DataSubFolder(u"user_covers"); }

// Turns text into 16 hex digits by hashing a normalised form: outer blanks dropped, inner runs
// joined to one space, ASCII letters lowered. " The  Wall" and "the wall" share a key. File names
// on disk depend on it, so a change to the rules makes existing entries unreachable.
std::string CoverCacheKey(std::string_view text) {
  std::string norm;
  norm.reserve(text.size());
  bool pendingSpace = false;
  for (const char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c == '\t' || c == '\n' || c == '\r' || c == ' ') {
      // A blank is only noted here and written when a further character follows, which is what
      // drops leading and trailing ones.
      pendingSpace = !norm.empty();
      continue;
    }
    if (pendingSpace) norm.push_back(' ');
    pendingSpace = false;
    // Only A to Z are changed; bytes of multi-byte UTF-8 characters pass through untouched.
    norm.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : ch);
  }
  return fmt::format("{:016x}", Fnv1a64(norm));
}

std::u16string SubjectCachePath(std::string_view subject) {
  const std::u16string dir = CoverCacheDir();
  if (dir.empty()) return {};
  return zfs::JoinPath(dir, Utf8ToWide(CoverCacheKey(subject) + ".img"));
}

// The "url" subfolder is not created here; the first write into it does that.
std::u16string UrlCachePath(std::string_view url) {
  const std::u16string dir = CoverCacheDir();
  if (dir.empty()) return {};
  return zfs::JoinPath(zfs::JoinPath(dir, u"url"), Utf8ToWide(CoverCacheKey(url) + ".img"));
}

// Replaces each byte outside the kept set by an underscore, so path separators cannot lead out of
// the folder. It works on UTF-8 bytes, so a two-byte letter yields two underscores.
std::u16string UserCoverPath(std::string_view key) {
  if (key.empty()) return {};
  const std::u16string dir = UserCoversDir();
  if (dir.empty()) return {};
  std::string name(key);
  for (char& c : name) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.' || c == '_';
    if (!keep) c = '_';
  }
  return zfs::JoinPath(dir, Utf8ToWide(name + ".img"));
}

bool HasUserCover(std::string_view key) {
  const std::u16string path = UserCoverPath(key);
  if (path.empty()) return false;
  return zfs::IsRegularFile(CoverDdsPath(path)) || zfs::IsRegularFile(path);
}

std::u16string CoverJpegPath(std::u16string_view imagePath) {
  return ReplaceExtension(imagePath, u".jpg");
}

std::u16string CoverDdsPath(std::u16string_view imagePath) {
  return ReplaceExtension(imagePath, u".dds");
}

// Puts the size before the extension: "ab.img" at 128 gives "ab.128.dds". A size below 1 has no
// level file and gives an empty path.
std::u16string CoverLodDdsPath(std::u16string_view imagePath, int size) {
  if (size < 1 || imagePath.empty()) return {};
  return ReplaceExtension(imagePath, Utf8ToWide(fmt::format(".{}.dds", size)));
}

// Reads the number kept in the "preferred" file of the folder named key. The key is used as it
// stands, not hashed here. Any failure, a negative number or text without leading digits gives 0,
// the first candidate.
int ReadPreferredIndex(std::string_view key) {
  if (key.empty()) return 0;
  const std::u16string dir = CoverCacheDir();
  if (dir.empty()) return 0;
  std::string text;
  if (!zfs::ReadWholeFile(zfs::JoinPath(zfs::JoinPath(dir, Utf8ToWide(key)), u"preferred"), &text))
    return 0;
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  int64_t value = 0;
  bool digits = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    digits = true;
    // Clamping at every digit keeps the 64-bit value from overflowing however long the text is;
    // 99999999999 ends as INT32_MAX.
    value = std::min<int64_t>(value * 10 + (text[i] - '0'), INT32_MAX);
  }
  if (!digits || negative) return 0;
  return static_cast<int>(value);
}

// The newline it appends ends the digits for ReadPreferredIndex. Failures go unreported, and the
// reader then returns the earlier value or 0.
void WritePreferredIndex(std::string_view key, int index) {
  if (key.empty() || index < 0) return;
  const std::u16string dir = CoverCacheDir();
  if (dir.empty()) return;
  const std::u16string folder = zfs::JoinPath(dir, Utf8ToWide(key));
  if (!zfs::CreateDirectories(folder)) return;
  WriteCacheBytes(zfs::JoinPath(folder, u"preferred"), fmt::format("{}\n", index));
}

// Counts candidates numbered from 0 without a gap: with files for 0, 1 and 3 the answer is 2. The
// layout must match the one LoadCachedImageAt reads.
int CountCachedImages(std::string_view subject) {
  const std::u16string dir = CoverCacheDir();
  if (dir.empty()) return 0;
  const std::string key = CoverCacheKey(subject);
  const std::u16string folder = zfs::JoinPath(dir, Utf8ToWide(key));
  if (zfs::IsDirectory(folder)) {
    int n = 0;
    for (; n < kMaxCachedCandidates; ++n) {
      const std::u16string base = zfs::JoinPath(folder, Utf8ToWide(std::to_string(n)));
      if (!zfs::IsRegularFile(base + u".dds") && !zfs::IsRegularFile(base + u".jpg") &&
          !zfs::IsRegularFile(base + u".img"))
        break;
    }
    // A folder without a candidate 0, such as one holding only a "preferred" file, does not settle
    // the matter: the single entry beside it may still exist and counts as one.
    if (n > 0) return n;
  }
  const std::u16string entry = zfs::JoinPath(dir, Utf8ToWide(key + ".img"));
  return zfs::IsRegularFile(CoverDdsPath(entry)) || zfs::IsRegularFile(CoverJpegPath(entry)) ||
                 zfs::IsRegularFile(entry)
             ? 1
             : 0;
}

// A negative levelRequest writes all standard levels, 0 none, and a positive one just that size.
// The result speaks for the master only; a failed level can be made again from it on a later load.
bool WriteDdsCacheFiles(std::u16string_view imagePath, const DecodedCover& cover,
                        int levelRequest) {
  if (imagePath.empty() || !IsWritableBgra(cover)) return false;
  const std::u16string master = CoverDdsPath(imagePath);
  // The master has to come first, because a level older than its master is rejected on loading.
  if (!WriteBc7DdsFile(master, *cover.image)) return false;
  PixelImagePtr readBack;
  // Reads the new file back, so a master that cannot be loaded is deleted at once and not left as
  // the entry.
  if (!LoadBc7DdsImage(master, readBack)) {
    zfs::DeleteFile(master);
    return false;
  }
  if (levelRequest < 0) {
    for (const int size : kLevelSizes) WriteDdsLevel(imagePath, *cover.image, size);
  } else if (levelRequest > 0) {
    WriteDdsLevel(imagePath, *cover.image, levelRequest);
  }
  return true;
}

// Format 1 stores one JPEG and ignores levelRequest, since decoding it takes the wanted size;
// other values store DDS files.
bool WriteCoverCacheFile(CoverCacheContext& service, std::u16string_view imagePath,
                         const DecodedCover& cover, int levelRequest) {
  if (imagePath.empty() || !IsWritableBgra(cover)) return false;
  if (service.diskCacheFormat.load() != 1)
    return WriteDdsCacheFiles(imagePath, cover, levelRequest);
  std::vector<uint8_t> jpeg;
  if (!EncodeCoverJpeg(cover.image->pixels, cover.image->width, cover.image->height, jpeg,
                       kCoverCacheJpegQuality) ||
      jpeg.empty())
    return false;
  return WriteCacheBytes(CoverJpegPath(imagePath),
                         std::string_view(reinterpret_cast<const char*>(jpeg.data()), jpeg.size()));
}

// Both paths are ".img" names, from which the DDS names are derived. The result depends on the
// master; the level is copied only when it is fresh, and its failure does not undo the copy.
bool CopyDdsCacheEntry(std::u16string_view source, std::u16string_view target, int levelSize) {
  const std::u16string sourceDds = CoverDdsPath(source);
  if (!zfs::IsRegularFile(sourceDds)) return false;
  const Probe legacy = ProbePath(source);
  if (!legacy.ok) {
    RuntimeLog::Instance().Printf("CoverArt cache rejected reason=legacy-probe path=\"%s\" ec=%u",
                                  U8(source).c_str(), legacy.error);
    return false;
  }
  PixelImagePtr probe;
  // An existing legacy picture must not be newer than the DDS. Without one there is nothing to
  // compare, and CopyDdsFile still checks that the DDS loads.
  if (legacy.regular && !LoadDdsIfFresh(source, sourceDds, probe)) return false;
  if (!CopyDdsFile(sourceDds, CoverDdsPath(target))) return false;
  if (levelSize > 0) {
    const std::u16string sourceLevel = CoverLodDdsPath(source, levelSize);
    const std::u16string targetLevel = CoverLodDdsPath(target, levelSize);
    if (LoadDdsIfFresh(sourceDds, sourceLevel, probe) && !CopyDdsFile(sourceLevel, targetLevel) &&
        zfs::Exists(targetLevel))
      zfs::DeleteFile(targetLevel);
  }
  return true;
}

// Copies the bytes without decoding them; a damaged JPEG is noticed and dropped when DecodeEncoded
// reads it.
bool CopyJpegCacheEntry(std::u16string_view source, std::u16string_view target) {
  const std::u16string from = CoverJpegPath(source);
  const std::u16string to = CoverJpegPath(target);
  if (from.empty() || to.empty() || !zfs::IsRegularFile(from)) return false;
  const std::u16string parent = zfs::ParentPath(to);
  if (!parent.empty() && !zfs::CreateDirectories(parent)) return false;
  const std::u16string temp = TempNameFor(to);
  if (zfs::CopyFile(from, temp, false) && zfs::Rename(temp, to)) return true;
  zfs::DeleteFile(temp);
  return false;
}

// Leaves bytes empty on failure. The size limit is checked before reading to bound the memory, and
// again afterwards because the file may have grown in between.
bool LoadEncodedCoverBytes(std::u16string_view path, std::string& bytes) {
  bytes.clear();
  if (path.empty()) return false;
  zfs::FileStatus st;
  if (!zfs::GetStatus(path, &st) || !st.exists || !st.isRegular || st.size < 1 ||
      st.size > kMaxEncodedCoverBytes)
    return false;
  if (!zfs::ReadWholeFile(path, &bytes) || bytes.empty() || bytes.size() > kMaxEncodedCoverBytes) {
    bytes.clear();
    return false;
  }
  return true;
}

// Size 0 asks for the full picture, a positive size for a level. Sources are tried from cheap to
// costly: encoded files first for format 1, then the exact DDS, then the master scaled down, and
// for other formats the encoded files last. The picture may come back as BC7 or as Bgra.
bool LoadCachedCover(CoverCacheContext& service, std::u16string_view imagePath, int size,
                     DecodedCover& out, bool callerHoldsMutex) {
  out = DecodedCover{};
  if (imagePath.empty()) return false;
  std::unique_lock<std::mutex> lock(service.cacheFileMutex, std::defer_lock);
  // A std::mutex must not be locked twice by one thread, so a caller that already holds it has to
  // say so. The lock covers the files written below as well as the reads.
  if (!callerHoldsMutex) lock.lock();
  const int format = service.diskCacheFormat.load();

  if (format == 1 && DecodeEncoded(imagePath, size, out)) return true;

  const bool isLevel = size > 0;
  const std::u16string requestDds =
      isLevel ? CoverLodDdsPath(imagePath, size) : CoverDdsPath(imagePath);
  PixelImagePtr image;
  if (LoadValidatedDds(requestDds, isLevel, true, image)) {
    out = CoverOf(std::move(image));
    return true;
  }

  if (isLevel && LoadValidatedDds(CoverDdsPath(imagePath), false, false, image)) {
    const DecodedCover master = CoverOf(std::move(image));
    DecodedCover scaled;
    if (DownscaleDecodedCover(master, size, scaled)) {
      PixelImagePtr level;
      // The new level is written and loaded again to return the compressed form. If either step
      // fails, the scaled Bgra picture serves just as well, so the load still succeeds.
      if (WriteBc7DdsFile(requestDds, *scaled.image) &&
          LoadValidatedDds(requestDds, true, true, level)) {
        out = CoverOf(std::move(level));
      } else {
        out = std::move(scaled);
      }
      return true;
    }
  }

  if (format == 1) return false;  // step 1 already tried the encoded files
  if (!DecodeEncoded(imagePath, size, out)) return false;
  PixelImagePtr compressed;
  // Converts the decoded picture to DDS for later loads. A failure here is no failure of the load:
  // out then keeps the decoded picture.
  if (out.image && WriteBc7DdsFile(requestDds, *out.image) &&
      LoadValidatedDds(requestDds, isLevel, true, compressed))
    out = CoverOf(std::move(compressed));
  return true;
}

// Looks in the subject's candidate folder first. Only index 0 may fall back to the single entry,
// the same entry that CountCachedImages counts as one.
bool LoadCachedImageAt(CoverCacheContext& service, std::string_view subject, int index,
                       DecodedCover& out, int size) {
  out = DecodedCover{};
  if (index < 0) return false;
  const std::u16string dir = CoverCacheDir();
  if (dir.empty()) return false;
  const std::string key = CoverCacheKey(subject);
  const std::u16string candidate = zfs::JoinPath(zfs::JoinPath(dir, Utf8ToWide(key)),
                                                 Utf8ToWide(std::to_string(index) + ".img"));
  if (LoadCachedCover(service, candidate, size, out)) return true;
  return index == 0 &&
         LoadCachedCover(service, zfs::JoinPath(dir, Utf8ToWide(key + ".img")), size, out);
}

// Builds the path from CacheBase, because CoverCacheDir would create the folder just to have it
// removed. The result tells whether the folder stands again afterwards, not whether every file
// went.
bool ClearCoverCacheAll(size_t* invalidated) {
  const std::u16string base = CacheBase();
  if (base.empty()) return false;
  const std::u16string dir = zfs::JoinPath(base, u"cover_cache");
  if (zfs::Exists(dir)) {
    uint32_t error = 0;
    if (!zfs::RemoveDirectory(dir, &error) && error == kErrorDirNotEmpty) zfs::RemoveAll(dir);
  }
  uint32_t createError = 0;
  const bool created = zfs::CreateDirectories(dir, &createError);
  RunCatalogMaintenance(invalidated);
  return created;
}

// Deletes only the files of one format, ".jpg" for 1 and ".dds" otherwise; legacy pictures and
// "preferred" files stay. A missing cache folder counts as success.
bool ClearCoverCacheByFormat(int format, size_t* invalidated) {
  const std::u16string base = CacheBase();
  if (base.empty()) return false;
  const std::u16string dir = zfs::JoinPath(base, u"cover_cache");
  const std::u16string wanted = format == 1 ? u".jpg" : u".dds";
  bool ok = true;
  const Probe probe = ProbePath(dir);
  if (!probe.ok) {
    ok = false;
  } else if (probe.exists) {
    std::error_code ec;
    // The error_code forms report failures through ec without throwing. A failure to start or to
    // advance ends the loop and turns the result to false.
    std::filesystem::recursive_directory_iterator it(std::filesystem::path(PathToBytes(dir)),
                                                     std::filesystem::directory_options::none, ec);
    for (; !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      std::error_code typeError;
      // The regular-file test follows links, so a link to a file passes it and needs the second
      // test to be skipped.
      if (!it->is_regular_file(typeError) || it->is_symlink(typeError)) continue;
      const std::u16string path = PathFromBytes(it->path().native());
      if (!MediaSource::EqualsNoCase(MediaSource::PathExtension(path), wanted)) continue;
      // The first file that cannot be deleted ends the run here, before the catalogue pass, and
      // invalidated is then not written.
      if (!zfs::DeleteFile(path)) return false;
    }
    if (ec) ok = false;
  }
  RunCatalogMaintenance(invalidated);
  return ok;
}
