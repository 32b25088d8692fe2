/*
 * Builds disc images for the CD tests, along with the PCM bytes expected from them. MakeAudioCd
 * turns track lengths into start sectors and hands them to MakeCdDisc, which writes the table of
 * contents. ScopedImageDrives puts the image drives and a virtual clock in place of the
 * process-wide ones.
 */
#include "support/CdImageFixtures.h"

namespace ztest {

zcdrom::ImageDisc MakeCdDisc(const std::vector<CdFixtureTrack>& tracks, int32_t leadOut,
                             const std::string& sectorFile) {
  zcdrom::ImageDisc disc;
  disc.sectorFile = sectorFile;
  if (!tracks.empty()) {
    disc.toc.firstTrack = static_cast<uint8_t>(tracks.front().number);
    disc.toc.lastTrack = static_cast<uint8_t>(tracks.back().number);
  }
  for (const auto& t : tracks) {
    disc.toc.entries.push_back(
        zcdrom::TocEntry{static_cast<uint8_t>(t.number),
                         static_cast<uint8_t>(t.data ? zcdrom::kDataTrackControl : 0), t.start});
  }
  // The lead-out is added even when there are no tracks.
  disc.toc.entries.push_back(zcdrom::TocEntry{zcdrom::kLeadOutTrack, 0, leadOut});
  return disc;
}

zcdrom::ImageDisc MakeAudioCd(const std::vector<int32_t>& lengths) {
  std::vector<CdFixtureTrack> tracks;
  int32_t at = 0;
  for (size_t i = 0; i < lengths.size(); ++i) {
    tracks.push_back({static_cast<int>(i + 1), at, false});
    // Lengths {100, 200} give starts 0 and 100 and a lead-out at 300.
    at += lengths[i];
  }
  return MakeCdDisc(tracks, at);
}

std::string GeneratedCdBytes(int32_t lba, int32_t count) {
  constexpr int64_t kFramesPerSector = 588;
  std::string out;
  out.reserve(static_cast<size_t>(count) * zcdrom::kSectorBytes);
  const int64_t first = lba * kFramesPerSector;
  for (int64_t f = first; f < first + count * kFramesPerSector; ++f) {
    for (int ch = 0; ch < 2; ++ch) {
      // Each sample goes out low byte first, so a sector is 588 × 2 channels × 2 bytes = 2352
      // bytes.
      const uint16_t v = static_cast<uint16_t>(zcdrom::ImageDriveSystem::GeneratedSample(f, ch));
      out.push_back(static_cast<char>(v & 0xFF));
      out.push_back(static_cast<char>(v >> 8));
    }
  }
  return out;
}

ScopedImageDrives::ScopedImageDrives() : scopedClock_(clock_) {
  clock_.SetAutoAdvance(true);
  zcdrom::DriveSystem::SetInstance(&drives_);
}

// Runs before the members are destroyed, so the installed pointer never outlives drives_.
ScopedImageDrives::~ScopedImageDrives() { zcdrom::DriveSystem::SetInstance(nullptr); }

}  // namespace ztest
