#include "media/LocalPaths.h"

#include <array>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "foundation/Failure.h"
#include "foundation/UiStall.h"
#include "lib/text/Utf.h"
#include "media/CdLocations.h"
#include "media/LocationText.h"
#include "media/Location.h"
#include "media/NetworkLocations.h"
#include "media/PlayableAudio.h"
#include "media/ZipAudio.h"
#include "platform/cdrom/CdDrive.h"
#include "platform/fs/FileSystem.h"
#include "platform/fs/Volumes.h"
#include "platform/fs/WinError.h"
#include "platform/sys/Clock.h"

namespace MediaSource {
namespace {

// A volume query this slow is reported to the UI stall log.
constexpr uint32_t kVolumeQueryStallMs = 20;
constexpr const char* kVolumeQueryStallTag = "GetDriveTypeW";

// Errors of a CD drive probe that mean no disc or no drive (anything else: the drive answered).
constexpr std::array<uint32_t, 17> kCdNotThereErrors = {2,  3,  15,  21,  23,   25,   27,   29,  30,
                                                        31, 55, 107, 170, 1110, 1112, 1167, 1617};

constexpr std::u16string_view kLongPrefix = u"\\\\?\\";
constexpr std::u16string_view kLongUncPrefix = u"\\\\?\\UNC\\";
constexpr std::u16string_view kLongUncPrefixFwd = u"//?/UNC/";

bool IsAsciiLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

bool HasDrivePrefix(std::u16string_view p) {
  return p.size() >= 2 && p[1] == u':' && IsAsciiLetter(p[0]);
}

bool HasLongDrivePrefix(std::u16string_view p) {
  return p.size() >= 6 && StartsWithNoCase(p, kLongPrefix) && p[5] == u':' && IsAsciiLetter(p[4]);
}

bool IsSlash(char16_t c) { return c == u'\\' || c == u'/'; }

// The path a volume question is asked about: a ZIP location's archive, or the location itself.
// False for ZIP locations that do not parse.
bool VolumePathOf(std::u16string_view location, std::u16string& path) {
  if (ZipAudio::IsZipAudioUrl(location)) {
    std::u16string entry;
    return ZipAudio::ParseZipAudioUrl(location, path, entry) && !path.empty();
  }
  path.assign(location);
  return true;
}

// The path handed to the volume layer: long-path prefixes removed.
std::u16string_view StripLongPrefix(std::u16string_view p) {
  if (HasLongDrivePrefix(p)) return p.substr(kLongPrefix.size());
  return p;
}

zfs::VolumeClass ClassifyTimed(std::u16string_view path) {
  zsys::Clock& clock = zsys::Clock::Instance();
  const int64_t start = clock.NowMs();
  zfs::VolumeClass vc = zfs::Volumes::Instance().Classify(path);
  const int64_t elapsed = clock.NowMs() - start;
  ReportUiStall(kVolumeQueryStallTag, static_cast<uint32_t>(elapsed < 0 ? 0 : elapsed),
                kVolumeQueryStallMs);
  return vc;
}

// Windows-form UNC tests on the text alone: 1 remote, 0 not remote, -1 undecided.
int UncVerdict(std::u16string_view p) {
  if (p.size() >= kLongUncPrefix.size() &&
      (StartsWithNoCase(p, kLongUncPrefix) || StartsWithNoCase(p, kLongUncPrefixFwd)))
    return 1;
  if (p.size() >= 3) {
    const bool twoBack = p[0] == u'\\' && p[1] == u'\\';
    const bool twoFwd = p[0] == u'/' && p[1] == u'/';
    if ((twoBack || twoFwd) && p[2] == u'.') return -1;  // device path
    if (StartsWithNoCase(p, kLongPrefix)) return -1;     // long-path prefix
    if (twoBack || twoFwd) return 1;                     // \\server\share
  }
  return -1;
}

// Whether the path is there as a file (folder false) or as a folder (folder true).
bool PathProbe(std::u16string_view path, bool folder) {
  zfs::AccessProbe probe;
  return zfs::Volumes::Instance().Probe(StripLongPrefix(path), probe) && probe.exists &&
         probe.isDirectory == folder;
}

bool FileProbe(std::u16string_view path) { return PathProbe(path, false); }

// One probe thread's state, shared by the thread and every caller waiting on it; whichever lets go
// last frees it.
struct ProbeState {
  std::mutex mutex;  // guards done, result
  std::condition_variable cv;
  bool done = false;
  bool result = false;
  std::u16string location;
  bool folder = false;  // probes a folder rather than a track location
};

// Probes in flight by volume key. Never destroyed: detached probe threads may outlive main.
struct ProbeTable {
  std::mutex mutex;  // guards probes
  std::map<std::u16string, std::shared_ptr<ProbeState>> probes;
};
ProbeTable& Probes() {
  static ProbeTable* table = new ProbeTable;
  return *table;
}

std::u16string VolumeKeyOf(std::u16string_view location) {
  char16_t drive = 0;
  uint32_t track = 0;
  if (CdRom::ParseCdAudioUrl(location, drive, track)) return std::u16string(u"cd:") + drive;
  std::u16string path;
  if (!VolumePathOf(location, path)) return std::u16string(location);
  const zfs::VolumeClass vc = zfs::Volumes::Instance().Classify(StripLongPrefix(path));
  if (vc.known && !vc.key.empty()) return u"vol:" + vc.key;
  // \\server\share of a UNC path; otherwise the path itself.
  std::u16string p(path);
  for (auto& c : p)
    if (c == u'\\') c = u'/';
  if (p.starts_with(u"//")) {
    size_t s = p.find(u'/', 2);
    if (s != std::u16string::npos) s = p.find(u'/', s + 1);
    return u"unc:" + ToLowerText(p.substr(0, s));
  }
  return u"path:" + p;
}

}  // namespace

bool IsRemotePath(std::u16string_view location) {
  if (location.empty()) return false;
  if (IsNetworkStream(location)) return true;
  if (CdRom::IsCdAudioUrl(location) || CdRom::IsCdDiscUrl(location)) return false;
  std::u16string path;
  if (!VolumePathOf(location, path)) return false;
  const int unc = UncVerdict(path);
  if (unc >= 0) return unc == 1;
  const std::u16string_view p = StripLongPrefix(path);
  // Windows drive paths and absolute Linux paths are classified by their volume.
  if (!HasDrivePrefix(p) && !(p.size() >= 1 && p[0] == u'/')) return false;
  return ClassifyTimed(p).remote;
}

char16_t DriveLetterOf(std::u16string_view location) {
  std::u16string path;
  if (!VolumePathOf(location, path)) return 0;
  if (HasDrivePrefix(path)) return UpperChar(path[0]);
  if (HasLongDrivePrefix(path)) return UpperChar(path[4]);
  return 0;
}

bool HasSeekPenalty(std::u16string_view location) {
  if (location.empty()) return false;
  if (IsRemotePath(location)) return true;
  if (IsNetworkStream(location) || CdRom::IsCdAudioUrl(location) || CdRom::IsCdDiscUrl(location))
    return false;
  std::u16string path;
  if (!VolumePathOf(location, path)) return false;
  const std::u16string_view p = StripLongPrefix(path);
  if (!HasDrivePrefix(p) && !(p.size() >= 1 && p[0] == u'/')) return false;
  return ClassifyTimed(p).rotational;
}

bool IsAccessible(std::u16string_view location) {
  if (location.empty()) return false;
  if (IsNetworkStream(location)) return true;
  if (CdRom::IsCdAudioUrl(location)) {
    char16_t drive = 0;
    uint32_t track = 0;
    if (!CdRom::ParseCdAudioUrl(location, drive, track)) return false;
    zcdrom::DriveSystem& drives = zcdrom::DriveSystem::Instance();
    if (!drives.IsCdDrive(drive)) return false;
    uint32_t error = 0;
    if (drives.ProbeDisc(drive, error)) return true;
    for (uint32_t e : kCdNotThereErrors)
      if (e == error) return false;
    return true;
  }
  if (ZipAudio::IsZipAudioUrl(location)) {
    std::u16string archive, entry;
    if (!ZipAudio::ParseZipAudioUrl(location, archive, entry) || archive.empty()) return false;
    return FileProbe(archive);
  }
  return FileProbe(location);
}

namespace {

// The probe of a location or folder on a helper thread, waited for until the time limit.
bool ProbeOnThread(std::u16string_view location, bool folder, uint32_t limitMs) {
  zsys::Clock& clock = zsys::Clock::Instance();
  const int64_t deadline = clock.NowNs() + int64_t{limitMs} * 1'000'000;
  const std::u16string key = VolumeKeyOf(location);
  for (;;) {
    std::shared_ptr<ProbeState> state;
    bool mine = false;
    {
      std::lock_guard<std::mutex> guard(Probes().mutex);
      auto it = Probes().probes.find(key);
      if (it != Probes().probes.end()) {
        state = it->second;
      } else {
        state = std::make_shared<ProbeState>();
        state->location.assign(location);
        state->folder = folder;
        Probes().probes.emplace(key, state);
        mine = true;
      }
    }
    if (mine) {
      try {
        std::thread([state, key] {
          const bool answer =
              state->folder ? PathProbe(state->location, true) : IsAccessible(state->location);
          {
            // Leave the table first, so whoever sees the answer also sees the volume free.
            std::lock_guard<std::mutex> guard(Probes().mutex);
            auto it = Probes().probes.find(key);
            if (it != Probes().probes.end() && it->second == state) Probes().probes.erase(it);
          }
          {
            std::lock_guard<std::mutex> lock(state->mutex);
            state->result = answer;
            state->done = true;
          }
          state->cv.notify_all();
        }).detach();
      } catch (...) {
        // No thread: no answer within the limit.
        std::lock_guard<std::mutex> guard(Probes().mutex);
        Probes().probes.erase(key);
        return false;
      }
    }
    std::unique_lock<std::mutex> lock(state->mutex);
    const bool done = clock.WaitUntilNs(state->cv, lock, deadline, [&] { return state->done; });
    if (!done) return false;  // the volume did not answer in time; its late answer is dropped
    if (mine || (state->location == location && state->folder == folder)) return state->result;
    lock.unlock();
    // Another location of the same volume answered in time: probe ours, unless time is up.
    if (clock.NowNs() >= deadline) return false;
    std::this_thread::yield();
  }
}

}  // namespace

bool IsAccessibleWithin(std::u16string_view location, uint32_t limitMs) {
  if (location.empty()) return false;
  if (IsNetworkStream(location)) return true;
  bool onThread = false;
  if (CdRom::IsCdAudioUrl(location)) {
    onThread = true;
  } else if (ZipAudio::IsZipAudioUrl(location)) {
    std::u16string archive, entry;
    onThread = ZipAudio::ParseZipAudioUrl(location, archive, entry) && IsRemotePath(archive);
  } else {
    onThread = IsRemotePath(location);
  }
  if (!onThread) return IsAccessible(location);
  return ProbeOnThread(location, false, limitMs);
}

bool IsFolderAccessibleWithin(std::u16string_view folder, uint32_t limitMs) {
  if (folder.empty()) return false;
  if (!IsRemotePath(folder)) return PathProbe(folder, true);
  return ProbeOnThread(folder, true, limitMs);
}

zfs::File OpenForRead(std::u16string_view location, uint32_t* winError, bool sequential) {
  if (winError) *winError = 0;
  zfs::File file;
  if (location.empty()) {
    if (winError) *winError = zfs::kErrorPathNotFound;
    return file;
  }
  uint32_t err = 0;
  if (!file.Open(location, zfs::OpenMode::Read, &err)) {
    if (winError) *winError = err;
    return file;
  }
  file.AdviseAccess(sequential ? zfs::AccessPattern::Sequential : zfs::AccessPattern::Random);
  return file;
}

std::u16string LongPathForm(std::u16string_view path) {
  if (path.starts_with(kLongPrefix)) return std::u16string(path);
  if (path.size() >= 2 && path[0] == u'\\' && path[1] == u'\\')
    return std::u16string(kLongUncPrefix) + std::u16string(path.substr(2));
  if (HasDrivePrefix(path) && path.size() >= 3 && IsSlash(path[2]))
    return std::u16string(kLongPrefix) + std::u16string(path);
  return std::u16string(path);
}

int AccessProbesInFlight() {
  std::lock_guard<std::mutex> guard(Probes().mutex);
  return static_cast<int>(Probes().probes.size());
}

LocalOpenProblem LocalOpenProblemOf(std::u16string_view path) {
  zfs::FileStatus status;
  uint32_t error = 0;
  if (zfs::GetStatus(path, &status, &error)) {
    if (!status.exists) return LocalOpenProblem::Missing;
    if (status.isDirectory) return LocalOpenProblem::Folder;
    zfs::File file;
    if (file.Open(path, zfs::OpenMode::Read, &error)) return LocalOpenProblem::None;
  }
  return error == zfs::kErrorAccessDenied ? LocalOpenProblem::AccessDenied
                                          : LocalOpenProblem::Other;
}

std::string LocalOpenFailure(std::u16string_view path) {
  const std::string name = WideToUtf8(path);
  switch (LocalOpenProblemOf(path)) {
    case LocalOpenProblem::None:
      return {};
    case LocalOpenProblem::Missing:
      return MakeFailure("error.decode.file_missing", {name});
    case LocalOpenProblem::Folder:
      return MakeFailure("error.decode.is_folder", {name});
    case LocalOpenProblem::AccessDenied:
      return MakeFailure("error.decode.access_denied", {name});
    case LocalOpenProblem::Other:
      break;
  }
  return MakeFailure("error.decode.open_file", {name});
}

std::string NotAudioFailure(std::u16string_view path) {
  std::string why = LocalOpenFailure(path);
  if (!why.empty()) return why;
  // The refusal names what the file holds where that is known.
  const char* key = "error.decode.not_audio";
  switch (JudgeAudio(Location(std::u16string(path)))) {
    case AudioVerdict::OtherFormat:
      key = "error.decode.web_page";
      break;
    case AudioVerdict::TagsOnly:
      key = "error.decode.tags_only";
      break;
    default:
      break;
  }
  return MakeFailure(key, {WideToUtf8(path)});
}

}  // namespace MediaSource
