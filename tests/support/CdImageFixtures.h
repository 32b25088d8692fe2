#pragma once
// Disc images for the CD tests: TOCs built from track lists, the PCM the image drive generates,
// and a scope that installs an image drive system and a virtual clock.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/cdrom/sim/ImageDrive.h"
#include "platform/sys/Clock.h"

namespace ztest {

struct CdFixtureTrack {
  int number = 0;
  int32_t start = 0;
  bool data = false;
};

// A disc with these TOC entries and lead-out; sectors generated unless a file is named.
zcdrom::ImageDisc MakeCdDisc(const std::vector<CdFixtureTrack>& tracks, int32_t leadOut,
                             const std::string& sectorFile = "");
// Audio tracks 1..n of the given lengths in sectors, back to back from LBA 0.
zcdrom::ImageDisc MakeAudioCd(const std::vector<int32_t>& lengths);
// Bytes the image drive delivers for generated sectors [lba, lba + count).
std::string GeneratedCdBytes(int32_t lba, int32_t count);

// Installs a fresh image drive system and a virtual clock (auto-advancing sleeps) for a scope.
class ScopedImageDrives {
 public:
  ScopedImageDrives();
  ~ScopedImageDrives();
  ScopedImageDrives(const ScopedImageDrives&) = delete;
  ScopedImageDrives& operator=(const ScopedImageDrives&) = delete;

  zcdrom::ImageDriveSystem& Drives() { return drives_; }
  zsys::VirtualClock& Clock() { return clock_; }

 private:
  zsys::VirtualClock clock_;
  zsys::ScopedClock scopedClock_;
  zcdrom::ImageDriveSystem drives_;
};

}  // namespace ztest
