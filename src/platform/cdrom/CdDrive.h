#pragma once
// Audio CD drives: enumeration by drive letter, disc presence, media change, and an open drive that
// answers table-of-contents requests, raw CD-DA reads and SCSI READ CD commands. Errors are Windows
// error numbers (platform/fs/WinError.h plus the few drive-specific ones below).
//
// The Linux backend talks to /dev/sr* (letters 'D' + i over the sorted devices); the image drive of
// sim/ stands in for a real drive in tests and when ZELVO_CD_IMAGE names a disc description.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zcdrom {

// One CD-DA sector: 588 stereo frames of 16-bit samples.
constexpr int32_t kSectorBytes = 2352;
// Track number of the lead-out entry of a TOC.
constexpr uint8_t kLeadOutTrack = 0xAA;
// Bit of a TOC entry's control field that marks a data track.
constexpr uint8_t kDataTrackControl = 0x04;

// Drive-specific Windows error numbers (the common ones live in zfs).
constexpr uint32_t kErrorNotReady = 21;
constexpr uint32_t kErrorCrc = 23;
constexpr uint32_t kErrorReadFault = 30;
constexpr uint32_t kErrorDevNotExist = 55;
constexpr uint32_t kErrorBusy = 170;
constexpr uint32_t kErrorMediaChanged = 1110;

struct TocEntry {
  uint8_t number = 0;   // track number byte; kLeadOutTrack for the lead-out
  uint8_t control = 0;  // control nibble (kDataTrackControl set for data)
  int32_t lba = 0;      // start as a logical block address
};

// A disc's table of contents as the drive reports it: first and last track numbers, then one entry
// per track from first to last followed by the lead-out.
struct Toc {
  uint8_t firstTrack = 0;
  uint8_t lastTrack = 0;
  std::vector<TocEntry> entries;
};

// What a SCSI pass-through command reported besides the call's own result.
struct ScsiOutcome {
  uint8_t status = 0;         // SCSI status byte (0 good, 2 check condition)
  uint16_t hostStatus = 0;    // transport status; 0 when fine
  uint16_t driverStatus = 0;  // driver status without the sense-present flag; 0 when fine
  uint8_t senseKey = 0;       // sense key of a check condition
  uint32_t transferred = 0;   // bytes that arrived
};

// An open drive. Reads may come from several threads at once; each call is self-contained.
class Drive {
 public:
  virtual ~Drive() = default;

  virtual bool ReadToc(Toc& toc, uint32_t& error) = 0;
  // Raw CD-DA sectors into buffer (sectors * kSectorBytes bytes). transferred receives the bytes
  // that arrived, which may be fewer on a short transfer.
  virtual bool ReadAudio(int32_t lba, int32_t sectors, uint8_t* buffer, uint32_t& transferred,
                         uint32_t& error) = 0;
  // One 12-byte command with data in. False only when the command could not be issued; how it
  // ended is in outcome, and error is set as well when it did not end well.
  virtual bool ScsiRead(const uint8_t* cdb12, uint8_t* buffer, uint32_t bytes, uint32_t timeoutMs,
                        ScsiOutcome& outcome, uint32_t& error) = 0;
};

// The machine's CD drives. Instance() is the Linux backend unless ZELVO_CD_IMAGE names a disc
// description (then an image drive) or a test installed another.
class DriveSystem {
 public:
  virtual ~DriveSystem() = default;

  // Letters of the CD drives, ascending.
  virtual std::vector<char16_t> DriveLetters() = 0;
  virtual bool IsCdDrive(char16_t letter) = 0;
  // Whether the drive holds a readable disc; false with a Windows error number otherwise.
  virtual bool ProbeDisc(char16_t letter, uint32_t& error) = 0;
  // True when the disc may have changed since the previous call for this drive (the flag is
  // consumed by the call).
  virtual bool MediaChanged(char16_t letter) = 0;
  // Opens the drive; with writeAccess false a read-only open.
  virtual std::unique_ptr<Drive> Open(char16_t letter, bool writeAccess, uint32_t& error) = 0;
  // Where the disc in the drive is mounted as a folder; "" when it is not mounted (an audio CD
  // has no file system to mount).
  virtual std::string MountPoint(char16_t /*letter*/) { return {}; }
  // The drive's name as the system knows it ("sr0"); "" when the letter names no drive. The
  // letter stays the drive's identity: the name is only shown.
  virtual std::string DeviceName(char16_t /*letter*/) { return {}; }

  static DriveSystem& Instance();
  // What Instance() builds on first use: an image drive when ZELVO_CD_IMAGE names a disc
  // description (a description that cannot be read gives a machine without drives), else Linux.
  static std::unique_ptr<DriveSystem> CreateDefault(std::string* error = nullptr);
  // Installs a drive system (nullptr restores the default). The caller keeps ownership.
  static void SetInstance(DriveSystem* system);
};

}  // namespace zcdrom
