#pragma once
// CD drives of a Linux machine: the /dev/sr* block devices, given the letters 'D' + i in their
// natural order (sr0, sr1, ..., sr10).

#include <string>
#include <string_view>
#include <vector>

#include "platform/cdrom/CdDrive.h"

namespace zcdrom {

class LinuxDriveSystem final : public DriveSystem {
 public:
  // Scans /dev for sr* devices.
  LinuxDriveSystem();
  // Uses the given device paths in this order (tests, overrides).
  explicit LinuxDriveSystem(std::vector<std::string> devicePaths);

  std::vector<char16_t> DriveLetters() override;
  bool IsCdDrive(char16_t letter) override;
  bool ProbeDisc(char16_t letter, uint32_t& error) override;
  bool MediaChanged(char16_t letter) override;
  std::unique_ptr<Drive> Open(char16_t letter, bool writeAccess, uint32_t& error) override;
  // From /proc/self/mountinfo.
  std::string MountPoint(char16_t letter) override;
  // The device's file name ("sr0").
  std::string DeviceName(char16_t letter) override;

  // Device names ("sr0", "sr10", ...) sorted by their number; other names are dropped.
  static std::vector<std::string> SortDeviceNames(std::vector<std::string> names);
  // The mount point of the first mount of the device in a mountinfo text (octal escapes such as
  // "\040" decoded); "" when the device is not mounted.
  static std::string MountPointOfDevice(std::string_view mountinfo, std::string_view device);

 private:
  // Device path of a letter; "" when the letter names no drive.
  std::string PathOf(char16_t letter) const;

  std::vector<std::string> devices_;  // fixed after construction
};

}  // namespace zcdrom
