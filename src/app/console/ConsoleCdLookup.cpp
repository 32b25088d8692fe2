#include "app/console/ConsoleCdLookup.h"

#include <algorithm>
#include <cctype>
#include <mutex>

#include "engine/EngineText.h"
#include "foundation/Failure.h"
#include "foundation/Localization.h"
#include "foundation/ThreadPool.h"
#include "lib/text/TerminalText.h"
#include "lib/text/Utf.h"
#include "media/CdLocations.h"
#include "media/CdRom.h"
#include "services/CddbLookup.h"
#include "services/MusicBrainzDisc.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
// Must differ from 0, the value ReadyWindow starts with, or a lookup that never reported would
// pass for a finished one.
constexpr uint64_t kGeneration = 1;

// Receives the ready message of the lookup.
class ReadyWindow : public MessageTarget {
 public:
  // May be called from a pool thread while the command's thread waits, hence the lock.
  void Post(uint32_t message, uint64_t wParam, int64_t) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (message == WM_APP_CD_METADATA_READY) generation_ = wParam;
  }
  uint64_t Generation() {
    std::lock_guard<std::mutex> lock(mutex_);
    return generation_;
  }

 private:
  std::mutex mutex_;  // guards generation_
  uint64_t generation_ = 0;
};

}  // namespace

int RunCdLookupCommand(const CdMetadataConfig& config, const std::string& drive, bool offline,
                       ThreadPool* pool, std::FILE* out, std::FILE* err) {
  ThreadPool& tasks = pool ? *pool : ThreadPool::Instance();
  CdRom::DiscInfo disc;
  std::string error;
  if (!drive.empty()) {
    // Just the first character counts, so "d:" reads drive D. The cast to unsigned char is needed
    // because toupper is undefined for negative values.
    if (!CdRom::ReadToc(static_cast<char16_t>(std::toupper(static_cast<unsigned char>(drive[0]))),
                        disc, &error)) {
      std::fprintf(err, "zelvo: %s: %s\n", TerminalText(drive).c_str(),
                   TerminalText(FailureText(error)).c_str());
      return kExitFailed;
    }
  } else {
    const std::vector<CdRom::DiscInfo> discs = CdRom::EnumerateAudioDiscs();
    if (discs.empty()) {
      std::fprintf(err, "zelvo: %s\n", LocalizeUtf8("console.no_audio_disc").c_str());
      return kExitFailed;
    }
    disc = discs.front();
  }
  // The labels of both blocks, in the interface language, end in one column as a terminal shows
  // them.
  const char* const kLabels[] = {
      "console.cd.musicbrainz_id", "console.cd.cddb_id", "console.cd.toc",    "console.tag.album",
      "console.tag.artist",        "console.tag.date",   "console.cd.release"};
  size_t widest = 0;
  for (const char* key : kLabels) widest = std::max(widest, ConsoleColumns(LocalizeUtf8(key)));
  // Pads by display columns, not bytes, so wide characters line up too: with the widest label at
  // 14 columns, a label of 5 gets 9 spaces before the two-space gap. A key used here must also
  // stand in kLabels, or the unsigned subtraction could wrap.
  const auto line = [&](const char* key, const std::string& value) {
    const std::string label = LocalizeUtf8(key);
    std::fprintf(out, "%s%s  %s\n", label.c_str(),
                 std::string(widest - ConsoleColumns(label), ' ').c_str(),
                 TerminalText(value).c_str());
  };
  line("console.cd.musicbrainz_id", CdRom::MusicBrainzDiscId(disc));
  line("console.cd.cddb_id", CddbDiscId(disc));
  line("console.cd.toc", WideToUtf8(MusicBrainzToc(disc)));

  CdMetadataService service(config, &tasks);
  service.SetNetworkEnabled(!offline);
  auto window = std::make_shared<ReadyWindow>();
  service.Request(window, WM_APP_CD_METADATA_READY, kGeneration, disc, CdRom::DiscKey(disc));
  // Waits without a time limit for the whole pool, so other work in a pool passed by the caller is
  // waited for as well.
  tasks.WaitIdle("ConsoleCdLookup", ThreadPool::kInfinite);
  CdMetadataResult result;
  // Both must hold: the ready message for this request arrived, and the service has a result to
  // hand over.
  if (window->Generation() != kGeneration || !service.TakeResult(kGeneration, result)) {
    std::fprintf(out, "%s\n", LocalizeUtf8("console.cd_not_found").c_str());
    return kExitFailed;
  }
  line("console.tag.album", WideToUtf8(result.albumTitle));
  line("console.tag.artist", WideToUtf8(result.albumArtist));
  line("console.tag.date", WideToUtf8(result.date));
  line("console.cd.release", result.releaseId);
  // A track without its own artist is the album artist's.
  for (const CdMetadataTrack& t : result.tracks) {
    std::fprintf(
        out, "%02d  %s \xE2\x80\x94 %s\n", t.number, TerminalText(WideToUtf8(t.title)).c_str(),
        TerminalText(WideToUtf8(t.artist.empty() ? result.albumArtist : t.artist)).c_str());
  }
  return kExitOk;
}
