#include "media/CdRom.h"

#include <algorithm>
#include <memory>
#include <mutex>

#include "foundation/Failure.h"
#include "lib/text/Utf.h"
#include "platform/fs/WinError.h"
#include "platform/sys/Clock.h"

namespace CdRom {

namespace {

// Largest chunk of one raw read (61152 bytes), and the steps it shrinks to around a failing spot.
constexpr int32_t kChunkSectors = 26;
constexpr int32_t kRetryChunkSectors = 8;
constexpr uint32_t kScsiTimeoutMs = 20000;
constexpr uint8_t kReadCdOpcode = 0xBE;
constexpr uint8_t kReadCdUserData = 0x10;  // byte 9: user data only, 2352 bytes per CD-DA sector
// Highest track number; the TOC holds 99 tracks and the lead-out.
constexpr uint32_t kMaxTrackNumber = 99;
constexpr double kFramesPerSecond = 44100.0;

// Errors after which a drive root counts as holding no disc.
constexpr uint32_t kNoDiscErrors[] = {3, 15, 21, 55, 1110, 1112, 1167, 1617};

char16_t UpperLetter(char16_t letter) {
  return letter >= u'a' && letter <= u'z' ? static_cast<char16_t>(letter - u'a' + u'A') : letter;
}

bool IsLetter(char16_t upper) { return upper >= u'A' && upper <= u'Z'; }

void SetError(std::string* error, std::string text) {
  if (error) *error = std::move(text);
}

// The one open drive of the process. A drive that loses the slot while it still has users is kept
// among the retired until its last user closes it, so no handle is closed under its users.
struct DriveSlot {
  struct Retired {
    std::unique_ptr<zcdrom::Drive> drive;
    int32_t users = 0;
  };
  std::mutex mutex;  // guards every field
  char16_t letter = 0;
  std::unique_ptr<zcdrom::Drive> drive;
  int32_t users = 0;
  std::vector<Retired> retired;
};

DriveSlot& Slot() {
  static DriveSlot slot;
  return slot;
}

struct TocCache {
  std::mutex mutex;  // guards every field; taken before the slot's mutex
  char16_t letter = 0;
  DiscInfo disc;
  int64_t storedMs = 0;
};

TocCache& Cache() {
  static TocCache cache;
  return cache;
}

}  // namespace

std::string SystemErrorText(uint32_t code) {
  return MakeFailure("error.cd.system_error", {std::to_string(code)});
}

DriveHandle OpenDrive(char16_t letter, std::string* error) {
  const char16_t upper = UpperLetter(letter);
  if (!IsLetter(upper)) {
    SetError(error, MakeFailure("error.cd.bad_drive_letter"));
    return kInvalidDriveHandle;
  }
  DriveSlot& slot = Slot();
  std::lock_guard lock(slot.mutex);
  if (slot.letter == upper && slot.drive && slot.users >= 1) {
    ++slot.users;
    return slot.drive.get();
  }
  if (slot.drive) {
    if (slot.users >= 1) slot.retired.push_back({std::move(slot.drive), slot.users});
    slot.drive.reset();
  }
  slot.letter = 0;
  slot.users = 0;
  auto& drives = zcdrom::DriveSystem::Instance();
  uint32_t code = 0;
  std::unique_ptr<zcdrom::Drive> drive = drives.Open(upper, true, code);
  if (!drive) drive = drives.Open(upper, false, code);
  if (!drive) {
    SetError(error,
             MakeFailure("error.cd.open_drive_code", {FailureReason(SystemErrorText(code))}));
    return kInvalidDriveHandle;
  }
  slot.letter = upper;
  slot.drive = std::move(drive);
  slot.users = 1;
  return slot.drive.get();
}

void CloseDrive(DriveHandle handle) {
  if (handle == kInvalidDriveHandle) return;
  DriveSlot& slot = Slot();
  std::unique_ptr<zcdrom::Drive> closing;  // destroyed after the lock is released
  {
    std::lock_guard lock(slot.mutex);
    if (slot.drive.get() == handle) {
      if (--slot.users < 1) {
        closing = std::move(slot.drive);
        slot.letter = 0;
        slot.users = 0;
      }
    } else {
      auto it = std::find_if(slot.retired.begin(), slot.retired.end(),
                             [&](const DriveSlot::Retired& r) { return r.drive.get() == handle; });
      if (it != slot.retired.end() && --it->users < 1) {
        closing = std::move(it->drive);
        slot.retired.erase(it);
      }
    }
  }
}

std::u16string DriveName(char16_t letter) {
  const char16_t upper = UpperLetter(letter);
  if (!IsLetter(upper)) return {};
  return Utf8ToWide(zcdrom::DriveSystem::Instance().DeviceName(upper));
}

bool IsDriveReady(char16_t letter) {
  const char16_t upper = UpperLetter(letter);
  if (!IsLetter(upper)) return false;
  auto& drives = zcdrom::DriveSystem::Instance();
  if (!drives.IsCdDrive(upper)) return false;
  {
    DriveSlot& slot = Slot();
    std::lock_guard lock(slot.mutex);
    if (slot.letter == upper && slot.drive && slot.users >= 1) return true;
  }
  uint32_t code = 0;
  if (drives.ProbeDisc(upper, code)) return true;
  return std::find(std::begin(kNoDiscErrors), std::end(kNoDiscErrors), code) ==
         std::end(kNoDiscErrors);
}

void DropTocCache() {
  TocCache& cache = Cache();
  std::lock_guard lock(cache.mutex);
  cache.letter = 0;
  cache.disc = DiscInfo{};
  cache.storedMs = 0;
}

bool ReadToc(char16_t letter, DiscInfo& info, std::string* error) {
  const char16_t upper = UpperLetter(letter);
  info = DiscInfo{};
  info.drive = upper;
  auto& drives = zcdrom::DriveSystem::Instance();
  TocCache& cache = Cache();
  {
    std::lock_guard lock(cache.mutex);
    if (cache.letter == upper && !cache.disc.tracks.empty() &&
        zsys::Clock::Instance().NowMs() - cache.storedMs < kTocCacheMs && IsDriveReady(upper)) {
      // A disc swapped within the cache's life must not be read with the old TOC.
      if (!drives.MediaChanged(upper)) {
        info = cache.disc;
        return true;
      }
      cache.letter = 0;
      cache.disc = DiscInfo{};
    }
  }

  std::string openError;
  DriveHandle handle = OpenDrive(upper, &openError);
  if (handle == kInvalidDriveHandle) {
    SetError(error, openError);
    return false;
  }
  // Take the change flag now, so a later check sees only changes after this read.
  drives.MediaChanged(upper);
  zcdrom::Toc toc;
  uint32_t code = 0;
  const bool read = handle->ReadToc(toc, code);
  CloseDrive(handle);
  if (!read) {
    SetError(error, MakeFailure("error.cd.read_toc", {FailureReason(SystemErrorText(code))}));
    return false;
  }
  const uint32_t first = toc.firstTrack;
  const uint32_t last = toc.lastTrack;
  const uint32_t n = last >= first ? last - first + 1 : 0;
  // The track span must fit the 99-track table and come with its lead-out entry.
  if (first == 0 || last == 0 || last < first || last > kMaxTrackNumber ||
      toc.entries.size() < n + 1) {
    SetError(error, MakeFailure("error.cd.toc_invalid"));
    return false;
  }
  info.firstTrack = static_cast<int32_t>(first);
  info.lastTrack = static_cast<int32_t>(last);
  info.leadOut = toc.entries[n].lba;
  for (uint32_t m = 0; m < n; ++m) {
    const auto& e = toc.entries[m];
    const bool isData = (e.control & zcdrom::kDataTrackControl) != 0;
    info.entries.push_back(TocEntry{e.number, e.lba, isData});
    const int32_t next = toc.entries[m + 1].lba;
    if (!isData && next > e.lba) {
      AudioTrack t;
      t.number = e.number;
      t.start = e.lba;
      t.length = next - e.lba;
      t.seconds = t.length * static_cast<double>(kFramesPerSector) / kFramesPerSecond;
      info.tracks.push_back(t);
    }
  }
  if (info.tracks.empty()) {
    SetError(error, MakeFailure("error.cd.no_audio_tracks"));
    return false;
  }
  std::lock_guard lock(cache.mutex);
  cache.letter = upper;
  cache.disc = info;
  cache.storedMs = zsys::Clock::Instance().NowMs();
  return true;
}

std::vector<DiscInfo> EnumerateAudioDiscs() {
  std::vector<DiscInfo> discs;
  auto& drives = zcdrom::DriveSystem::Instance();
  for (char16_t letter : drives.DriveLetters()) {
    if (!IsDriveReady(letter)) continue;
    DiscInfo info;
    if (ReadToc(letter, info, nullptr)) discs.push_back(std::move(info));
  }
  return discs;
}

bool ScsiReadCd(DriveHandle handle, int32_t start, int32_t count, uint8_t* buffer, uint32_t bytes,
                int selector, uint32_t* errorCode) {
  if (handle == kInvalidDriveHandle) {
    if (errorCode) *errorCode = zfs::kErrorInvalidParameter;
    return false;
  }
  uint8_t cdb[12] = {};
  cdb[0] = kReadCdOpcode;
  cdb[1] = static_cast<uint8_t>((selector & 7) << 2);
  const uint32_t lba = static_cast<uint32_t>(start);
  cdb[2] = static_cast<uint8_t>(lba >> 24);
  cdb[3] = static_cast<uint8_t>(lba >> 16);
  cdb[4] = static_cast<uint8_t>(lba >> 8);
  cdb[5] = static_cast<uint8_t>(lba);
  const uint32_t sectors = static_cast<uint32_t>(count);
  cdb[6] = static_cast<uint8_t>(sectors >> 16);
  cdb[7] = static_cast<uint8_t>(sectors >> 8);
  cdb[8] = static_cast<uint8_t>(sectors);
  cdb[9] = kReadCdUserData;
  zcdrom::ScsiOutcome outcome;
  uint32_t code = 0;
  if (!handle->ScsiRead(cdb, buffer, bytes, kScsiTimeoutMs, outcome, code)) {
    if (errorCode) *errorCode = code;
    return false;
  }
  // The command counts only when the device, transport and driver all say it went well and the
  // whole transfer arrived; a partial buffer must never pass for a full one.
  if (outcome.status != 0 || outcome.hostStatus != 0 || outcome.driverStatus != 0) {
    if (errorCode) *errorCode = code != 0 ? code : zfs::kErrorIoDevice;
    return false;
  }
  if (outcome.transferred < bytes) {
    if (errorCode) *errorCode = zcdrom::kErrorReadFault;
    return false;
  }
  return true;
}

bool ReadAudioSectors(DriveHandle handle, int32_t start, int32_t count, PoolBuf& out,
                      std::string* error) {
  if (handle == kInvalidDriveHandle || count < 1 || start < 0) {
    SetError(error, MakeFailure("error.cd.bad_read_args"));
    return false;
  }
  if (!out.Reserve(static_cast<uint64_t>(count) * kSectorBytes)) {
    SetError(error, MakeFailure("error.cd.sector_buffer"));
    return false;
  }
  int32_t done = 0;
  int32_t chunk = std::min(count, kChunkSectors);
  while (done < count) {
    uint8_t* at = out.data + static_cast<uint64_t>(done) * kSectorBytes;
    const uint32_t bytes = static_cast<uint32_t>(chunk) * kSectorBytes;
    uint32_t code = 0;
    uint32_t transferred = 0;
    bool ok = false;
    if (handle->ReadAudio(start + done, chunk, at, transferred, code)) {
      // A short raw transfer is a failure of this method, never a full chunk.
      ok = transferred == bytes;
      if (!ok) code = zcdrom::kErrorReadFault;
    }
    if (!ok) ok = ScsiReadCd(handle, start + done, chunk, at, bytes, kSelectCddaOnly, &code);
    if (!ok) ok = ScsiReadCd(handle, start + done, chunk, at, bytes, kSelectAnyType, &code);
    if (ok) {
      done += chunk;
      chunk = std::min(count - done, kChunkSectors);
      continue;
    }
    if (chunk > 1) {
      chunk = chunk > kRetryChunkSectors ? kRetryChunkSectors : 1;
      continue;
    }
    SetError(error,
             MakeFailure(
                 "error.cd.read_audio_sectors",
                 {FailureReason(SystemErrorText(code != 0 ? code : zfs::kErrorInvalidParameter))}));
    out.size = 0;
    return false;
  }
  return true;
}

}  // namespace CdRom
