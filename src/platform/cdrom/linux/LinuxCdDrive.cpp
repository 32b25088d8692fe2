/*
 * Maps drive letters to the sr device nodes under /dev and answers drive requests on them through
 * kernel ioctls. The constructor fixes the ordered device list; from then on a letter is only an
 * index into it, and every per-letter request resolves its path through PathOf. ProbeDisc and
 * MediaChanged open the node for one query and close it again, while Open hands out a LinuxDrive
 * that keeps its descriptor until it is destroyed. Mount points are found by comparing the device
 * path with the text of /proc/self/mountinfo.
 */
#include "platform/cdrom/linux/LinuxCdDrive.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/cdrom.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <utility>

#include "platform/fs/FileSystem.h"
#include "platform/fs/WinError.h"

namespace zcdrom {

namespace {

constexpr char16_t kFirstLetter = u'D';
constexpr char kDevFolder[] = "/dev";
constexpr char kDevicePrefix[] = "sr";
// Highest track number a TOC can hold.
constexpr int kMaxTrackNumber = 99;
// Sense buffer of a pass-through command.
constexpr unsigned char kSenseBytes = 32;
// Sense key of an unreadable medium.
constexpr uint8_t kSenseMediumError = 0x03;
// Driver status bit that only says sense data is present.
constexpr uint16_t kDriverSenseFlag = 0x08;

// Owns one open descriptor.
class Fd {
 public:
  // A negative descriptor means none, so the result of a failed open can be stored as it is and
  // the destructor skips it.
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same descriptor number twice, perhaps after it had been reused for
  // another file.
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }

 private:
  int fd_;
};

// Must run directly after the failed system call, since a later call, even a close in a
// destructor, may overwrite errno.
uint32_t CurrentError() { return zfs::WinErrorFromErrno(errno); }

class LinuxDrive final : public Drive {
 public:
  // Takes over fd, which is closed when the drive is destroyed.
  explicit LinuxDrive(int fd) : fd_(fd) {}

  // Reads the header first, then asks for one entry at a time. If an entry fails, toc is left with
  // the header and the entries read so far, so callers may use it only after true.
  bool ReadToc(Toc& toc, uint32_t& error) override {
    toc = Toc{};
    cdrom_tochdr header{};
    if (::ioctl(fd_.Get(), CDROMREADTOCHDR, &header) != 0) {
      error = CurrentError();
      return false;
    }
    toc.firstTrack = header.cdth_trk0;
    toc.lastTrack = header.cdth_trk1;
    // A header the caller will refuse: hand it back without asking for entries.
    if (toc.firstTrack == 0 || toc.lastTrack < toc.firstTrack || toc.lastTrack > kMaxTrackNumber)
      return true;
    // Runs one step past the last track, and that extra step fetches the lead-out: tracks 1 to 3
    // give t = 1, 2, 3 and 4, with 4 turned into CDROM_LEADOUT.
    for (int t = toc.firstTrack; t <= toc.lastTrack + 1; ++t) {
      cdrom_tocentry entry{};
      entry.cdte_track = t > toc.lastTrack ? CDROM_LEADOUT : static_cast<uint8_t>(t);
      // Asks for block addresses instead of minute/second/frame, which is what makes the lba
      // member of the address union the right one to read below.
      entry.cdte_format = CDROM_LBA;
      if (::ioctl(fd_.Get(), CDROMREADTOCENTRY, &entry) != 0) {
        error = CurrentError();
        return false;
      }
      TocEntry e;
      e.number = entry.cdte_track;
      e.control = entry.cdte_ctrl;
      e.lba = entry.cdte_addr.lba;
      toc.entries.push_back(e);
    }
    return true;
  }

  bool ReadAudio(int32_t lba, int32_t sectors, uint8_t* buffer, uint32_t& transferred,
                 uint32_t& error) override {
    transferred = 0;
    cdrom_read_audio request{};
    request.addr.lba = lba;
    request.addr_format = CDROM_LBA;
    request.nframes = sectors;
    request.buf = buffer;
    if (::ioctl(fd_.Get(), CDROMREADAUDIO, &request) != 0) {
      error = CurrentError();
      return false;
    }
    // The ioctl either moves every frame or fails.
    transferred = static_cast<uint32_t>(sectors) * kSectorBytes;
    return true;
  }

  bool ScsiRead(const uint8_t* cdb12, uint8_t* buffer, uint32_t bytes, uint32_t timeoutMs,
                ScsiOutcome& outcome, uint32_t& error) override {
    outcome = ScsiOutcome{};
    // cmdp is a pointer to non-const, so the caller's command is copied, and the array's size
    // doubles as the command length.
    unsigned char cdb[12];
    std::memcpy(cdb, cdb12, sizeof cdb);
    unsigned char sense[kSenseBytes] = {};
    sg_io_hdr_t io{};
    io.interface_id = 'S';
    io.dxfer_direction = SG_DXFER_FROM_DEV;
    io.cmd_len = sizeof cdb;
    io.mx_sb_len = kSenseBytes;
    io.dxfer_len = bytes;
    io.dxferp = buffer;
    io.cmdp = cdb;
    io.sbp = sense;
    io.timeout = timeoutMs;
    if (::ioctl(fd_.Get(), SG_IO, &io) != 0) {
      error = CurrentError();
      return false;
    }
    outcome.status = io.status;
    outcome.hostStatus = io.host_status;
    // With a check condition the driver may report just 0x08; masking turns that into 0, so the
    // presence of sense data is not taken for a driver failure below.
    outcome.driverStatus = static_cast<uint16_t>(io.driver_status & ~kDriverSenseFlag);
    // sb_len_wr is the number of sense bytes written. At least three are needed before byte 2 can
    // be used; with fewer the key stays 0.
    if (io.sb_len_wr > 2) {
      // Fixed-format sense (0x70/0x71) keeps the key in byte 2, descriptor format in byte 1.
      const bool descriptor = (sense[0] & 0x7F) >= 0x72;
      outcome.senseKey = (descriptor ? sense[1] : sense[2]) & 0x0F;
    }
    // resid is the part of the request that did not arrive: 4704 bytes asked with a residual of
    // 2352 gives 2352 transferred. Clamping it to the range 0 to bytes keeps the unsigned
    // subtraction from wrapping.
    const int32_t residual = io.resid > 0 ? io.resid : 0;
    outcome.transferred = bytes - std::min<uint32_t>(bytes, static_cast<uint32_t>(residual));
    // error is written only when one of the three statuses is bad, so after a good command it
    // still holds the caller's old value.
    if (outcome.status != 0 || outcome.hostStatus != 0 || outcome.driverStatus != 0)
      error = outcome.senseKey == kSenseMediumError ? kErrorCrc : zfs::kErrorIoDevice;
    return true;
  }

 private:
  Fd fd_;
};

}  // namespace

LinuxDriveSystem::LinuxDriveSystem() {
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(kDevFolder)) {
    while (dirent* entry = ::readdir(dir)) names.emplace_back(entry->d_name);
    ::closedir(dir);
  }
  // The position in this list decides the letter, not the number in the name: with sr0 and sr2
  // present, sr2 becomes E. If /dev cannot be opened the list is empty and there are no drives.
  for (auto& name : SortDeviceNames(std::move(names)))
    devices_.push_back(std::string(kDevFolder) + "/" + name);
}

LinuxDriveSystem::LinuxDriveSystem(std::vector<std::string> devicePaths)
    : devices_(std::move(devicePaths)) {}

// Sorts on the parsed number, because comparing the names as text would put sr10 before sr2.
std::vector<std::string> LinuxDriveSystem::SortDeviceNames(std::vector<std::string> names) {
  std::vector<std::pair<int, std::string>> numbered;
  const size_t prefix = std::strlen(kDevicePrefix);
  for (auto& name : names) {
    if (name.size() <= prefix || name.compare(0, prefix, kDevicePrefix) != 0) continue;
    int number = 0;
    const char* first = name.data() + prefix;
    const char* last = name.data() + name.size();
    auto [ptr, ec] = std::from_chars(first, last, number);
    // Requires digits right up to the end of the name, so "srx" and "sr0a" are both dropped.
    if (ec != std::errc() || ptr != last) continue;
    // The name is moved only now because first and last point into its characters.
    numbered.emplace_back(number, std::move(name));
  }
  std::sort(numbered.begin(), numbered.end());
  std::vector<std::string> sorted;
  for (auto& [number, name] : numbered) sorted.push_back(std::move(name));
  return sorted;
}

// Turns the letter into an index, F giving 2 for example. An empty result means no such drive, and
// callers test for that before opening anything.
std::string LinuxDriveSystem::PathOf(char16_t letter) const {
  if (letter < kFirstLetter) return {};
  const size_t index = static_cast<size_t>(letter - kFirstLetter);
  return index < devices_.size() ? devices_[index] : std::string();
}

// Stops at Z, so at most 23 letters are listed however many devices exist.
std::vector<char16_t> LinuxDriveSystem::DriveLetters() {
  std::vector<char16_t> letters;
  for (size_t i = 0; i < devices_.size() && kFirstLetter + i <= u'Z'; ++i)
    letters.push_back(static_cast<char16_t>(kFirstLetter + i));
  return letters;
}

bool LinuxDriveSystem::IsCdDrive(char16_t letter) { return !PathOf(letter).empty(); }

std::string LinuxDriveSystem::DeviceName(char16_t letter) {
  const std::string path = PathOf(letter);
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool LinuxDriveSystem::ProbeDisc(char16_t letter, uint32_t& error) {
  const std::string path = PathOf(letter);
  if (path.empty()) {
    error = zfs::kErrorPathNotFound;
    return false;
  }
  // O_NONBLOCK lets the open succeed with an empty or open tray, so that the drive can then be
  // asked for its status.
  Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.Valid()) {
    // A device node that went away (an unplugged drive) is a missing device, not a disc.
    const bool gone = errno == ENOENT || errno == ENXIO || errno == ENODEV;
    error = gone ? kErrorDevNotExist : CurrentError();
    return false;
  }
  const int status = ::ioctl(fd.Get(), CDROM_DRIVE_STATUS, CDSL_CURRENT);
  switch (status) {
    case CDS_NO_DISC:
    case CDS_TRAY_OPEN:
      error = zfs::kErrorNoMediaInDrive;
      return false;
    case CDS_DRIVE_NOT_READY:
      error = kErrorNotReady;
      return false;
    default:
      break;
  }
  // Drives that cannot tell their status (CDS_NO_INFO or an error) are asked about the disc.
  const int disc = ::ioctl(fd.Get(), CDROM_DISC_STATUS, 0);
  // Only a definite "no disc" answer fails the probe here; the kind of disc, audio or data, is not
  // looked at.
  if (disc == CDS_NO_DISC) {
    error = zfs::kErrorNoMediaInDrive;
    return false;
  }
  return true;
}

// Answers true whenever the drive cannot be asked, so a caller never keeps old disc data on the
// strength of a failed query.
bool LinuxDriveSystem::MediaChanged(char16_t letter) {
  const std::string path = PathOf(letter);
  if (path.empty()) return true;
  Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.Valid()) return true;
  // 1 changed, 0 unchanged, below 0 unknown (treated as changed).
  return ::ioctl(fd.Get(), CDROM_MEDIA_CHANGED, CDSL_CURRENT) != 0;
}

std::unique_ptr<Drive> LinuxDriveSystem::Open(char16_t letter, bool writeAccess, uint32_t& error) {
  const std::string path = PathOf(letter);
  if (path.empty()) {
    error = zfs::kErrorFileNotFound;
    return nullptr;
  }
  // Because of O_NONBLOCK a successful open does not mean that a disc is present.
  const int flags = (writeAccess ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_CLOEXEC;
  const int fd = ::open(path.c_str(), flags);
  if (fd < 0) {
    error = CurrentError();
    return nullptr;
  }
  return std::make_unique<LinuxDrive>(fd);
}

}  // namespace zcdrom

namespace zcdrom {

namespace {

// Mount points in mountinfo write space, tab, newline and backslash as "\ooo".
std::string DecodeMountField(std::string_view field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    // All three digits must lie within the field, and a first digit of at most 3 keeps the value
    // within one byte. "\040" gives 0 * 64 + 4 * 8 + 0 = 32, a space; any other backslash is
    // copied unchanged.
    if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3' &&
        field[i + 2] >= '0' && field[i + 2] <= '7' && field[i + 3] >= '0' && field[i + 3] <= '7') {
      out.push_back(static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                      (field[i + 3] - '0')));
      i += 3;
    } else {
      out.push_back(field[i]);
    }
  }
  return out;
}

// Runs of spaces yield no empty fields. The views point into the caller's text and are valid only
// as long as it is.
std::vector<std::string_view> SplitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t at = 0;
  while (at < line.size()) {
    const size_t space = line.find(' ', at);
    const size_t end = space == std::string_view::npos ? line.size() : space;
    if (end > at) fields.push_back(line.substr(at, end - at));
    at = end + 1;
  }
  return fields;
}

}  // namespace

std::string LinuxDriveSystem::MountPointOfDevice(std::string_view mountinfo,
                                                 std::string_view device) {
  // id parent major:minor root mount-point options [optional...] - type source super-options
  constexpr size_t kMountPointField = 4;
  size_t at = 0;
  while (at < mountinfo.size()) {
    const size_t newline = mountinfo.find('\n', at);
    const size_t end = newline == std::string_view::npos ? mountinfo.size() : newline;
    const std::vector<std::string_view> f = SplitFields(mountinfo.substr(at, end - at));
    // Moves on before the checks, so that continue goes to the next line.
    at = end + 1;
    // The number of optional fields varies, so the source is located from the dash. In "36 25 11:0
    // / /media/x ro - iso9660 /dev/sr0 ro" the mount point is field 4, the dash field 6 and the
    // source field 8.
    const auto dash = std::find(f.begin(), f.end(), std::string_view("-"));
    if (f.size() <= kMountPointField || dash == f.end() || f.end() - dash < 3) continue;
    if (DecodeMountField(*(dash + 2)) == device) return DecodeMountField(f[kMountPointField]);
  }
  return {};
}

std::string LinuxDriveSystem::MountPoint(char16_t letter) {
  const std::string device = PathOf(letter);
  if (device.empty()) return {};
  std::string text;
  if (!zfs::ReadWholeFile(u"/proc/self/mountinfo", &text)) return {};
  return MountPointOfDevice(text, device);
}

}  // namespace zcdrom
