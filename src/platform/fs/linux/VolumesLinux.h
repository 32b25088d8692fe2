#pragma once
// Volumes of the running Linux system: mount table from /proc/self/mountinfo, device facts from
// sysfs, presence by stat(2).

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/fs/Volumes.h"

namespace zfs {

// One line of /proc/self/mountinfo.
struct MountEntry {
  uint32_t major = 0;
  uint32_t minor = 0;
  std::string mountPoint;  // octal escapes decoded
  std::string fsType;
  std::string source;
};

// Parses the text of /proc/self/mountinfo; malformed lines are skipped.
std::vector<MountEntry> ParseMountInfo(std::string_view text);
// True for filesystem types that are network shares (nfs, cifs, sshfs, 9p, ceph, ...).
bool IsRemoteFsType(std::string_view fsType);
// The mount whose mount point is the longest prefix of an absolute, normalised path (at a
// component boundary); null when none.
const MountEntry* FindMount(const std::vector<MountEntry>& mounts, std::string_view path);

class VolumesLinux final : public Volumes {
 public:
  VolumesLinux() = default;
  ~VolumesLinux() override;
  VolumesLinux(const VolumesLinux&) = delete;
  VolumesLinux& operator=(const VolumesLinux&) = delete;

  VolumeClass Classify(std::u16string_view path) override;
  bool Probe(std::u16string_view path, AccessProbe& out) override;

 private:
  bool RotationalOf(uint32_t major, uint32_t minor);
  // Brings mounts_ up to date: read once, then again only when the kernel reports a change of
  // the mount table (or, without a kept descriptor, when the last read is too old).
  void RefreshMounts();

  std::mutex mutex_;   // guards mountsFd_, mounts_, mountsReadMs_, rotational_
  int mountsFd_ = -1;  // /proc/self/mountinfo kept open: poll tells of mount table changes
  std::vector<MountEntry> mounts_;
  int64_t mountsReadMs_ = 0;
  bool haveMounts_ = false;
  std::map<uint64_t, bool> rotational_;  // per device (major << 32 | minor)
};

}  // namespace zfs
