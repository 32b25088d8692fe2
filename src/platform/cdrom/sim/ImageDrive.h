#pragma once
// CD drives backed by disc images: a TOC plus raw 2352-byte sectors from a file, or PCM made up by
// a fixed generator where the file has none. Tests script faults per LBA and read method, short
// transfers, an eject at a time or after a number of reads, busy opens and per-call latency (on the
// zsys clock), and read the request counters.
//
// Description file (ZELVO_CD_IMAGE names one), one directive per line, '#' starts a comment:
//   drive E                     letter of the drive (default D)
//   track 1 audio 0             track number (1-99), kind (audio|data), start LBA
//   leadout 40000               LBA of the lead-out (LBAs run from 0 to 449849, a full disc)
//   first 1 / last 3            override the TOC header (default: lowest and highest track)
//   sectors disc.raw            raw sectors from LBA 0 (path relative to the description)
//   fault 1200 raw|scsi-cdda|scsi-any|all [error]
//   short 1300 raw|scsi-cdda|scsi-any|all
//   eject-after-reads 100
//   busy-opens 2
//   latency-ms 5                at most 10000

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/cdrom/CdDrive.h"

namespace zcdrom {

// Read methods, as bits of a fault.
enum ReadMethod : uint32_t {
  kReadRaw = 1,       // CD-DA raw read
  kReadScsiCdda = 2,  // READ CD restricted to CD-DA sectors
  kReadScsiAny = 4,   // READ CD of any sector type
  kReadAll = 7,
};

struct ImageDisc {
  Toc toc;
  std::string sectorFile;  // UTF-8 path of raw sectors from LBA 0; empty: generated PCM
};

class ImageDriveSystem final : public DriveSystem {
 public:
  struct Counters {
    int64_t opens = 0;
    int64_t tocRequests = 0;
    int64_t rawReads = 0;
    int64_t scsiReads = 0;
    int64_t probes = 0;
    int64_t mediaQueries = 0;
  };

  ImageDriveSystem();
  ~ImageDriveSystem() override;

  // Adds an empty drive (no effect when it exists).
  void AddDrive(char16_t letter);
  // Puts a disc in the drive (added when missing); the drive reports a media change.
  void Insert(char16_t letter, ImageDisc disc);
  void Eject(char16_t letter);
  // Reads by the given methods that touch lba fail with error; with times above 0 the fault clears
  // after failing that many reads.
  void SetFault(char16_t letter, int32_t lba, uint32_t methods, uint32_t error = kErrorCrc,
                int32_t times = 0);
  // Reads by the given methods that touch lba stop half-way into that sector but report success.
  void SetShortTransfer(char16_t letter, int32_t lba, uint32_t methods);
  // The disc is ejected once this many more reads have been served.
  void EjectAfterReads(char16_t letter, int64_t reads);
  // The disc is ejected when the zsys clock reaches clockNs.
  void EjectAtNs(char16_t letter, int64_t clockNs);
  // The next count opens fail with kErrorBusy.
  void SetBusyOpens(char16_t letter, int32_t count);
  // Every device request waits this long on the zsys clock.
  void SetLatencyNs(char16_t letter, int64_t ns);

  // One sector read as the drive saw it.
  struct ReadRequest {
    uint32_t method = 0;  // ReadMethod bit
    int32_t lba = 0;
    int32_t sectors = 0;
    bool ok = false;  // served in full
    friend bool operator==(const ReadRequest&, const ReadRequest&) = default;
  };

  Counters GetCounters(char16_t letter) const;
  // Every sector read since the drive was added or the counters were reset.
  std::vector<ReadRequest> Requests(char16_t letter) const;
  void ResetCounters(char16_t letter);
  // Drives opened and not yet destroyed.
  int32_t OpenDrives(char16_t letter) const;

  // Reads a description file and inserts its disc; false with a text when it cannot be used.
  bool LoadDescription(const std::string& path, std::string& error);

  // Sample of the generated PCM at an absolute frame (LBA * 588 + index) and channel (0 or 1).
  static int16_t GeneratedSample(int64_t frame, int channel);

  std::vector<char16_t> DriveLetters() override;
  bool IsCdDrive(char16_t letter) override;
  bool ProbeDisc(char16_t letter, uint32_t& error) override;
  bool MediaChanged(char16_t letter) override;
  std::unique_ptr<Drive> Open(char16_t letter, bool writeAccess, uint32_t& error) override;
  // Named as the Linux drives are lettered: D is "sr0", E "sr1", ...; "" for a missing drive.
  std::string DeviceName(char16_t letter) override;

  struct State;

 private:
  std::shared_ptr<State> Find(char16_t letter) const;
  // Adds the drive when missing, then runs change on its state under the state's lock.
  template <typename Change>
  void Configure(char16_t letter, Change change);

  mutable std::mutex mutex_;  // guards drives_
  std::map<char16_t, std::shared_ptr<State>> drives_;
};

}  // namespace zcdrom
