// The reload of a main cover whose pixels the renderer let go, and the media overlay's thumbnail
// (a stored encoded picture as it is, else a PNG or JPEG made from a 256-pixel form).

#include "foundation/RuntimeLog.h"
#include "lib/text/Utf.h"
#include "media/LocalPaths.h"
#include "platform/fs/FileSystem.h"
#include "platform/sys/Clock.h"
#include "image/Bc7Decoder.h"
#include "services/CoverArtService.h"

namespace {

uint64_t NowMs() { return static_cast<uint64_t>(zsys::Clock::Instance().NowMs()); }

// Pixels that live only on the GPU count as present; without that test, every picture already
// uploaded would be loaded from disk again.
bool IsResident(const DecodedCover& cover) {
  const PixelImage* image = cover.image.get();
  return image && image->id != 0 && image->width > 0 && image->height > 0 &&
         (image->pixels || image->pixelsOnGpuOnly);
}

bool DecodeFile(const std::u16string& path, int size, DecodedCover& out) {
  std::string bytes;
  return LoadEncodedCoverBytes(path, bytes) &&
         DecodeCoverImage(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out, size,
                          WideToUtf8(path));
}

// A BC7 picture expanded to BGRA through the render backend's hook (the CPU decoder when none).
bool EnsureBgra(DecodedCover& cover) {
  PixelImage* image = cover.image.get();
  if (!image) return false;
  if (image->format == PixelImageFormat::Bc7) {
    // The hook is read once into a local, so the test and the call use the same function even if
    // another thread changes it.
    Bc7DecodeFn hook = Bc7DecodeHook.load();
    if (!hook) hook = DecodeBc7ImageHook;
    if (!hook(*image)) return false;
  }
  // The format is tested again after the expansion, so a picture in any third format is refused
  // here instead of reaching the encoders, which are given its pixels directly.
  return image->format == PixelImageFormat::Bgra && image->pixels && image->width >= 1 &&
         image->height >= 1 && image->stride >= 1;
}

// The 256 level of an entry's DDS form when it is fresh, else its DDS master.
bool LoadDdsForm(const std::u16string& imagePath, DecodedCover& out) {
  const std::u16string master = CoverDdsPath(imagePath);
  // Without a master the smaller level is not used either, as there is nothing to judge its
  // freshness by.
  if (!zfs::IsRegularFile(master)) return false;
  PixelImagePtr image;
  if (!LoadDdsIfFresh(master, CoverLodDdsPath(imagePath, CoverArtCore::kThumbnailSize), image) &&
      !LoadBc7DdsImage(master, image))
    return false;
  out.width = image->width;
  out.height = image->height;
  out.image = std::move(image);
  return true;
}

}  // namespace

// Queues a reload when the current picture has lost its pixels. Cheap enough to be called
// repeatedly: it returns at once while the picture is present, a reload is queued, the hold after
// a failure lasts, or no stored source is known. A held-over picture has count 0 and is not
// reloaded.
void CoverArtCore::EnsureCurrentImageResident(const MessageTargetRef& window, uint32_t message) {
  std::string artist8, key;
  std::u16string sourcePath;
  bool sourceIsLocal = false;
  uint64_t generation = 0;
  int index = 0;
  {
    std::lock_guard lock(mutex_);
    if (!currentImages_.empty() && IsResident(currentImages_.front())) return;
    if (reloadQueued_ || imageCount_ < 1 || (!fromNumberedCache_ && sourcePath_.empty()) ||
        NowMs() < reloadNotBefore_)
      return;
    reloadQueued_ = true;
    artist8 = requestArtist_;
    key = requestKey_;
    generation = generation_;
    index = imageIndex_;
    sourcePath = sourcePath_;
    sourceIsLocal = sourceIsLocal_;
  }
  RuntimeLog::Instance().Printf("CoverArt resident reload queued gen=%llu key=%s index=%d",
                                static_cast<unsigned long long>(generation), key.c_str(), index);
  ++inFlight_;
  auto self = shared_from_this();
  // The task gets its own copies of everything read under the lock, because the request may change
  // before it runs. The shared reference keeps the core alive until then.
  const bool submitted = Submit("CoverArtService::ReloadGpuEvicted", [=] {
    self->ReloadGpuEvicted(window, message, generation, artist8, key, index, sourcePath,
                           sourceIsLocal);
  });
  if (submitted) return;
  RuntimeLog::Instance().Printf("CoverArt resident reload submit failed gen=%llu key=%s index=%d",
                                static_cast<unsigned long long>(generation), key.c_str(), index);
  --inFlight_;
  std::lock_guard lock(mutex_);
  // The hold belongs to the picture whose reload failed to queue. If another one has taken its
  // place, its own flags are left alone.
  if (generation_ == generation && requestKey_ == key && imageIndex_ == index) {
    reloadQueued_ = false;
    reloadNotBefore_ = NowMs() + kReloadRetryMs;
  }
}

// Reads the picture again from where it came: the local file, the stored cover, or the artist's
// numbered entry when there is no path. Disk work is done without mutex_, so the result must be
// matched with the current state before it is used.
void CoverArtCore::ReloadGpuEvicted(MessageTargetRef window, uint32_t message, uint64_t generation,
                                    std::string artist8, std::string key, int index,
                                    std::u16string sourcePath, bool sourceIsLocal) {
  struct Exit {
    CoverArtCore* core;
    ~Exit() {
      std::lock_guard lock(core->inFlightMutex_);
      --core->inFlight_;
      core->inFlightDone_.notify_all();
    }
  } exit{this};
  if (closed_.load()) return;
  DecodedCover cover;
  bool ok = false;
  if (sourceIsLocal)
    ok = DecodeFile(sourcePath, kMainDecodeSize, cover);
  else if (!sourcePath.empty())
    ok = LoadCachedCover(cache_, sourcePath, kMainDecodeSize, cover);
  else
    ok = LoadCachedImageAt(cache_, artist8, index, cover, 0);
  ok = ok && cover.image && cover.image->IsDrawable();
  {
    std::unique_lock lock(mutex_);
    // The generation alone is not enough, since a cycle changes the picture without changing it;
    // index and path catch that. On a mismatch reloadQueued_ is left as it is: whoever replaced
    // the picture has reset it, and it may already stand for a newer reload.
    if (!closed_.load() && generation_ == generation && requestKey_ == key &&
        imageIndex_ == index && sourcePath_ == sourcePath) {
      reloadQueued_ = false;
      if (ok) {
        currentImages_.assign(1, cover);
        reloadNotBefore_ = 0;
        lock.unlock();
        RuntimeLog::Instance().Printf(
            "CoverArt resident reload ready gen=%llu key=%s index=%d size=%dx%d",
            static_cast<unsigned long long>(generation), key.c_str(), index, cover.width,
            cover.height);
        PostReady(window, message, generation);
        return;
      }
      // A file that can't be read would otherwise be tried again on the next call, so further
      // attempts wait for kReloadFailedHoldMs.
      reloadNotBefore_ = NowMs() + kReloadFailedHoldMs;
    }
  }
  // Also reached when the load worked but the picture had changed meanwhile; diskOk=1 marks that
  // case.
  RuntimeLog::Instance().Printf(
      "CoverArt resident reload failed gen=%llu key=%s index=%d diskOk=%d",
      static_cast<unsigned long long>(generation), key.c_str(), index, ok ? 1 : 0);
}

// Copies the source under the lock and does the slow reading and encoding outside it. While a
// picture is only held over from an earlier request, its source has already been cleared, so there
// is no thumbnail for it.
bool CoverArtCore::GetSmtcThumbnail(std::vector<uint8_t>& out) {
  out.clear();
  std::string artist8;
  std::u16string sourcePath;
  bool sourceIsLocal = false;
  int index = 0;
  {
    std::lock_guard lock(mutex_);
    if (currentImages_.empty() || (!fromNumberedCache_ && sourcePath_.empty())) return false;
    artist8 = requestArtist_;
    index = imageIndex_;
    sourcePath = sourcePath_;
    sourceIsLocal = sourceIsLocal_;
  }
  if (!sourcePath.empty()) {
    // A remote source would have to be read over the network, so it gets no thumbnail here.
    if (sourceIsLocal && MediaSource::IsRemotePath(sourcePath)) return false;
    DecodedCover cover;
    const bool loaded = sourceIsLocal ? DecodeFile(sourcePath, kThumbnailSize, cover)
                                      : LoadCachedCover(cache_, sourcePath, kThumbnailSize, cover);
    if (!loaded || !EnsureBgra(cover)) return false;
    return EncodeCoverPng(cover.image->pixels, cover.image->width, cover.image->height, out);
  }
  if (artist8.empty()) return false;
  const std::u16string dir = CoverCacheDir();
  if (dir.empty()) return false;
  // Index 2 gives the file "2.img" in the folder named by the artist's key.
  const std::u16string numbered =
      zfs::JoinPath(zfs::JoinPath(dir, Utf8ToWide(CoverCacheKey(artist8))),
                    Utf8ToWide(std::to_string(index) + ".img"));
  const std::u16string subject = SubjectCachePath(artist8);
  DecodedCover cover;
  {
    // The lock covers all the attempts, so a file can't be removed by LoadOrFetchArtwork between
    // them.
    std::lock_guard lock(cache_.cacheFileMutex);
    std::string bytes;
    // The encoded bytes are handed out as stored, with no decoding. The artist's subject file
    // stands in only for index 0; for a higher index it could be a different picture from the one
    // on screen.
    if (LoadEncodedCoverBytes(numbered, bytes) ||
        (index == 0 && LoadEncodedCoverBytes(subject, bytes))) {
      out.assign(bytes.begin(), bytes.end());
      return true;
    }
    if (!LoadDdsForm(numbered, cover) && !(index == 0 && LoadDdsForm(subject, cover))) return false;
  }
  if (!EnsureBgra(cover)) return false;
  // PNG is the fallback when the JPEG encoder fails. Both run after the cache file lock is
  // released, so encoding doesn't hold up other users of the cache.
  if (EncodeCoverJpeg(cover.image->pixels, cover.image->width, cover.image->height, out,
                      kThumbnailJpegQuality))
    return true;
  return EncodeCoverPng(cover.image->pixels, cover.image->width, cover.image->height, out);
}
