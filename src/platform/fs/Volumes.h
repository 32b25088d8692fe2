#pragma once
// Volume classification and presence probes. For a path this answers which volume holds it and
// what kind of volume that is (remote share, rotating disk, CD), and whether the path is there.
//
// The Linux backend classifies by /proc/self/mountinfo (filesystem type for remote shares, a
// /dev/sr* source for CDs) and sysfs (queue/rotational of the block device or its parent disk),
// cached per device. The fake of sim/ answers from a table of path prefixes and can hang a probe,
// as a share that stops answering would.

#include <cstdint>
#include <string>
#include <string_view>

namespace zfs {

struct VolumeClass {
  bool known = false;       // the path lies on a volume the backend knows
  bool remote = false;      // a network share
  bool rotational = false;  // seeking costs time (rotating disk, optical drive)
  bool cdrom = false;       // an optical drive
  std::u16string key;       // identity of the volume (its mount point, or the table prefix)
};

struct AccessProbe {
  bool exists = false;
  bool isDirectory = false;
  uint32_t winError = 0;  // Windows error number when the path could not be reached
};

class Volumes {
 public:
  virtual ~Volumes() = default;

  // Classifies the volume of an absolute path without touching the path itself (so a hung share
  // cannot block it). Relative paths give an unknown class.
  virtual VolumeClass Classify(std::u16string_view path) = 0;
  // Looks the path up on its volume. May block for as long as the volume takes to answer. False
  // when it could not be looked up (winError says why); a missing path gives true, exists false.
  virtual bool Probe(std::u16string_view path, AccessProbe& out) = 0;

  // The process-wide volumes: the Linux backend unless a test installed another.
  static Volumes& Instance();
  // Installs a volumes object (nullptr restores the backend). The caller keeps ownership.
  static void SetInstance(Volumes* volumes);
};

// While one lives, the questions its thread asks see the mount table as it was at the first of
// them: a scan asking about thousands of files looks for mount changes once, not at every file.
// Other threads are not affected; holds nest.
class MountTableHold {
 public:
  MountTableHold();
  ~MountTableHold();
  MountTableHold(const MountTableHold&) = delete;
  MountTableHold& operator=(const MountTableHold&) = delete;

  // For backends: true when this thread holds the table and has looked for changes since the
  // hold began; false otherwise, and from then on true until the hold ends.
  static bool LookedSinceHeld();
  // For backends: 0 when this thread holds no table, else a number of the current hold that the
  // thread's next hold does not share (answers kept for one hold are not used in another).
  static uint64_t Current();
};

}  // namespace zfs
