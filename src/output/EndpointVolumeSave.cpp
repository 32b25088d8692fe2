/*
 * Raises an endpoint's master volume to full and unmutes it, and later puts the old level and mute
 * state back. The old state goes into the caller's save and into a text file before the volume is
 * touched, so a run that ends early leaves a record for the next one to replay. Restoring removes
 * the file entry first and then sets the endpoint. The file is read and rewritten whole under
 * g_fileMutex, which the reading and writing helpers expect their caller to hold.
 */
#include "output/EndpointVolumeSave.h"

#include <fmt/format.h>
#include <unicode/unistr.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <mutex>
#include <random>
#include <vector>

#include "foundation/AppDataDir.h"
#include "foundation/DopDiagLog.h"
#include "lib/text/Utf.h"
#include "output/RenderDevices.h"
#include "platform/fs/FileSystem.h"

namespace {

constexpr char kDefaultTag[] = "EpVol";
constexpr char kForTag[] = "DoP.EpVol";
// A scalar at least this high counts as full volume.
constexpr float kFullVolume = 0.999f;

float Clamp01(float v) {
  // The negated test also catches NaN, which v < 0.0f would let through: it becomes 0.
  if (!(v >= 0.0f)) return 0.0f;
  return v > 1.0f ? 1.0f : v;
}

// --- The persisted copy of unrestored saves ---
// One line per endpoint: "<scalar> <mute 0|1> <run> <endpoint id in UTF-8>". The run token tells
// this process's own pending saves (still held by a live output) from those a previous run left.

std::mutex g_fileMutex;  // guards the restore file

struct PendingSave {
  EndpointVolumeSave save;
  std::string run;
};

// A token for this process, fixed on first use.
const std::string& RunToken() {
  static const std::string token = [] {
    std::random_device rd;
    const uint64_t v = (uint64_t{rd()} << 32) ^ rd() ^ static_cast<uint64_t>(getpid());
    return fmt::format("{:016x}", v);
  }();
  return token;
}

// Empty when there is no data directory (then nothing is persisted).
std::u16string RestoreFilePath() {
  const std::u16string dir = GetAppDataDir(true);
  return dir.empty() ? std::u16string() : zfs::JoinPath(dir, kEndpointVolumeRestoreFile);
}

// Parses the file line by line and skips a malformed line, which the next WritePending then drops.
// In "0.350000 0 4f id" the spaces fall at a = 8, b = 10 and c = 13, so the run is "4f" and the id
// is all that follows, spaces included.
std::vector<PendingSave> ReadPending() {
  std::vector<PendingSave> out;
  std::string text;
  const std::u16string path = RestoreFilePath();
  if (path.empty() || !zfs::ReadWholeFile(path, &text)) return out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    const size_t a = line.find(' ');
    const size_t b = a == std::string::npos ? a : line.find(' ', a + 1);
    const size_t c = b == std::string::npos ? b : line.find(' ', b + 1);
    // A missing space carries npos down to c, so the first test covers all three searches; an
    // empty id or an empty run is refused too.
    if (c == std::string::npos || c + 1 >= line.size() || c == b + 1) continue;
    float scalar = 0.0f;
    auto [p, ec] = std::from_chars(line.data(), line.data() + a, scalar);
    // The number must fill its whole field: "0.5x" stops at the x and is skipped.
    if (ec != std::errc() || p != line.data() + a) continue;
    const std::string mute = line.substr(a + 1, b - a - 1);
    if (mute != "0" && mute != "1") continue;
    PendingSave ps;
    ps.save.saved = true;
    ps.save.scalar = Clamp01(scalar);
    ps.save.mute = mute == "1";
    ps.run = line.substr(b + 1, c - b - 1);
    ps.save.endpointId = Utf8ToWide(line.substr(c + 1));
    out.push_back(std::move(ps));
  }
  return out;
}

void WritePending(const std::vector<PendingSave>& saves) {
  const std::u16string path = RestoreFilePath();
  if (path.empty()) return;
  if (saves.empty()) {
    zfs::DeleteFile(path);
    return;
  }
  std::string text;
  for (const auto& ps : saves)
    text += fmt::format("{:.6f} {} {} {}\n", ps.save.scalar, ps.save.mute ? 1 : 0, ps.run,
                        WideToUtf8(ps.save.endpointId));
  zfs::WriteFileAtomic(path, text);
}

// Records a save until it is restored. An endpoint already pending keeps its older state, which is
// the one the user had before anything was forced.
void PersistSave(const EndpointVolumeSave& save) {
  const std::string id = WideToUtf8(save.endpointId);
  // A newline in the id would split the entry into two lines, and ReadPending refuses an empty id.
  if (id.empty() || id.find('\n') != std::string::npos) return;
  std::lock_guard<std::mutex> g(g_fileMutex);
  std::vector<PendingSave> saves = ReadPending();
  for (const auto& ps : saves)
    if (ps.save.endpointId == save.endpointId) return;
  saves.push_back({save, RunToken()});
  WritePending(saves);
}

// Drops the entry by endpoint id alone, whichever run wrote it, and rewrites the file only when
// something was removed.
void ForgetSave(const std::u16string& endpointId) {
  std::lock_guard<std::mutex> g(g_fileMutex);
  std::vector<PendingSave> saves = ReadPending();
  const size_t before = saves.size();
  saves.erase(std::remove_if(saves.begin(), saves.end(),
                             [&](const auto& ps) { return ps.save.endpointId == endpointId; }),
              saves.end());
  if (saves.size() != before) WritePending(saves);
}

icu::UnicodeString Folded(const std::u16string& s) {
  icu::UnicodeString u(s.data(), static_cast<int32_t>(s.size()));
  u.foldCase();
  return u;
}

}  // namespace

bool ForceEndpointVolume(zaudio::Endpoint* device, EndpointVolumeSave* save, const char* tag) {
  if (!tag) tag = kDefaultTag;
  if (!device) return false;
  DopDiagLog& log = DopDiagLog::Instance();
  std::unique_ptr<zaudio::EndpointVolume> vol;
  const zaudio::Result ar = device->ActivateEndpointVolume(&vol);
  if (zaudio::Failed(ar) || !vol) {
    log.Printf("%s ForceEndpointVolume Activate fail hr=0x%08X", tag,
               zaudio::Code(zaudio::Failed(ar) ? ar : zaudio::Result::kPointer));
    return false;
  }
  float old = 1.0f;
  if (zaudio::Failed(vol->GetMasterVolumeLevelScalar(&old))) old = 1.0f;
  bool oldMute = false;
  if (zaudio::Failed(vol->GetMute(&oldMute))) oldMute = false;
  // An unmuted 0.9995 counts as full and is left alone, with nothing recorded to restore; the same
  // level muted goes on. The finite test keeps infinity from passing as full.
  if (!oldMute && std::isfinite(old) && old >= 0.0f && old >= kFullVolume) {
    log.Printf("%s endpoint volume already full (%.3f mute=0)", tag, static_cast<double>(old));
    return true;
  }
  // Only the first call fills the save. If 0.35 was forced to 1.0 and the user then chose 0.6, a
  // second call forces the volume again but keeps 0.35 as the state to return to. Persisting comes
  // before the set calls, so a crash right after them still finds the old state in the file.
  if (save && !save->saved) {
    save->saved = true;
    save->endpointId = device->Id();
    save->scalar = Clamp01(old);
    save->mute = oldMute;
    PersistSave(*save);
  }
  const zaudio::Result setHr = vol->SetMasterVolumeLevelScalar(1.0f);
  const zaudio::Result muteHr = vol->SetMute(false);
  log.Printf("%s ForceEndpointVolume %.3f->1.0 mute %d->0 setHr=0x%08X muteHr=0x%08X", tag,
             static_cast<double>(old), oldMute ? 1 : 0, zaudio::Code(setHr), zaudio::Code(muteHr));
  return zaudio::Succeeded(setHr);
}

bool ForceEndpointVolumeFor(const std::u16string& endpointId, const std::u16string& friendlyName,
                            EndpointVolumeSave* save) {
  zaudio::DeviceEnumerator& en = zaudio::DeviceEnumerator::Instance();
  std::shared_ptr<zaudio::Endpoint> ep;
  if (!endpointId.empty() && zaudio::Failed(en.GetDevice(endpointId, &ep))) ep.reset();
  if (!ep && !friendlyName.empty()) {
    for (const auto& e : en.EnumerateActiveRenderEndpoints()) {
      if (FriendlyNamesMatch(e->FriendlyName(), friendlyName)) {
        ep = e;
        break;
      }
    }
  }
  // The default endpoint is taken only when the caller named nothing, so a named device that is
  // absent makes the call return false instead of changing another device's volume.
  if (!ep && endpointId.empty() && friendlyName.empty() &&
      zaudio::Failed(en.GetDefaultEndpoint(&ep)))
    ep.reset();
  if (!ep) return false;
  return ForceEndpointVolume(ep.get(), save, kForTag);
}

void RestoreEndpointVolume(const EndpointVolumeSave& save) {
  if (!save.saved || save.endpointId.empty()) return;
  // The program's own restore attempt settles the persisted copy, whatever its outcome.
  ForgetSave(save.endpointId);
  std::shared_ptr<zaudio::Endpoint> ep;
  if (zaudio::Failed(zaudio::DeviceEnumerator::Instance().GetDevice(save.endpointId, &ep)) || !ep)
    return;
  std::unique_ptr<zaudio::EndpointVolume> vol;
  if (zaudio::Failed(ep->ActivateEndpointVolume(&vol)) || !vol) return;
  const float scalar = Clamp01(save.scalar);
  vol->SetMasterVolumeLevelScalar(scalar);
  vol->SetMute(save.mute);
  DopDiagLog::Instance().Printf("DoP.EpVol restore scalar=%.3f mute=%d",
                                static_cast<double>(scalar), save.mute ? 1 : 0);
}

bool FriendlyNamesMatch(const std::u16string& a, const std::u16string& b) {
  // An empty name is contained in every string and would match the first endpoint listed, hence
  // the early refusal.
  if (a.empty() || b.empty()) return false;
  const icu::UnicodeString fa = Folded(a);
  const icu::UnicodeString fb = Folded(b);
  return fa.indexOf(fb) >= 0 || fb.indexOf(fa) >= 0;
}

int RestorePendingEndpointVolumes(bool includeThisRun) {
  std::vector<PendingSave> saves;
  {
    // The lock covers only the copy: RestoreEndpointVolume takes g_fileMutex again in ForgetSave,
    // and one thread must not lock a std::mutex twice.
    std::lock_guard<std::mutex> g(g_fileMutex);
    saves = ReadPending();
  }
  int restored = 0;
  for (const auto& ps : saves) {
    if (!includeThisRun && ps.run == RunToken()) continue;  // held by a live output
    RestoreEndpointVolume(ps.save);
    // Counts entries handed over, including one whose endpoint can no longer be found.
    ++restored;
  }
  return restored;
}
