#include "platform/fs/linux/VolumesLinux.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "lib/text/PathBytes.h"
#include "platform/fs/WinError.h"
#include "platform/sys/Clock.h"

namespace zfs {
namespace {

constexpr char kMountInfoPath[] = "/proc/self/mountinfo";
// Without a kept descriptor the mount table is re-read at most this often, so drives mounted
// later are seen.
constexpr int64_t kMountTableTtlMs = 5000;

constexpr std::array<std::string_view, 20> kRemoteFsTypes = {
    "nfs",   "nfs4",      "cifs",           "smb3",        "smbfs",
    "ncpfs", "9p",        "ceph",           "glusterfs",   "lustre",
    "afs",   "davfs",     "coda",           "gpfs",        "fuse.sshfs",
    "sshfs", "fuse.ceph", "fuse.glusterfs", "fuse.rclone", "fuse.davfs2"};

constexpr std::string_view kCdDevicePrefix = "/dev/sr";

// mountinfo writes space, tab, newline and backslash in paths as \ooo.
std::string DecodeOctalEscapes(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '3' && s[i + 2] >= '0' &&
        s[i + 2] <= '7' && s[i + 3] >= '0' && s[i + 3] <= '7') {
      out += static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::string ReadSmallFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::string();
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The whole text of an open file, read from its start.
std::string ReadWholeFd(int fd) {
  std::string text;
  if (lseek(fd, 0, SEEK_SET) != 0) return text;
  char buffer[8192];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  return text;
}

std::string PathBytesOf(std::u16string_view path) { return PathToBytes(path); }

// True when a path has "." or ".." components or doubled separators (most paths have none, and
// normalising costs more than the whole lookup).
bool NeedsNormalising(std::string_view p) {
  if (p.find("//") != std::string_view::npos) return true;
  for (size_t dot = p.find("/."); dot != std::string_view::npos; dot = p.find("/.", dot + 1)) {
    const std::string_view rest = p.substr(dot + 2);
    if (rest.empty() || rest[0] == '/' || (rest[0] == '.' && (rest.size() == 1 || rest[1] == '/')))
      return true;
  }
  return false;
}

// This thread's last answer while it holds the mount table, by the folder of the path asked
// about: the files of a folder share its mount unless something is mounted inside the folder
// (such folders are not kept). A scan asks about every file of each folder in turn.
struct ClassifyMemo {
  const VolumesLinux* owner = nullptr;
  uint64_t hold = 0;
  std::string folder;  // with its final separator
  VolumeClass answer;
};
thread_local ClassifyMemo tClassifyMemo;

}  // namespace

std::vector<MountEntry> ParseMountInfo(std::string_view text) {
  std::vector<MountEntry> mounts;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t eol = text.find('\n', pos);
    if (eol == std::string_view::npos) eol = text.size();
    const std::string_view line = text.substr(pos, eol - pos);
    pos = eol + 1;
    std::vector<std::string_view> fields;
    size_t f = 0;
    while (f < line.size()) {
      size_t sp = line.find(' ', f);
      if (sp == std::string_view::npos) sp = line.size();
      if (sp > f) fields.push_back(line.substr(f, sp - f));
      f = sp + 1;
    }
    // id parent major:minor root mountpoint options [optional...] - fstype source superoptions
    size_t dash = 0;
    for (size_t i = 6; i < fields.size(); ++i)
      if (fields[i] == "-") {
        dash = i;
        break;
      }
    if (fields.size() < 5 || dash == 0 || dash + 1 >= fields.size()) continue;
    MountEntry m;
    const std::string_view dev = fields[2];
    const size_t colon = dev.find(':');
    if (colon == std::string_view::npos) continue;
    if (std::from_chars(dev.data(), dev.data() + colon, m.major).ec != std::errc() ||
        std::from_chars(dev.data() + colon + 1, dev.data() + dev.size(), m.minor).ec != std::errc())
      continue;
    m.mountPoint = DecodeOctalEscapes(fields[4]);
    m.fsType = std::string(fields[dash + 1]);
    if (dash + 2 < fields.size()) m.source = DecodeOctalEscapes(fields[dash + 2]);
    mounts.push_back(std::move(m));
  }
  return mounts;
}

bool IsRemoteFsType(std::string_view fsType) {
  for (auto t : kRemoteFsTypes)
    if (fsType == t) return true;
  return false;
}

const MountEntry* FindMount(const std::vector<MountEntry>& mounts, std::string_view path) {
  const MountEntry* best = nullptr;
  // Later entries stack over earlier ones at the same mount point, so ties go to the later one.
  for (const MountEntry& m : mounts) {
    const std::string_view mp = m.mountPoint;
    bool match = false;
    if (mp == "/") {
      match = !path.empty() && path[0] == '/';
    } else if (path.starts_with(mp)) {
      match = path.size() == mp.size() || path[mp.size()] == '/';
    }
    if (match && (!best || mp.size() >= best->mountPoint.size())) best = &m;
  }
  return best;
}

VolumesLinux::~VolumesLinux() {
  if (mountsFd_ >= 0) close(mountsFd_);
}

void VolumesLinux::RefreshMounts() {
  if (!haveMounts_) {
    mountsFd_ = open(kMountInfoPath, O_RDONLY | O_CLOEXEC);
  } else if (mountsFd_ >= 0) {
    if (MountTableHold::LookedSinceHeld()) return;
    // The table's file reports a mount or unmount since the last look as an exceptional
    // condition; an unchanged table costs this one call.
    pollfd p{mountsFd_, POLLPRI, 0};
    if (poll(&p, 1, 0) <= 0 || (p.revents & (POLLPRI | POLLERR)) == 0) return;
  }
  const int64_t now = zsys::Clock::Instance().NowMs();
  if (mountsFd_ >= 0) {
    mounts_ = ParseMountInfo(ReadWholeFd(mountsFd_));
  } else if (!haveMounts_ || now - mountsReadMs_ >= kMountTableTtlMs) {
    mounts_ = ParseMountInfo(ReadSmallFile(kMountInfoPath));
  } else {
    return;
  }
  mountsReadMs_ = now;
  haveMounts_ = true;
}

bool VolumesLinux::RotationalOf(uint32_t major, uint32_t minor) {
  const uint64_t key = (uint64_t{major} << 32) | minor;
  auto it = rotational_.find(key);
  if (it != rotational_.end()) return it->second;
  const std::string base = "/sys/dev/block/" + std::to_string(major) + ":" + std::to_string(minor);
  // A partition has no queue of its own: its parent disk's queue answers.
  std::string value = ReadSmallFile(base + "/queue/rotational");
  if (value.empty()) value = ReadSmallFile(base + "/../queue/rotational");
  const bool rotational = !value.empty() && value[0] == '1';
  rotational_[key] = rotational;
  return rotational;
}

VolumeClass VolumesLinux::Classify(std::u16string_view path) {
  VolumeClass vc;
  if (path.empty() || path[0] != u'/') return vc;
  std::string normal = PathBytesOf(path);
  if (NeedsNormalising(normal))
    normal = std::filesystem::path(normal).lexically_normal().generic_string();
  const std::string_view folder(normal.data(), normal.rfind('/') + 1);
  const uint64_t hold = MountTableHold::Current();
  ClassifyMemo& memo = tClassifyMemo;
  if (hold != 0 && memo.hold == hold && memo.owner == this && memo.folder == folder)
    return memo.answer;
  bool mountInside = false;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    RefreshMounts();
    const MountEntry* m = FindMount(mounts_, normal);
    if (m) {
      vc.known = true;
      vc.key = PathFromBytes(m->mountPoint);
      vc.remote = IsRemoteFsType(m->fsType);
      vc.cdrom = std::string_view(m->source).starts_with(kCdDevicePrefix);
      vc.rotational = vc.cdrom || (!vc.remote && m->major != 0 && RotationalOf(m->major, m->minor));
    }
    if (hold != 0)
      for (const MountEntry& entry : mounts_)
        mountInside = mountInside || (entry.mountPoint.size() > folder.size() &&
                                      entry.mountPoint.starts_with(folder));
  }
  if (hold != 0) {
    memo.hold = mountInside ? 0 : hold;
    memo.owner = this;
    memo.folder = folder;
    memo.answer = vc;
  }
  return vc;
}

bool VolumesLinux::Probe(std::u16string_view path, AccessProbe& out) {
  out = AccessProbe();
  struct stat st {};
  if (::stat(PathBytesOf(path).c_str(), &st) != 0) {
    const int err = errno;
    if (err == ENOENT || err == ENOTDIR) {
      out.winError = WinErrorFromErrno(err);
      return true;
    }
    out.winError = WinErrorFromErrno(err);
    return false;
  }
  out.exists = true;
  out.isDirectory = S_ISDIR(st.st_mode);
  return true;
}

}  // namespace zfs
